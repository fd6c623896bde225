// The browsers' SQLite databases, through "sqlite3.dll" loaded at run time from the program
// folder. A small wrapper: open a file, test for a table, read rows as text, run a statement with
// bound parameters, and one transaction at a time. Every statement binds its values: no text
// from a database or a file is ever put into SQL.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pv::sqlite {

// The library's result codes this program tells apart.
constexpr int kOk = 0, kError = 1, kBusy = 5, kLocked = 6, kCantOpen = 14, kRow = 100, kDone = 101;

// What went wrong, for the user: the library's code and its message ("database is locked").
struct Outcome {
    int code = kOk;
    std::string message;  // UTF-8
    bool Ok() const { return code == kOk || code == kDone; }
    // The database is held by another program (a running browser).
    bool Busy() const { return code == kBusy || code == kLocked; }
};

class TLibrary;

// The library, loaded once per process from FOLDER + "\sqlite3.dll". Null, with the reason in
// *error, when it (or the C runtime it needs) cannot be loaded.
std::shared_ptr<const TLibrary> LoadLibraryFrom(const std::wstring& folder, std::wstring* error);

// A value bound to a statement's "?": text (UTF-8) or a 64-bit integer.
struct Value {
    enum Kind { Text, Integer } kind = Text;
    std::string text;
    int64_t integer = 0;
    static Value Of(std::string t) { return Value{Text, std::move(t), 0}; }
    static Value Of(int64_t i) { return Value{Integer, {}, i}; }
};

class TDatabase {
public:
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly };
    // Opens PATH (a trailing dot is kept: Windows resolves "places.sqlite." to the file). Opening
    // reads the header, which lets the library roll back a hot journal or read a WAL file left
    // beside it. Null with *outcome set when it fails. busyMs: how long a statement waits for a
    // lock held by another connection before it answers busy.
    static std::unique_ptr<TDatabase> Open(std::shared_ptr<const TLibrary> lib, const std::wstring& path, Mode mode,
                                           Outcome* outcome, int busyMs = 1000);

    bool HasTable(const std::string& name, Outcome* outcome = nullptr);
    // Runs a query; onRow gets each row's columns as text (a NULL as empty) and stops the query
    // by returning false.
    Outcome Query(const std::string& sql, const std::vector<Value>& params,
                  const std::function<bool(const std::vector<std::string_view>& columns)>& onRow);
    // Runs one statement; *changes gets the rows it changed.
    Outcome Execute(const std::string& sql, const std::vector<Value>& params = {}, int64_t* changes = nullptr);
    // A statement prepared once and run for many values (a deletion per row, in one transaction).
    class TStatement {
    public:
        ~TStatement();
        TStatement(const TStatement&) = delete;
        TStatement& operator=(const TStatement&) = delete;
        Outcome Run(const std::vector<Value>& params, int64_t* changes = nullptr);

    private:
        friend class TDatabase;
        TStatement(TDatabase& db, void* stmt) : db_(db), stmt_(stmt) {}
        TDatabase& db_;
        void* stmt_;
    };
    std::unique_ptr<TStatement> Prepare(const std::string& sql, Outcome* outcome);

    Outcome Begin() { return Execute("BEGIN IMMEDIATE"); }
    Outcome Commit() { return Execute("COMMIT"); }
    Outcome Rollback() { return Execute("ROLLBACK"); }
    // "ok" when the file is sound (PRAGMA integrity_check's first row).
    std::string IntegrityCheck();

private:
    TDatabase(std::shared_ptr<const TLibrary> lib, void* db) : lib_(std::move(lib)), db_(db) {}
    Outcome Failure(int code) const;
    int Bind(void* stmt, const std::vector<Value>& params) const;
    std::shared_ptr<const TLibrary> lib_;
    void* db_;
};

}  // namespace pv::sqlite
