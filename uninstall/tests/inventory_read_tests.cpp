// The inventory read against uninstall entries written into the registry by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"
#include "uninstall/inventory.h"

using namespace pv;

namespace {

// The path relative to the hive. The 32-bit entries use the Wow6432Node form of it instead.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Uninstall entries made for one test and removed afterwards.
class Entries {
public:
    // Defaults to the machine hive, which the reads below check as each record's root.
    explicit Entries(HKEY root = HKEY_LOCAL_MACHINE) : root_(root) {}
    ~Entries() {
        // Each key is deleted under the view it was written in, so both the 64-bit and the
        // Wow6432Node keys are removed.
        for (const auto& [key, view64] : made_) {
            RegistryViewScope view(view64);
            RegDeleteKeyTree(root_, key);
        }
    }
    // Returns the subkey name; values are REG_SZ unless given as DWORD.
    std::wstring Add(const std::wstring& prefix, const std::map<std::wstring, std::wstring>& values,
                     const std::map<std::wstring, DWORD>& dwords = {}, bool view64 = true,
                     const std::wstring& exactName = L"") {
        // Generated names keep runs and leftover keys apart. An exact name lets a test build a key
        // whose name extends another entry's key.
        const std::wstring sub = exactName.empty() ? pvtest::UniqueName(prefix) : exactName;
        const std::wstring key = (view64 ? kUninstall : L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall") +
                                 L"\\" + sub;
        RegistryViewScope view(view64);
        for (const auto& [n, v] : values) RegWriteString(root_, key, n, v);
        for (const auto& [n, v] : dwords) RegWriteInteger(root_, key, n, static_cast<int32_t>(v));
        // A key with no values still gets one value, so the key is created and the destructor has
        // something to delete.
        if (values.empty() && dwords.empty()) RegWriteString(root_, key, L"Comments", L"none");
        // Stored with its view flag so cleanup can repeat the same view.
        made_.emplace_back(key, view64);
        return sub;
    }

private:
    HKEY root_;
    // Every key written, with its view flag, in writing order.
    std::vector<std::pair<std::wstring, bool>> made_;
};

class InventoryRead : public ::testing::Test {
protected:
    // Runs before each test. It points the logs, legacy-logs and program folders at fresh scratch
    // folders, so a Read finds only the protocols and data files the test writes.
    void SetUp() override {
        DetectEnvironment();
        SetConsoleUserSidForRegistry(L"");
        LogsFolder = logs_.path();
        // The older version keeps its protocols in a logs subfolder, which tests fill through
        // legacy_ as "logs\..." files.
        LegacyLogsFolder = legacy_.path() + L"\\logs";
        ProgramFolder = program_.path();
    }
    // The record of the display name in a tree; nullptr when not listed.
    static const TTreeData_Uninstall* Find(const TUninstallTree& tree, const std::wstring& name) {
        // Scans in tree order, so the first record with that exact name is returned.
        for (size_t i = 0; i < tree.Count(); ++i)
            if (tree.At(i).data.DisplayName == name) return &tree.At(i).data;
        return nullptr;
    }
    // Counts exact, case-sensitive matches, to see how many duplicates survived a Read.
    static int CountNamed(const TUninstallTree& tree, const std::wstring& name) {
        int n = 0;
        for (size_t i = 0; i < tree.Count(); ++i) n += tree.At(i).data.DisplayName == name;
        return n;
    }
    void Read(TUninstallManager& m) { m.Read(); }

    // Scratch folders for the three locations set in SetUp, plus one for the program files that
    // entries point to.
    pvtest::ScratchDir logs_{L"logs"}, legacy_{L"legacy"}, program_{L"prog"}, files_{L"files"};
    // Filled by each Read in a test. The tests that read repeatedly expect the same counts every
    // time, so each Read refills these trees rather than appending to them.
    TUninstallTree normal_, updates_;
};

std::string Protocol(int version, const std::wstring& name, const std::wstring& fullKey, const char* info = "") {
    // Sections in order: Info with the version and any extra lines, the display name, the full key
    // in upper case, and one added file.
    std::string s = "[Info]\r\nProtocolversion = " + std::to_string(version) + "\r\n" + info + "\r\n[DisplayNames]\r\n" +
                    ToAnsi(name) + "\r\n\r\n[UninstallFullKeys]\r\n" + ToAnsi(Upper(fullKey)) + "\r\n\r\n[Files_Added]\r\nC:\\x\r\n";
    return s;
}

TEST_F(InventoryRead, ProtocolsAttachOnlyToTheirOwnEntry) {
    Entries e;
    const std::wstring foo = pvtest::UniqueName(L"Foo");
    const std::wstring fooKey = e.Add(L"FOO", {{L"DisplayName", foo}, {L"InstallDate", L"20200101"}});
    // An empty prefix with an exact name, so this key's name is FOO's followed by " BETA".
    const std::wstring betaKey = e.Add(L"", {{L"DisplayName", foo + L" Beta"}}, {}, true, fooKey + L" BETA");
    const std::wstring oldKey = e.Add(L"OLD", {{L"DisplayName", foo + L" Old"}});
    // The beta's key is FOO's key plus " BETA": its protocol must not be attached to FOO.
    const std::wstring betaFull = L"MACHINE\\" + kUninstall + L"\\" + betaKey;
    // The extra Info lines carry the counts and the timing that end up in the beta's record.
    // TotalBytes gives its size.
    ASSERT_TRUE(logs_.WriteFile(L"beta.txt", Protocol(103, foo + L" Beta", betaFull,
                                                      "Install took ms = 4200\r\nFileCount = 12\r\n"
                                                      "FileCount_RenameOnReboot = 1\r\nTotalBytes = 2560\r\n"
                                                      "RegistryValues = 33\r\n")));
    // A .reg file with the protocol's base name is taken as its registry undo file.
    ASSERT_TRUE(logs_.WriteFile(L"beta.reg", "x"));
    // A protocol for FOO's key with an "X" appended, which must not attach to FOO either.
    ASSERT_TRUE(logs_.WriteFile(L"prefix.txt", Protocol(103, L"x", L"MACHINE\\" + kUninstall + L"\\" + fooKey + L"X")));
    ASSERT_TRUE(logs_.WriteFile(L"old.txt", Protocol(102, foo + L" Old", L"MACHINE\\" + kUninstall + L"\\" + oldKey)));
    // A protocol in the older version's folder is found too.
    ASSERT_TRUE(legacy_.WriteFile(L"logs\\legacy.txt",
                                  Protocol(103, foo, L"MACHINE\\" + kUninstall + L"\\" + fooKey, "FileCount = 5000000000\r\n")));

    TUninstallManager m(&normal_, &updates_);
    m.FLAG_DO_NOT_USE_DB = true;
    Read(m);
    const auto* fooRec = Find(normal_, foo);
    const auto* beta = Find(normal_, foo + L" Beta");
    const auto* old = Find(normal_, foo + L" Old");
    ASSERT_TRUE(fooRec && beta && old);

    // Matched by the beta's full key. The undo file is found by base name, and the Info counts are
    // copied into the record.
    EXPECT_EQ(beta->Protokollfile, logs_ / L"beta.txt");
    EXPECT_EQ(beta->regundofile, logs_ / L"beta.reg");
    EXPECT_EQ(beta->Protokoll_FileCount, 12u);
    EXPECT_EQ(beta->Protokoll_RegCount, 33u);
    EXPECT_EQ(beta->Protokoll_TooksMS, 4200u);
    EXPECT_EQ(beta->SizeKB, 2u);  // 2560 bytes = 2.5 KiB, ties to even
    // The beta entry has no InstallDate value, so its date comes from the protocol file's local
    // time.
    EXPECT_EQ(beta->InstallDate, FileTimeLocal(logs_ / L"beta.txt"));

    // Neither prefix.txt nor beta.txt attaches to FOO. Its own protocol is the legacy one.
    EXPECT_EQ(fooRec->Protokollfile, legacy_ / L"logs\\legacy.txt");
    EXPECT_EQ(fooRec->regundofile, L"");
    EXPECT_EQ(fooRec->Protokoll_FileCount, 0u);  // does not fit in 32 bits
    EXPECT_EQ(old->Protokollfile, L"");          // version 102 is not current

    std::vector<std::wstring> files;
    // Takes the key in upper case, returns the number of matching protocols and puts their paths
    // in files. Each key here matches exactly one protocol.
    EXPECT_EQ(m.Search_ALL_ProtokollFiles(Upper(kUninstall + L"\\" + betaKey), files), 1);
    EXPECT_EQ(m.Search_ALL_ProtokollFiles(Upper(kUninstall + L"\\" + fooKey), files), 1);
    // Holds only the second search's result, so each search replaces the vector's contents.
    EXPECT_EQ(files, std::vector<std::wstring>{legacy_ / L"logs\\legacy.txt"});
    std::wstring byName;
    // Takes an upper-case name and reports the matching protocol's path through the out parameter.
    EXPECT_TRUE(m.Search_ProtokollFile_by_DisplayName(Upper(foo + L" BETA"), byName));
    EXPECT_EQ(byName, logs_ / L"beta.txt");
    EXPECT_FALSE(m.Search_ProtokollFile_by_DisplayName(L"NOBODY HAS THIS NAME", byName));
    // The whole name: "Foo" does not borrow the protocol of "Foo Beta", which sorts first.
    EXPECT_TRUE(m.Search_ProtokollFile_by_DisplayName(Upper(foo), byName));
    EXPECT_EQ(byName, legacy_ / L"logs\\legacy.txt");
    // The name without its first character is a suffix of a real name, and it still does not
    // match.
    EXPECT_FALSE(m.Search_ProtokollFile_by_DisplayName(Upper(foo.substr(1)), byName));
    EXPECT_FALSE(m.Search_ProtokollFile_by_DisplayName(L"", byName));
    // At least the beta's and FOO's protocols were attached. Other entries on the machine may add
    // more.
    EXPECT_GE(m.ProtokolliertCount, 2);
}

// The protocol index answers a key from the protocols whose lines share the key's last part;
// its answers must be those of testing every line of every protocol.
TEST_F(InventoryRead, ProtocolIndexFindsWhatEveryLineWouldFind) {
    // u is the form written in protocols, with the hive word. k is the form a query uses, without
    // it.
    const std::wstring u = L"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
    const std::wstring k = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
    struct File {
        std::wstring name;
        std::vector<std::wstring> lines;
    } files[] = {
        {L"b.txt", {u + L"FOO"}},
        {L"A.txt", {u + L"OTHER", u + L"FOO\\SUB"}},  // the second line matches; sorts before b.txt
        {L"c.txt", {u + L"FOO BETA"}},
        {L"d.txt", {u + L"XFOO", L"USER\\S-1-5-21\\" + k + L"BAR"}},
        {L"e.txt", {u + L"FOOBAR\\X", u + L"{GUID}_IS1"}},
        {L"f.txt", {u + L"\\DOUBLE"}},
    };
    // Every file gets version 103, one display name and the listed lines as its full keys.
    for (const auto& f : files) {
        std::string text = "[Info]\r\nProtocolversion = 103\r\n\r\n[DisplayNames]\r\nx\r\n\r\n[UninstallFullKeys]\r\n";
        for (const auto& l : f.lines) text += ToAnsi(l) + "\r\n";
        ASSERT_TRUE(logs_.WriteFile(f.name, text + "\r\n[Files_Added]\r\nC:\\x\r\n"));
    }
    // Built from the logs folder alone. All six files are current, so all six are indexed.
    ProtocolIndex index;
    index.Build({logs_.path()});
    ASSERT_EQ(index.Size(), std::size(files));

    // k+"FO" finds nothing, because "O" follows in every line. k+"BAR" finds d.txt's user line,
    // because the match need not start the line. "HKLM\" never appears in a line, so the HKLM form
    // finds nothing.
    struct Query {
        std::wstring key;
        std::vector<std::wstring> want;
    } queries[] = {
        {k + L"FOO", {L"A.txt", L"b.txt"}},
        {k + L"FO", {}},
        {k + L"FOO BETA", {L"c.txt"}},
        {k + L"BAR", {L"d.txt"}},  // a user's key ends the same way
        {L"HKLM\\" + k + L"BAR", {}},
        {k + L"{GUID}_IS1", {L"e.txt"}},
        {L"UNINSTALL", {L"A.txt", L"b.txt", L"c.txt", L"d.txt", L"e.txt", L"f.txt"}},  // a part in the middle
        {L"FOO", {L"A.txt", L"b.txt", L"d.txt"}},  // no backslash: the end of a part is enough (XFOO)
        {L"BAR", {L"d.txt", L"e.txt"}},
        {L"UNINSTALL\\", {L"f.txt"}},  // ends with a backslash: only the doubled one stands whole
        {L"FOO\\SUB", {L"A.txt"}},
        {L"", {}},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(std::string(q.key.begin(), q.key.end()));
        std::vector<std::wstring> want;
        // Expected names become full paths in the logs folder, the form FilesForKey returns.
        for (const auto& w : q.want) want.push_back(logs_ / w);
        const std::vector<std::wstring> got = index.FilesForKey(q.key);
        EXPECT_EQ(got, want);
        // Every line of every protocol, in the index's order (file names, ignoring case).
        std::vector<std::wstring> everyLine;
        // The names are listed here in case-insensitive order, A.txt before b.txt, so the
        // line-by-line result comes out in the index's order.
        for (const wchar_t* name : {L"A.txt", L"b.txt", L"c.txt", L"d.txt", L"e.txt", L"f.txt"})
            for (const auto& f : files)
                if (f.name == name &&
                    std::any_of(f.lines.begin(), f.lines.end(), [&](const auto& l) { return ContainsKeyAtBoundary(l, q.key); }))
                    everyLine.push_back(logs_ / f.name);
        // The index must agree with the line-by-line check for every query, not only with the
        // hand-written list.
        EXPECT_EQ(got, everyLine);
    }
}

TEST_F(InventoryRead, InstallFolderCommandAndIcon) {
    // Only whether these paths exist matters to the cases below.
    ASSERT_TRUE(files_.WriteFile(L"IconApp\\app.exe", "MZ"));
    ASSERT_TRUE(files_.WriteFile(L"UnApp\\bin\\uninst.exe", "MZ"));
    ASSERT_TRUE(files_.WriteFile(L"Quoted\\u.exe", "MZ"));
    ASSERT_TRUE(files_.WriteFile(L"Source\\package.msi", "msi"));
    ASSERT_TRUE(files_.WriteFile(L"Source\\readme.txt", "x"));
    const std::wstring tag = pvtest::UniqueName(L"Loc");
    // A drive root, the Windows folder and the system folder, even in lower case, are refused as
    // locations. Quotes around a location are dropped and a backslash appended. Without a
    // location, the folder comes from an existing DisplayIcon file, else from an existing
    // uninstaller. A missing icon file keeps its index. The uninstaller stands in as icon file.
    // Without an UninstallString, LocalPackage or the .msi found in InstallSource becomes both
    // command and icon file.
    struct Case {
        std::wstring name;
        std::map<std::wstring, std::wstring> values;
        std::wstring location, command, iconFile;
        int32_t iconIndex;
    } cases[] = {
        {tag + L" root", {{L"InstallLocation", L"C:\\"}, {L"UninstallString", L"C:\\gone\\u.exe"}}, L"", L"C:\\gone\\u.exe",
         L"C:\\gone\\u.exe", 0},
        {tag + L" quoted",
         {{L"InstallLocation", L"\"" + files_ / L"Quoted" + L"\""}, {L"UninstallString", L"\"" + files_ / L"Quoted\\u.exe" + L"\" /S"}},
         files_ / L"Quoted\\", L"\"" + files_ / L"Quoted\\u.exe" + L"\" /S", files_ / L"Quoted\\u.exe", 0},
        {tag + L" windows", {{L"InstallLocation", WindowsFolder + L"\\"}}, L"", L"", L"", 0},
        {tag + L" system", {{L"InstallLocation", Lower(SystemFolder)}}, L"", L"", L"", 0},
        {tag + L" from icon",
         {{L"DisplayIcon", files_ / L"IconApp\\app.exe"}, {L"UninstallString", L"C:\\elsewhere\\x.exe"}},
         files_ / L"IconApp\\", L"C:\\elsewhere\\x.exe", files_ / L"IconApp\\app.exe", 0},
        {tag + L" from uninstaller",
         {{L"UninstallString", L"\"" + files_ / L"UnApp\\bin\\uninst.exe" + L"\" /x"}, {L"DisplayIcon", L"\"C:\\nowhere\\i.ico\",-3"}},
         files_ / L"UnApp\\bin\\", L"\"" + files_ / L"UnApp\\bin\\uninst.exe" + L"\" /x", L"C:\\nowhere\\i.ico", -3},
        {tag + L" local package", {{L"LocalPackage", L"C:\\Windows\\Installer\\abc.msi"}}, L"", L"C:\\Windows\\Installer\\abc.msi",
         L"C:\\Windows\\Installer\\abc.msi", 0},
        {tag + L" install source", {{L"InstallSource", files_ / L"Source"}}, L"", files_ / L"Source\\package.msi",
         files_ / L"Source\\package.msi", 0},
    };
    Entries e;
    for (auto& c : cases) {
        // Set here so every name carries the tag that Find looks for.
        c.values[L"DisplayName"] = c.name;
        e.Add(L"LOC", c.values);
    }
    TUninstallManager m(&normal_, &updates_);
    m.FLAG_DO_NOT_USE_DB = true;
    Read(m);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const auto* d = Find(normal_, c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->InstallLocation, c.location);
        EXPECT_EQ(d->Command, c.command);
        EXPECT_EQ(d->IconFile_File, c.iconFile);
        EXPECT_EQ(d->IconFile_Index, c.iconIndex);
        // Every case was written to the 64-bit machine Uninstall key and is an ordinary, rateable
        // program.
        EXPECT_EQ(d->root, HKEY_LOCAL_MACHINE);
        EXPECT_EQ(d->Key.rfind(kUninstall + L"\\", 0), 0u);
        EXPECT_TRUE(d->is_rateable);
        EXPECT_FALSE(d->IsUpdate);
    }
}

TEST_F(InventoryRead, DuplicatesUpdatesAndSystemComponents) {
    const std::wstring tag = pvtest::UniqueName(L"Dup");
    Entries e;
    // Same name and version in both views, then a second version, then the name in another case.
    // Only the exact name-and-version pair collapses into one record.
    e.Add(L"D64", {{L"DisplayName", tag + L" Same"}, {L"DisplayVersion", L"1.0"}, {L"Publisher", L"In 64"}});
    e.Add(L"D32", {{L"DisplayName", tag + L" Same"}, {L"DisplayVersion", L"1.0"}, {L"Publisher", L"In 32"}}, {}, false);
    e.Add(L"DV", {{L"DisplayName", tag + L" Same"}, {L"DisplayVersion", L"2.0"}});
    e.Add(L"DC", {{L"DisplayName", tag + L" SAME"}, {L"DisplayVersion", L"1.0"}});
    // "(KB" inside the name marks this entry as an update.
    e.Add(L"U1", {{L"DisplayName", L"Security Update for " + tag + L" (KB123456)"}});
    // A ParentKeyName of OPERATING_SYSTEMS marks an update without any "(KB" in the name.
    e.Add(L"U2", {{L"DisplayName", tag + L" Hotfix"}, {L"ParentKeyName", L"OPERATING_SYSTEMS"}});
    e.Add(L"U3", {{L"DisplayName", L"(KB999) " + tag}});  // "(KB" at the first character: no update
    // A 32-bit entry with a ParentKeyName that repeats a program's name and version, which must
    // not appear among the updates.
    e.Add(L"U4", {{L"DisplayName", tag + L" Same"}, {L"DisplayVersion", L"1.0"}, {L"ParentKeyName", L"X"}}, {}, false);
    e.Add(L"NONAME", {{L"UninstallString", L"C:\\x\\u.exe"}});
    // SystemComponent 1 hides an entry unless the flag for its kind is set. Microsoft Corporation
    // counts as MS and other publishers as other. The value 2 never hides an entry.
    e.Add(L"SC1", {{L"DisplayName", tag + L" SysMs"}, {L"Publisher", L"Microsoft Corporation"}}, {{L"SystemComponent", 1}});
    e.Add(L"SC2", {{L"DisplayName", tag + L" SysOther"}, {L"Publisher", L"Other Inc"}}, {{L"SystemComponent", 1}});
    e.Add(L"SC3", {{L"DisplayName", tag + L" NotSys"}}, {{L"SystemComponent", 2}});

    // Both flags for each run, with whether the Microsoft and the other system component should
    // then be listed.
    struct Flags {
        bool other, ms;
        bool wantMs, wantOther;
    } flagCases[] = {{false, false, false, false}, {true, false, false, true}, {false, true, true, false}, {true, true, true, true}};
    for (const auto& f : flagCases) {
        SCOPED_TRACE(testing::Message() << "other=" << f.other << " ms=" << f.ms);
        TUninstallManager m(&normal_, &updates_);
        m.FLAG_DO_NOT_USE_DB = true;
        m.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = f.other;
        m.FLAG_FIND_SYSTEMCOMPONENTS_MS = f.ms;
        Read(m);
        EXPECT_EQ(Find(normal_, tag + L" SysMs") != nullptr, f.wantMs);
        EXPECT_EQ(Find(normal_, tag + L" SysOther") != nullptr, f.wantOther);
        if (f.wantOther) {
            EXPECT_TRUE(Find(normal_, tag + L" SysOther")->IsSystemComponent);
        }
        EXPECT_NE(Find(normal_, tag + L" NotSys"), nullptr);

        // The 32-bit copy of 1.0 is dropped, and the 2.0 entry stays as a separate program.
        EXPECT_EQ(CountNamed(normal_, tag + L" Same"), 2);  // 1.0 once (64-bit view first) and 2.0
        const auto* same = Find(normal_, tag + L" Same");
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(CountNamed(normal_, tag + L" SAME"), 1);  // the test is case-sensitive
        EXPECT_NE(Find(updates_, L"Security Update for " + tag + L" (KB123456)"), nullptr);
        EXPECT_NE(Find(updates_, tag + L" Hotfix"), nullptr);
        EXPECT_TRUE(Find(updates_, tag + L" Hotfix")->IsUpdate);
        EXPECT_NE(Find(normal_, L"(KB999) " + tag), nullptr);
        EXPECT_EQ(Find(updates_, tag + L" Same"), nullptr);  // an update that duplicates a program is dropped
        // At least the two tagged updates. The machine may add its own.
        EXPECT_GE(m.Updates, 2);
    }
    // The 64-bit view is read first, so its entry is the one kept.
    TUninstallManager m(&normal_, &updates_);
    m.FLAG_DO_NOT_USE_DB = true;
    Read(m);
    for (size_t i = 0; i < normal_.Count(); ++i) {
        const auto& d = normal_.At(i).data;
        if (d.DisplayName == tag + L" Same" && d.Version == L"1.0") {
            EXPECT_EQ(d.Publisher, L"In 64");
        }
    }
    // Without an updates tree, updates are counted but not listed.
    TUninstallTree only;
    TUninstallManager m2(&only, nullptr);
    m2.FLAG_DO_NOT_USE_DB = true;
    Read(m2);
    // The same registry gives the same count whether or not updates are listed.
    EXPECT_EQ(m2.Updates, m.Updates);
    EXPECT_EQ(Find(only, tag + L" Hotfix"), nullptr);
}

TEST_F(InventoryRead, BrokenUninstallersDatesAndSizes) {
    ASSERT_TRUE(files_.WriteFile(L"Good\\uninst.exe", "MZ"));
    ASSERT_TRUE(files_.WriteFile(L"Cached\\x.dat", "x"));
    const std::wstring tag = pvtest::UniqueName(L"Br");
    Entries e;
    // The slash date is read month first, and EstimatedSize is used as the KB value unchanged.
    e.Add(L"G", {{L"DisplayName", tag + L" good"}, {L"UninstallString", L"\"" + files_ / L"Good\\uninst.exe" + L"\" /S"},
                 {L"InstallDate", L"03/15/19"}},
          {{L"EstimatedSize", 4096}});
    // The uninstaller and the rundll32 DLL below point at a folder that was never created, so both
    // records are flagged. The MsiExec entry and the entry whose program cannot be located are
    // not.
    e.Add(L"B", {{L"DisplayName", tag + L" broken"}, {L"UninstallString", L"\"" + files_ / L"Gone\\uninst.exe" + L"\" /S"}});
    e.Add(L"R", {{L"DisplayName", tag + L" rundll"}, {L"UninstallString", L"RunDll32 " + files_ / L"Gone\\x.dll,Remove"}});
    e.Add(L"M", {{L"DisplayName", tag + L" msi"}, {L"UninstallString", L"MsiExec.exe /X{0}"}});
    e.Add(L"N", {{L"DisplayName", tag + L" no exe"}, {L"UninstallString", L"custom-remove --all"}});
    e.Add(L"C", {{L"DisplayName", tag + L" cached"}, {L"InstallLocation", files_ / L"Cached"}});
    TUninstallManager::Cache_Set_SizeKB(files_ / L"Cached", 0x100000005ull);  // only the low 32 bits are used

    TUninstallManager m(&normal_, &updates_);
    m.FLAG_DO_NOT_USE_DB = true;
    Read(m);
    struct {
        const wchar_t* suffix;
        bool defekt;
    } cases[] = {{L" good", false}, {L" broken", true}, {L" rundll", true}, {L" msi", false}, {L" no exe", false}};
    for (const auto& c : cases) {
        const auto* d = Find(normal_, tag + c.suffix);
        ASSERT_NE(d, nullptr) << c.suffix;
        EXPECT_EQ(d->defekt, c.defekt) << c.suffix;
    }
    EXPECT_GE(m.Defekt, 2);
    const auto* good = Find(normal_, tag + L" good");
    EXPECT_EQ(good->InstallDate, EncodeDate(2019, 3, 15).value());
    EXPECT_EQ(good->SizeKB, 4096u);
    // No InstallLocation is given, so the folder comes from the uninstaller's path with a trailing
    // backslash.
    EXPECT_EQ(good->InstallLocation, files_ / L"Good\\");

    const auto* cached = Find(normal_, tag + L" cached");
    // 0x100000005 keeps its low 32 bits, which is 5.
    EXPECT_EQ(cached->SizeKB, 5u);
    // No install date anywhere: the install folder's creation time stands in.
    EXPECT_EQ(cached->InstallDate, FileCreationTimeLocal(files_ / L"Cached\\"));
    EXPECT_GT(cached->InstallDate, 0.0);
    // Without folder or icon, the key's last write time is the date.
    const auto* noExe = Find(normal_, tag + L" no exe");
    // The key was just written, so its last write time falls within the last two days.
    EXPECT_GT(noExe->InstallDate, Today() - 2);

    RegistryViewScope view(true);
    // The size cache sits under the product key in the 64-bit view, keyed by the upper-cased
    // folder with a trailing backslash. Here it is cleared of what Cache_Set_SizeKB wrote without
    // one.
    RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey + L"\\Cache\\Software", Upper(files_ / L"Cached\\"));
}

// A Read asks each path once and keeps the size cache open while it reads. Entries that share
// uninstallers, folders and cached sizes must still each get their own answer, a path asked as a
// file by one entry and as a folder by another must give both answers, and nothing may be kept
// from one Read to the next.
TEST_F(InventoryRead, SharedFilesFoldersAndSizesGiveEveryEntryItsOwnAnswerInEachRead) {
    ASSERT_TRUE(files_.WriteFile(L"Shared\\uninst.exe", "MZ"));
    ASSERT_TRUE(files_.WriteFile(L"Missing\\readme.txt", "x"));
    ASSERT_TRUE(files_.WriteFile(L"Dual.exe\\app.exe", "MZ"));  // a folder named like a program
    ASSERT_TRUE(files_.MakeDir(L"Sized"));
    ASSERT_TRUE(files_.MakeDir(L"Unsized"));
    const std::wstring tag = pvtest::UniqueName(L"Probe");
    // Two entries each share this quoted uninstaller, and two share the missing one below, so one
    // path is probed for several records.
    const std::wstring shared = L"\"" + files_ / L"Shared\\uninst.exe" + L"\"";
    const std::wstring missing = L"\"" + files_ / L"Missing\\uninst.exe" + L"\"";
    // The tag in the name keeps the tool from existing anywhere, so both entries using it stay
    // flagged in both reads.
    const std::wstring absentTool = tag + L"NoSuchTool.exe /u";
    struct Case {
        std::wstring suffix;
        std::map<std::wstring, std::wstring> values;
        std::wstring location;
        bool defektFirst, defektSecond;  // the second Read runs after the files changed
        uint32_t sizeFirst, sizeSecond;
    } cases[] = {
        {L" shared A", {{L"UninstallString", shared}}, files_ / L"Shared\\", false, true, 0, 0},
        {L" shared B", {{L"UninstallString", shared + L" /S"}}, files_ / L"Shared\\", false, true, 0, 0},
        {L" missing A", {{L"UninstallString", missing}}, files_ / L"Missing\\", true, false, 0, 0},
        {L" missing B", {{L"UninstallString", missing + L" /x"}}, files_ / L"Missing\\", true, false, 0, 0},
        // Dual.exe is asked for as a program file here and as the icon's folder below.
        {L" dual as file", {{L"UninstallString", L"\"" + files_ / L"Dual.exe" + L"\" /x"}}, files_.path() + L"\\", true,
         true, 0, 0},
        {L" dual as folder", {{L"UninstallString", shared}, {L"DisplayIcon", files_ / L"Dual.exe\\app.exe"}},
         files_ / L"Dual.exe\\", false, true, 0, 0},
        {L" msi", {{L"UninstallString", L"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"}}, L"", false, false, 0, 0},
        {L" msi lower", {{L"UninstallString", L"msiexec.exe /I{11111111-2222-3333-4444-666666666666}"}}, L"", false, false,
         0, 0},
        {L" absent A", {{L"UninstallString", absentTool}}, L"", true, true, 0, 0},
        {L" absent B", {{L"UninstallString", absentTool + L" /quiet"}}, L"", true, true, 0, 0},
        {L" sized A", {{L"InstallLocation", files_ / L"Sized"}}, files_ / L"Sized\\", false, false, 42, 42},
        {L" sized B", {{L"InstallLocation", files_ / L"Sized\\"}}, files_ / L"Sized\\", false, false, 42, 42},
        {L" unsized", {{L"InstallLocation", files_ / L"Unsized"}}, files_ / L"Unsized\\", false, false, 0, 7},
    };
    // Each case becomes one 64-bit entry named with the tag and its suffix.
    Entries e;
    for (auto& c : cases) {
        c.values[L"DisplayName"] = tag + c.suffix;
        e.Add(L"PRB", c.values);
    }
    // Only Sized has a cached size at first. Unsized gets one before the second Read, which must
    // see it.
    TUninstallManager::Cache_Set_SizeKB(files_ / L"Sized", 42);

    for (const bool second : {false, true}) {
        // Between the reads the missing uninstaller appears, the shared one disappears and Unsized
        // gets a size. These changes flip the expected defekt and size columns.
        if (second) {
            ASSERT_TRUE(files_.WriteFile(L"Missing\\uninst.exe", "MZ"));
            ASSERT_TRUE(::DeleteFileW((files_ / L"Shared\\uninst.exe").c_str()));
            TUninstallManager::Cache_Set_SizeKB(files_ / L"Unsized", 7);
        }
        // A fresh manager for each Read, whose answers must reflect the disk as it is now.
        TUninstallManager m(&normal_, &updates_);
        m.FLAG_DO_NOT_USE_DB = true;
        Read(m);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (second ? "second" : "first") << " read," << std::string(c.suffix.begin(), c.suffix.end()));
            const auto* d = Find(normal_, tag + c.suffix);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->defekt, second ? c.defektSecond : c.defektFirst);
            EXPECT_EQ(d->InstallLocation, c.location);
            EXPECT_EQ(d->SizeKB, second ? c.sizeSecond : c.sizeFirst);
            // The same answer as the helpers give on their own, outside a Read.
            if (!d->Command.empty()) {
                // defekt must equal the absence of the helper's extracted program file. For
                // example, a command resolved to MsiExec in the system folder exists, while a name
                // returned unchanged does not.
                EXPECT_EQ(d->defekt, !FileExists(Extract_FileFromCommandLine(d->Command)));
            }
        }
    }
    RegistryViewScope view(true);
    // Clears the cache entries both reads relied on, in the form with the trailing backslash.
    for (const wchar_t* folder : {L"Sized\\", L"Unsized\\"})
        RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey + L"\\Cache\\Software", Upper(files_ / folder));
}

TEST_F(InventoryRead, KnownSoftwareRatingsAndSorting) {
    const std::wstring tag = pvtest::UniqueName(L"Kn");
    Entries e;
    // Java and .NET count as known frameworks and the Visual C++ runtime as a known
    // redistributable; none of them is rateable. The plain tool is rateable.
    e.Add(L"J", {{L"DisplayName", tag + L" Java 8 Update 401"}, {L"Publisher", L"Oracle Corporation"}}, {{L"EstimatedSize", 10}});
    e.Add(L"V", {{L"DisplayName", tag + L" Microsoft Visual C++ 2015 Redistributable"}, {L"Publisher", L"Microsoft Corporation"}},
          {{L"EstimatedSize", 30}});
    e.Add(L"F", {{L"DisplayName", tag + L" Microsoft .NET Framework 4.8"}, {L"Publisher", L"Microsoft Corporation"}},
          {{L"EstimatedSize", 20}});
    e.Add(L"Z", {{L"DisplayName", tag + L" Zip Tool 9.20"}, {L"Publisher", L"Zip People"}}, {{L"EstimatedSize", 5}});
    // BuildInternalID cuts "9.20" down to "9" in the tool's name.
    const std::wstring zipId = tag + L" Zip Tool 9";
    // Lines of the form identity=rating;votes, so the tool's line gives 4.5 and 120 votes.
    ASSERT_TRUE(program_.WriteFile(L"data\\ratings_Software.dat", ToAnsi(zipId + L"=4.5;120\r\nother=1;1\r\n")));
    RegistryViewScope view(true);
    // The user's own vote, read back as Community_ThisUsersVote.
    ASSERT_TRUE(RegWriteInteger(HKEY_LOCAL_MACHINE, ProductKey + L"\\Votings\\Software", zipId, 4));

    TUninstallManager m(&normal_, &updates_);
    Read(m);
    // Removed right after the Read, before any expectation can stop the test and leave it behind.
    RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey + L"\\Votings\\Software", zipId);

    const auto* java = Find(normal_, tag + L" Java 8 Update 401");
    const auto* vc = Find(normal_, tag + L" Microsoft Visual C++ 2015 Redistributable");
    const auto* fw = Find(normal_, tag + L" Microsoft .NET Framework 4.8");
    const auto* zip = Find(normal_, tag + L" Zip Tool 9.20");
    ASSERT_TRUE(java && vc && fw && zip);
    EXPECT_TRUE(java->IsKnownFramework && !java->is_rateable);
    EXPECT_TRUE(vc->IsKnownRedistributable && !vc->is_rateable && !vc->IsKnownFramework);
    EXPECT_TRUE(fw->IsKnownFramework && !fw->is_rateable);
    EXPECT_TRUE(zip->is_rateable && !zip->IsKnownFramework && !zip->IsKnownRedistributable);
    EXPECT_EQ(zip->Community_InternalID, zipId);
    EXPECT_FLOAT_EQ(zip->Community_Rating, 4.5f);
    EXPECT_EQ(zip->Community_Votes, 120u);
    EXPECT_EQ(zip->Community_ThisUsersVote, 4u);
    EXPECT_EQ(java->Community_Votes, 0u);

    // Sorting: by size descending puts the largest of ours first among them.
    m.Sort_by_Size();
    std::vector<std::wstring> order;
    for (size_t i = 0; i < normal_.Count(); ++i)
        if (normal_.At(i).data.DisplayName.rfind(tag, 0) == 0) order.push_back(normal_.At(i).data.DisplayName);
    ASSERT_EQ(order.size(), 4u);
    // Sizes 30, 20, 10 and 5 put Visual C++ first and the tool last.
    EXPECT_EQ(order[0], vc->DisplayName);
    EXPECT_EQ(order[3], zip->DisplayName);
    // These are the first two rows of the whole tree, whatever entries they are. The checked total
    // must be the sum of their loaded sizes.
    normal_.At(0).checked = true;
    normal_.At(1).checked = true;
    EXPECT_EQ(m.Get_CheckedSizeKB(normal_), LoadSizeKB(normal_.At(0).data) + LoadSizeKB(normal_.At(1).data));
}

TEST_F(InventoryRead, BackgroundSizingFillsMissingSizesAndTheCache) {
    // 3000 + 2120 = 5120 bytes, counted as 5 KB. The 100000 bytes under the dot folder are not
    // counted.
    ASSERT_TRUE(files_.WriteFile(L"Sized\\a.bin", std::string(3000, 'a')));
    ASSERT_TRUE(files_.WriteFile(L"Sized\\sub\\b.bin", std::string(2120, 'b')));
    ASSERT_TRUE(files_.WriteFile(L"Sized\\.hidden\\c.bin", std::string(100000, 'c')));  // dot folders are skipped
    TUninstallTree tree;
    // Has no size yet, so the thread must fill it in.
    auto& d = tree.Add();
    d.DisplayName = L"sized";
    d.InstallLocation = files_ / L"Sized\\";
    auto& known = tree.Add();
    known.DisplayName = L"known";
    // Already sized, so the thread leaves this row alone and does not report it.
    known.SizeKB = 77;
    known.InstallLocation = files_ / L"Sized\\";
    std::vector<size_t> repainted;
    {
        // The callback gets each row whose size was filled in. Only row 0 is expected.
        TCalcDirSizeThread t(tree, [&](size_t row) { repainted.push_back(row); });
        // Waits up to 200 × 25 ms, five seconds in all, for the thread to finish.
        for (int i = 0; i < 200 && !t.Done(); ++i) ::Sleep(25);
        EXPECT_TRUE(t.Done());
    }
    EXPECT_EQ(LoadSizeKB(tree.At(0).data), 5u);  // 5120 bytes
    EXPECT_EQ(LoadSizeKB(tree.At(1).data), 77u);
    EXPECT_EQ(repainted, std::vector<size_t>{0});
    // The computed size is also stored in the folder's size cache.
    EXPECT_EQ(TUninstallManager::Cache_Get_SizeKB(files_ / L"Sized"), 5u);
    RegistryViewScope view(true);
    // Clears the cache entry the thread wrote, keyed with the trailing backslash.
    RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey + L"\\Cache\\Software", Upper(files_ / L"Sized\\"));
}

}  // namespace
