/*
 * Loads the SQLite library at run time from one folder and wraps one connection to it.
 * LoadLibraryFrom resolves every entry point once and keeps the last library it loaded for the
 * process. TDatabase::Open uses that library to open a connection and forces the schema to be
 * read. Query steps a statement and hands each row's text columns to a callback. Prepare returns a
 * TStatement that is compiled once and can be run again and again, and Execute is a single Prepare
 * followed by Run.
 */
#include "cleaners/sqlite_database.h"

#include <mutex>

#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv::sqlite {

namespace {
// The library's interface as this program uses it: handles are opaque.
using OpenFn = int (*)(const char*, void**, int, const char*);
using CloseFn = int (*)(void*);
using PrepareFn = int (*)(void*, const char*, int, void**, const char**);
using BindTextFn = int (*)(void*, int, const char*, int, void (*)(void*));
using BindInt64Fn = int (*)(void*, int, long long);
using StepFn = int (*)(void*);
using ResetFn = int (*)(void*);
using FinalizeFn = int (*)(void*);
using ColumnCountFn = int (*)(void*);
using ColumnTextFn = const unsigned char* (*)(void*, int);
using ColumnBytesFn = int (*)(void*, int);
using ErrmsgFn = const char* (*)(void*);
using ErrstrFn = const char* (*)(int);
using BusyTimeoutFn = int (*)(void*, int);
using ChangesFn = int (*)(void*);

// These are sqlite3_open_v2 flags. Every connection is opened with the full-mutex flag, so the
// library serialises calls made on one connection from several threads.
constexpr int kOpenReadOnly = 0x1, kOpenReadWrite = 0x2, kOpenCreate = 0x4, kOpenFullMutex = 0x10000;
// The library copies a bound text at once.
void (*const kTransient)(void*) = reinterpret_cast<void (*)(void*)>(-1);
}  // namespace

// One loaded sqlite3.dll and its resolved exports. LoadLibraryFrom hands one out only after every
// pointer has been resolved, so callers never meet a null function.
class TLibrary {
public:
    UniqueModule module;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    PrepareFn prepare = nullptr;
    BindTextFn bindText = nullptr;
    BindInt64Fn bindInt64 = nullptr;
    StepFn step = nullptr;
    ResetFn reset = nullptr;
    FinalizeFn finalize = nullptr;
    ColumnCountFn columnCount = nullptr;
    ColumnTextFn columnText = nullptr;
    ColumnBytesFn columnBytes = nullptr;
    ErrmsgFn errmsg = nullptr;
    ErrstrFn errstr = nullptr;
    BusyTimeoutFn busyTimeout = nullptr;
    ChangesFn changes = nullptr;

    // Looks up one export by name and stores it in f. Returns false, leaving f null, when the DLL
    // lacks that export.
    template <typename F>
    bool Get(F& f, const char* name) {
        f = reinterpret_cast<F>(::GetProcAddress(module.get(), name));
        return f != nullptr;
    }
};

// The static lock serialises loads. A request for the same path, compared case-insensitively,
// returns the cached library. A different folder loads a new library and replaces the cache, while
// earlier holders keep their copy through the shared_ptr. On failure the cache stays as it was,
// null is returned and the reason goes to *error when one is given.
std::shared_ptr<const TLibrary> LoadLibraryFrom(const std::wstring& folder, std::wstring* error) {
    static std::mutex lock;
    static std::shared_ptr<const TLibrary> loaded;
    static std::wstring loadedFrom;
    std::lock_guard<std::mutex> guard(lock);
    const std::wstring path = folder + L"\\sqlite3.dll";
    if (loaded && EqualsI(loadedFrom, path)) return loaded;
    auto fail = [&](const std::wstring& why) {
        DebugLine(why);
        if (error) *error = why;
        return std::shared_ptr<const TLibrary>();
    };
    // The library is built against the system's C runtime.
    if (!::LoadLibraryW(L"MSVCRT.DLL")) return fail(L"***ERROR InternetCleaner: Cant load MSVCRT.DLL");
    // The library is built as non-const and published only after all of its exports resolve. On
    // any failure it is simply dropped.
    auto lib = std::make_shared<TLibrary>();
    // Only the program folder's copy: never one found along the search path.
    lib->module.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    // The error code is the one LoadLibraryExW left behind. It is read before anything else can
    // overwrite it.
    if (!lib->module) return fail(L"SQLite could not be loaded from " + path + L" (error " + std::to_wstring(::GetLastError()) + L")");
    // The && chain stops at the first missing export, and any missing export fails the whole load.
    const bool all = lib->Get(lib->open, "sqlite3_open_v2") && lib->Get(lib->close, "sqlite3_close_v2") &&
                     lib->Get(lib->prepare, "sqlite3_prepare_v2") && lib->Get(lib->bindText, "sqlite3_bind_text") &&
                     lib->Get(lib->bindInt64, "sqlite3_bind_int64") && lib->Get(lib->step, "sqlite3_step") &&
                     lib->Get(lib->reset, "sqlite3_reset") && lib->Get(lib->finalize, "sqlite3_finalize") &&
                     lib->Get(lib->columnCount, "sqlite3_column_count") &&
                     lib->Get(lib->columnText, "sqlite3_column_text") &&
                     lib->Get(lib->columnBytes, "sqlite3_column_bytes") && lib->Get(lib->errmsg, "sqlite3_errmsg") &&
                     lib->Get(lib->errstr, "sqlite3_errstr") && lib->Get(lib->busyTimeout, "sqlite3_busy_timeout") &&
                     lib->Get(lib->changes, "sqlite3_changes");
    if (!all) return fail(L"SQLite in " + path + L" lacks a function this program needs");
    // The cache is replaced only here, on full success.
    loaded = std::move(lib);
    loadedFrom = path;
    return loaded;
}

// ---- database ---------------------------------------------------------------------------------

TDatabase::~TDatabase() {
    // sqlite3_close_v2 defers the real close while statements on this connection are still
    // unfinalised.
    if (db_) lib_->close(db_);
}

// On any failure this returns null and fills outcome. Modes other than ReadOnly and
// ReadWriteCreate open read-write without creating, so a missing file fails.
std::unique_ptr<TDatabase> TDatabase::Open(std::shared_ptr<const TLibrary> lib, const std::wstring& path, Mode mode,
                                           Outcome* outcome, int busyMs) {
    Outcome o;
    if (!lib) {
        o = {kError, "SQLite is not loaded"};
        if (outcome) *outcome = o;
        return nullptr;
    }
    const int flags = kOpenFullMutex | (mode == Mode::ReadOnly          ? kOpenReadOnly
                                        : mode == Mode::ReadWriteCreate ? kOpenReadWrite | kOpenCreate
                                                                        : kOpenReadWrite);
    void* db = nullptr;
    // sqlite3_open_v2 takes the file name as UTF-8.
    const std::string utf8 = ToUtf8(path);
    const int rc = lib->open(utf8.c_str(), &db, flags, nullptr);
    if (rc != kOk) {
        // SQLite may return a handle even when the open fails. Its message is more specific than
        // the generic text for the code, and the handle must still be closed.
        o = {rc, db ? lib->errmsg(db) : lib->errstr(rc)};
        if (db) lib->close(db);
        if (outcome) *outcome = o;
        return nullptr;
    }
    // From here on the TDatabase owns db, so the early return below closes it through the
    // destructor.
    std::unique_ptr<TDatabase> d(new TDatabase(lib, db));
    // busyMs is how long a call waits on a locked database before it reports busy.
    lib->busyTimeout(db, busyMs);
    // The library opens lazily: reading the schema now rolls back a hot journal and reads a WAL
    // file, and tells a file that is no database from one that is.
    o = d->Query("SELECT count(*) FROM sqlite_master", {}, [](const std::vector<std::string_view>&) { return true; });
    // outcome is filled on success as well.
    if (outcome) *outcome = o;
    if (!o.Ok()) return nullptr;
    return d;
}

// The message is the connection's latest error, so this must be called straight after the call
// that failed.
Outcome TDatabase::Failure(int code) const { return Outcome{code, lib_->errmsg(db_)}; }

// Parameters are 1-based, so params[0] binds ?1. Text is bound with its byte length and copied by
// the library, so the Value need not outlive the call. Binding stops at the first failing code,
// which is returned.
int TDatabase::Bind(void* stmt, const std::vector<Value>& params) const {
    for (size_t i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        const int rc = v.kind == Value::Integer
                           ? lib_->bindInt64(stmt, static_cast<int>(i + 1), v.integer)
                           : lib_->bindText(stmt, static_cast<int>(i + 1), v.text.data(), static_cast<int>(v.text.size()), kTransient);
        if (rc != kOk) return rc;
    }
    return kOk;
}

// The column views passed to onRow are valid only during that call, because the next step
// invalidates them. A NULL column arrives as an empty view. When onRow returns false, reading ends
// early and still counts as success.
Outcome TDatabase::Query(const std::string& sql, const std::vector<Value>& params,
                         const std::function<bool(const std::vector<std::string_view>&)>& onRow) {
    void* stmt = nullptr;
    int rc = lib_->prepare(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != kOk) return Failure(rc);
    rc = Bind(stmt, params);
    std::vector<std::string_view> columns;
    // The loop is entered with kOk after binding, so a failed bind skips stepping and is reported
    // below.
    while (rc == kOk || rc == kRow) {
        rc = lib_->step(stmt);
        if (rc != kRow) break;
        const int n = lib_->columnCount(stmt);
        columns.resize(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            const unsigned char* t = lib_->columnText(stmt, c);
            // The length is read after the text, as the library requires, so that it measures the
            // converted text.
            const int bytes = lib_->columnBytes(stmt, c);
            columns[static_cast<size_t>(c)] = t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(bytes))
                                                : std::string_view();
        }
        if (!onRow(columns)) {
            rc = kDone;
            break;
        }
    }
    // kDone covers both the normal end of the rows and a stop requested by the callback.
    Outcome o = rc == kDone ? Outcome{} : Failure(rc);
    lib_->finalize(stmt);
    return o;
}

// The statement is finalised when the pointer returned by Prepare goes out of scope at the end of
// this call.
Outcome TDatabase::Execute(const std::string& sql, const std::vector<Value>& params, int64_t* changes) {
    Outcome outcome;
    auto stmt = Prepare(sql, &outcome);
    if (!stmt) return outcome;
    return stmt->Run(params, changes);
}

// A kOk result with a null handle means the SQL held no statement, for example only whitespace.
// That case is reported as kError "empty statement".
std::unique_ptr<TDatabase::TStatement> TDatabase::Prepare(const std::string& sql, Outcome* outcome) {
    void* stmt = nullptr;
    const int rc = lib_->prepare(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != kOk || !stmt) {
        if (outcome) *outcome = rc != kOk ? Failure(rc) : Outcome{kError, "empty statement"};
        if (stmt) lib_->finalize(stmt);
        return nullptr;
    }
    if (outcome) *outcome = Outcome{};
    return std::unique_ptr<TStatement>(new TStatement(*this, stmt));
}

// The statement borrows its database by reference, so the TDatabase must outlive every TStatement
// made from it.
TDatabase::TStatement::~TStatement() { db_.lib_->finalize(stmt_); }

// Run resets before binding so a statement left mid-run can be rebound. Resetting does not clear
// bindings, so a call with fewer params keeps the earlier values for the rest. Result rows are
// stepped through and discarded. changes gets the connection's changed-row count only on kDone and
// 0 otherwise. The final reset releases the statement's hold on the database.
Outcome TDatabase::TStatement::Run(const std::vector<Value>& params, int64_t* changes) {
    const TLibrary& lib = *db_.lib_;
    lib.reset(stmt_);
    int rc = db_.Bind(stmt_, params);
    if (rc == kOk) {
        do rc = lib.step(stmt_);
        while (rc == kRow);
    }
    if (changes) *changes = rc == kDone ? lib.changes(db_.db_) : 0;
    Outcome o = rc == kDone ? Outcome{} : db_.Failure(rc);
    lib.reset(stmt_);
    return o;
}

// The callback stops at the first row. The name is bound as ?1, so it needs no quoting. When the
// query fails the result is false, and outcome tells why.
bool TDatabase::HasTable(const std::string& name, Outcome* outcome) {
    bool found = false;
    const Outcome o = Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {Value::Of(name)},
                            [&](const std::vector<std::string_view>&) {
                                found = true;
                                return false;
                            });
    if (outcome) *outcome = o;
    return found;
}

// Only the first row is kept, which is "ok" for an intact database. A query failure comes back as
// "error: " followed by the message.
std::string TDatabase::IntegrityCheck() {
    std::string first;
    const Outcome o = Query("PRAGMA integrity_check", {}, [&](const std::vector<std::string_view>& c) {
        if (!c.empty()) first = std::string(c[0]);
        return false;
    });
    return o.Ok() ? first : "error: " + o.message;
}

}  // namespace pv::sqlite
