// Browser databases in the tests: opened through the library built into the program folder,
// counted and checked.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cleaners/sqlite_database.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

namespace pvtest {

inline std::wstring SqliteFolder() { return ExeFolder() + L"\\..\\Purvane"; }

// Opens (and with ReadWriteCreate makes, with its folder) a database; a failure is a test failure.
inline std::unique_ptr<pv::sqlite::TDatabase> OpenDb(const std::wstring& path,
                                                     pv::sqlite::TDatabase::Mode mode = pv::sqlite::TDatabase::Mode::ReadWrite) {
    if (mode == pv::sqlite::TDatabase::Mode::ReadWriteCreate)
        ::SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    pv::sqlite::Outcome o;
    auto db = pv::sqlite::TDatabase::Open(pv::sqlite::LoadLibraryFrom(SqliteFolder(), nullptr), path, mode, &o);
    EXPECT_TRUE(db) << pv::ToUtf8(path) << ": " << o.message;
    return db;
}

// SELECT count(*) FROM what (a table, perhaps with a condition); -1 when it cannot be asked.
inline int64_t CountRows(const std::wstring& path, const std::string& what) {
    auto db = OpenDb(path);
    if (!db) return -1;
    int64_t n = -1;
    db->Query("SELECT count(*) FROM " + what, {}, [&](const std::vector<std::string_view>& c) {
        n = std::stoll(std::string(c[0]));
        return false;
    });
    return n;
}

// The first line of PRAGMA integrity_check ("ok" for a sound file).
inline std::string IntegrityOf(const std::wstring& path) {
    auto db = OpenDb(path);
    return db ? db->IntegrityCheck() : "no database";
}

}  // namespace pvtest
