// The SQLite wrapper on the real library built beside the programs: files left by a browser that
// was ended (an uncheckpointed WAL, a hot journal), values that must never become SQL, a database
// held by another connection, and files that are no database.
#include <gtest/gtest.h>

#include "cleaners/sqlite_database.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;
using namespace pv::sqlite;

namespace {

std::shared_ptr<const TLibrary> Library() {
    std::wstring error;
    auto lib = LoadLibraryFrom(pvtest::ExeFolder() + L"\\..\\Purvane", &error);
    EXPECT_TRUE(lib) << ToUtf8(error);
    return lib;
}

std::unique_ptr<TDatabase> Open(const std::wstring& path, TDatabase::Mode mode = TDatabase::Mode::ReadWrite,
                                int busyMs = 1000) {
    Outcome o;
    auto db = TDatabase::Open(Library(), path, mode, &o, busyMs);
    EXPECT_TRUE(db) << o.code << " " << o.message;
    return db;
}

int64_t Count(TDatabase& db, const std::string& table) {
    int64_t n = -1;
    const Outcome o = db.Query("SELECT count(*) FROM " + table, {}, [&](const std::vector<std::string_view>& c) {
        n = std::stoll(std::string(c[0]));
        return true;
    });
    EXPECT_TRUE(o.Ok()) << o.message;
    return n;
}

void Exec(TDatabase& db, const std::string& sql) {
    const Outcome o = db.Execute(sql);
    ASSERT_TRUE(o.Ok()) << sql << ": " << o.message;
}

// A copy of a database taken while its connection is still open: what a browser that was ended
// leaves on the disk.
void CopyWhileOpen(const std::wstring& from, const std::wstring& to, const wchar_t* sideFile) {
    ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((from + sideFile).c_str(), (to + sideFile).c_str(), FALSE)) << ToUtf8(from + sideFile);
}

}  // namespace

TEST(SqliteDatabase, RowsOnlyInTheWalFileAreSeenThroughTheTrailingDotNameAndDeletedByBoundValue) {
    pvtest::ScratchDir dir(L"sqlwal");
    const std::wstring live = dir / L"live.sqlite", left = dir / L"places.sqlite";
    {
        auto db = Open(live, TDatabase::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        Exec(*db, "PRAGMA journal_mode=WAL");
        Exec(*db, "PRAGMA wal_autocheckpoint=0");
        Exec(*db, "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, host TEXT, name TEXT, value TEXT)");
        // Hosts that would change a statement put into SQL as text.
        for (const char* host : {"a.example", "o'brien.example", "x' OR '1'='1", "b.example"})
            ASSERT_TRUE(db->Execute("INSERT INTO moz_cookies (host, name, value) VALUES (?1, 'n', 'v')",
                                    {Value::Of(std::string(host))})
                            .Ok());
        CopyWhileOpen(live, left, L"-wal");
    }
    ASSERT_TRUE(pvtest::FileThere(left + L"-wal"));
    auto db = Open(left + L".");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->HasTable("moz_cookies"));
    EXPECT_FALSE(db->HasTable("moz_historyvisits"));
    EXPECT_EQ(Count(*db, "moz_cookies"), 4);
    struct Case {
        const char* host;
        int64_t changes;
    } cases[] = {{"x' OR '1'='1", 1}, {"o'brien.example", 1}, {"nobody.example", 0}};
    ASSERT_TRUE(db->Begin().Ok());
    for (const Case& c : cases) {
        int64_t changes = -1;
        const Outcome o = db->Execute("DELETE FROM moz_cookies WHERE host = ?1", {Value::Of(std::string(c.host))}, &changes);
        EXPECT_TRUE(o.Ok()) << o.message;
        EXPECT_EQ(changes, c.changes) << c.host;
    }
    ASSERT_TRUE(db->Commit().Ok());
    EXPECT_EQ(Count(*db, "moz_cookies"), 2);
    EXPECT_EQ(db->IntegrityCheck(), "ok");
}

TEST(SqliteDatabase, OpeningRollsBackAHotJournalBeforeAnythingElseIsRead) {
    pvtest::ScratchDir dir(L"sqljournal");
    const std::wstring live = dir / L"live.sqlite", left = dir / L"Cookies";
    {
        auto db = Open(live, TDatabase::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        Exec(*db, "PRAGMA journal_mode=DELETE");
        Exec(*db, "CREATE TABLE cookies (creation_utc INTEGER, host_key TEXT, name TEXT, value TEXT)");
        Exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                  "INSERT INTO cookies SELECT i, printf('%0200d', i), 'n', 'v' FROM n");
        // A small cache makes the open transaction write its changed pages into the file itself:
        // without its journal the copy would show most rows changed.
        Exec(*db, "PRAGMA cache_size=1");
        Exec(*db, "BEGIN");
        Exec(*db, "UPDATE cookies SET host_key = 'changed'");
        CopyWhileOpen(live, left, L"-journal");
        Exec(*db, "ROLLBACK");
    }
    ASSERT_TRUE(pvtest::FileThere(left + L"-journal"));
    auto db = Open(left);
    ASSERT_TRUE(db);
    EXPECT_FALSE(pvtest::FileThere(left + L"-journal")) << "the hot journal was not rolled back";
    EXPECT_EQ(Count(*db, "cookies"), 3000);
    EXPECT_EQ(Count(*db, "cookies WHERE host_key = 'changed'"), 0);
    EXPECT_EQ(db->IntegrityCheck(), "ok");
}

TEST(SqliteDatabase, ADatabaseHeldByAnotherConnectionAnswersBusyAndChangesNothing) {
    pvtest::ScratchDir dir(L"sqlbusy");
    const std::wstring path = dir / L"History";
    auto holder = Open(path, TDatabase::Mode::ReadWriteCreate);
    ASSERT_TRUE(holder);
    Exec(*holder, "CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT)");
    Exec(*holder, "INSERT INTO urls (url) VALUES ('a'), ('b')");
    Exec(*holder, "BEGIN EXCLUSIVE");
    Exec(*holder, "UPDATE urls SET url = url");
    // Held exclusively, the file may not even be read by a second connection: then opening it
    // answers busy; else the change does.
    Outcome opened;
    auto other = TDatabase::Open(Library(), path, TDatabase::Mode::ReadWrite, &opened, 100);
    int64_t changes = -1;
    const Outcome o = other ? other->Execute("DELETE FROM urls", {}, &changes) : opened;
    EXPECT_TRUE(o.Busy()) << o.code << " " << o.message;
    EXPECT_FALSE(o.message.empty());
    EXPECT_NE(changes, 2);
    Exec(*holder, "COMMIT");
    EXPECT_EQ(Count(*holder, "urls"), 2);
}

TEST(SqliteDatabase, FilesThatAreNoDatabaseOrAreMissingDoNotOpen) {
    pvtest::ScratchDir dir(L"sqlbad");
    ASSERT_TRUE(dir.WriteFile(L"text.sqlite", std::string(4096, 'x')));
    struct Case {
        const wchar_t* name;
        TDatabase::Mode mode;
    } cases[] = {{L"text.sqlite", TDatabase::Mode::ReadWrite},
                 {L"missing.sqlite", TDatabase::Mode::ReadWrite},
                 {L"missing.sqlite", TDatabase::Mode::ReadOnly}};
    for (const Case& c : cases) {
        Outcome o;
        EXPECT_FALSE(TDatabase::Open(Library(), dir / c.name, c.mode, &o)) << ToUtf8(c.name);
        EXPECT_FALSE(o.Ok()) << ToUtf8(c.name);
        EXPECT_FALSE(o.message.empty());
    }
    EXPECT_FALSE(pvtest::FileThere(dir / L"missing.sqlite")) << "opening made the file";
    std::wstring error;
    EXPECT_FALSE(LoadLibraryFrom(dir.path(), &error));
    EXPECT_NE(error.find(L"sqlite3.dll"), std::wstring::npos);
}
