// The Service Manager's engine against services made for the test with "sc create" (names with
// a blank): the whole list read in many small calls, ratings and the needed-services list,
// starting and stopping through the service manager, a start that fails, start-type changes
// saved into a backup set that the Backups engine restores, no change without a backup set, and
// dependencies read from the registry where the manager names none.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "backup/backup_sets.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "services/service_manager.h"
#include "services/service_rules.h"
#include "services/tests/test_service.h"
#include "tests/support/test_support.h"

using namespace pv;
using pvtest::ScratchDir;

namespace {

TServicePlaces Places(const std::wstring& program, DWORD buffer = 64 * 1024) {
    TServicePlaces p;
    p.programFolder = program;
    p.ratingsFile = program + L"\\data\\services.dat";
    p.vistaOrLater = true;
    p.enumBufferBytes = buffer;
    return p;
}

TTreeData_Dienst* Find(TServiceManager& m, const std::wstring& name) {
    for (auto& d : m.FTree)
        if (_wcsicmp(d.RegName.c_str(), name.c_str()) == 0) return &d;
    return nullptr;
}

struct StartValues {
    bool hasStart = false, hasDelayed = false;
    int32_t start = 0, delayed = 0;
    bool operator==(const StartValues& o) const {
        return hasStart == o.hasStart && hasDelayed == o.hasDelayed && start == o.start && delayed == o.delayed;
    }
};
StartValues ReadStart(const std::wstring& name) {
    const std::wstring key = ServiceKey(name);
    StartValues v;
    v.hasStart = RegValueExists(HKEY_LOCAL_MACHINE, key, L"Start");
    v.hasDelayed = RegValueExists(HKEY_LOCAL_MACHINE, key, L"DelayedAutostart");
    v.start = RegReadInteger(HKEY_LOCAL_MACHINE, key, L"Start");
    v.delayed = RegReadInteger(HKEY_LOCAL_MACHINE, key, L"DelayedAutostart");
    return v;
}

}  // namespace

// A manager that hands out at most `perCall` of its services a call and goes on at the resume
// handle, as Windows does with a small buffer (Wine returns all or nothing).
TEST(ServiceManager, EnumerationGoesOnUntilTheManagerSaysComplete) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 11; ++i) names.push_back(L"Svc " + std::to_wstring(i));
    struct Case {
        DWORD perCall, bufferBytes, failAtCall;
        bool complete;
        size_t listed;
        int calls;
    } cases[] = {
        {4, 4096, 0, true, 11, 3},
        {11, 4096, 0, true, 11, 1},
        {1, 4096, 0, true, 11, 11},
        {4, 8, 0, true, 11, 4},        // the first call fits nothing: the buffer grows to what it asks
        {4, 4096, 2, false, 4, 2},     // a failing call ends the list, reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.perCall << "/" << c.bufferBytes << "/" << c.failAtCall);
        std::vector<DWORD> resumes;
        int callNo = 0;
        auto call = [&](uint8_t* buffer, DWORD size, DWORD& needed, DWORD& returned, DWORD& resume) -> DWORD {
            ++callNo;
            resumes.push_back(resume);
            if (c.failAtCall == static_cast<DWORD>(callNo)) return ERROR_ACCESS_DENIED;
            const DWORD one = sizeof(ENUM_SERVICE_STATUS_PROCESSW);
            if (size < 2 * one) {  // this manager hands out nothing into a buffer of one entry
                needed = one * c.perCall;
                returned = 0;
                return ERROR_MORE_DATA;
            }
            auto* out = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer);
            returned = 0;
            while (returned < c.perCall && resume < names.size() && (returned + 1) * one <= size) {
                out[returned] = {};
                out[returned].lpServiceName = const_cast<wchar_t*>(names[resume].c_str());
                out[returned].ServiceStatusProcess.dwCurrentState = SERVICE_RUNNING;
                ++returned;
                ++resume;
            }
            return resume < names.size() ? ERROR_MORE_DATA : 0;
        };
        std::vector<std::wstring> listed;
        int calls = 0;
        const bool complete = EnumerateInCalls(
            c.bufferBytes, call,
            [&](const ENUM_SERVICE_STATUS_PROCESSW* e, DWORD n) {
                for (DWORD i = 0; i < n; ++i) listed.push_back(e[i].lpServiceName);
            },
            calls);
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(calls, c.calls);
        ASSERT_EQ(listed.size(), c.listed);
        for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], names[i]);
        EXPECT_EQ(resumes.front(), 0u) << "the first call starts at the beginning";
    }
}

TEST(ServiceManager, ListsEveryServiceStartsStopsAndRates) {
    ScratchDir program(L"smprog"), bin(L"smbin");
    svctest::TestServices made(bin.path());
    const std::wstring main = made.Create(L"PV Svc Main");
    ASSERT_FALSE(main.empty()) << "sc create failed";
    const std::wstring needed = made.Create(L"PV Svc Needed");
    const std::wstring broken = made.Create(L"PV Svc Broken", {}, bin / L"no such program.exe");
    ASSERT_FALSE(needed.empty());
    ASSERT_FALSE(broken.empty());
    ASSERT_TRUE(program.WriteFile(L"data\\Services-fixed.ini", "RpcSs\r\n" + ToAnsi(Upper(needed)) + "\r\n"));
    ASSERT_TRUE(program.WriteFile(L"data\\services.dat", ToAnsi(main) + ";5;1.254\r\n" + ToAnsi(needed) + ";9;4.5\r\n" +
                                                             ToAnsi(broken) + ";2;3\r\n"));

    // One call's buffer holds a few services only: the list is read to its end all the same.
    TServiceManager big(Places(program.path())), small(Places(program.path(), 512));
    ASSERT_TRUE(big.READ());
    ASSERT_TRUE(small.READ());
    std::set<std::wstring> all, parts;
    for (const auto& d : big.FTree) all.insert(Upper(d.RegName));
    for (const auto& d : small.FTree) EXPECT_TRUE(parts.insert(Upper(d.RegName)).second) << "listed twice: " << ToUtf8(d.RegName);
    EXPECT_EQ(parts, all);
    EXPECT_GT(small.EnumCalls, 1) << "the small buffer was enough";
    EXPECT_EQ(big.EnumCalls, 1);

    TTreeData_Dienst* m = Find(small, main);
    ASSERT_NE(m, nullptr) << "the service with a blank in its name is not listed";
    EXPECT_EQ(m->Name, main);  // "sc create" was given no display name: the key name stands for it
    EXPECT_EQ(m->Status, services::kStateStopped);
    EXPECT_EQ(m->Autostart, services::kStartManual);
    EXPECT_EQ(m->Community_count, 5);
    EXPECT_FLOAT_EQ(m->Community_average, 1.25f);
    EXPECT_FALSE(m->Untouchable);
    TTreeData_Dienst* n = Find(small, needed);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->Untouchable);
    EXPECT_FLOAT_EQ(n->Community_average, 99.0f);  // needed: never rated
    EXPECT_EQ(n->Community_count, 0);
    TTreeData_Dienst* b = Find(small, broken);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Community_count, 0);  // 2 votes do not count
    EXPECT_EQ(small.RatedCount, 1);

    // Started and stopped through the service manager, by a name with blanks.
    TServiceResult r = small.StartService(*m);
    ASSERT_EQ(r.change, TServiceChange::Done) << r.error << " " << ToUtf8(r.errorText);
    EXPECT_EQ(m->Status, services::kStateRunning);
    EXPECT_EQ(QueryServiceState(main), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(small.StartService(*m).change, TServiceChange::Done) << "a running service counts as started";
    TServiceManager again(Places(program.path()));
    ASSERT_TRUE(again.READ());
    ASSERT_NE(Find(again, main), nullptr);
    EXPECT_EQ(Find(again, main)->Status, services::kStateRunning);
    r = small.StopService(*m);
    ASSERT_EQ(r.change, TServiceChange::Done) << r.error << " " << ToUtf8(r.errorText);
    EXPECT_EQ(m->Status, services::kStateStopped);
    EXPECT_EQ(QueryServiceState(main), static_cast<DWORD>(SERVICE_STOPPED));

    // A start the manager refuses is reported with the system's reason; the state stays.
    r = small.StartService(*b);
    EXPECT_EQ(r.change, TServiceChange::Failed);
    EXPECT_NE(r.error, 0u);
    EXPECT_FALSE(r.errorText.empty());
    EXPECT_EQ(b->Status, services::kStateStopped);
    // A service that stops again at once is told apart from one the manager refused.
    const std::wstring quits = made.Create(L"PV Svc Quits");
    ASSERT_FALSE(quits.empty());
    TTreeData_Dienst q;
    q.RegName = q.Name = quits;
    q.Status = services::kStateStopped;
    r = small.StartService(q);
    EXPECT_EQ(r.change, TServiceChange::StoppedAgain) << r.error << " " << ToUtf8(r.errorText);
    EXPECT_EQ(q.Status, services::kStateStopped);
    // A needed service is neither started nor changed.
    EXPECT_EQ(small.StartService(*n).change, TServiceChange::NotPossible);
    EXPECT_EQ(small.ChangeAutoStartType(*n, services::kStartDisabled).change, TServiceChange::NotPossible);
    EXPECT_EQ(QueryServiceState(needed), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(ServiceManager, StartTypeChangesAreBackedUpAndRestored) {
    ScratchDir program(L"smprog"), bin(L"smbin");
    svctest::TestServices made(bin.path());
    const std::wstring name = made.Create(L"PV Svc Type");
    ASSERT_FALSE(name.empty());
    const StartValues before = ReadStart(name);
    ASSERT_TRUE(before.hasStart);
    ASSERT_FALSE(before.hasDelayed);

    // Without a backup set nothing changes: the program folder lies below a file.
    ASSERT_TRUE(program.WriteFile(L"afile", "x"));
    TServiceManager refused(Places(program / L"afile"));
    ASSERT_TRUE(refused.READ());
    ASSERT_NE(Find(refused, name), nullptr);
    const TServiceResult no = refused.ChangeAutoStartType(*Find(refused, name), services::kStartDisabled);
    EXPECT_EQ(no.change, TServiceChange::NoBackup);
    EXPECT_NE(no.errorText.find(L"Error creating backup-file"), std::wstring::npos);
    EXPECT_EQ(ReadStart(name), before);
    EXPECT_EQ(Find(refused, name)->Autostart, services::kStartManual);

    TServiceManager m(Places(program.path()));
    ASSERT_TRUE(m.READ());
    TTreeData_Dienst* d = Find(m, name);
    ASSERT_NE(d, nullptr);
    struct Step {
        int type;
        StartValues want;
    } steps[] = {
        {services::kStartDelayed, {true, true, 2, 1}},
        {services::kStartManual, {true, true, 3, 1}},  // manual leaves DelayedAutostart as it is
        {services::kStartAutomatic, {true, true, 2, 0}},
        {services::kStartDisabled, {true, true, 4, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.type);
        const TServiceResult r = m.ChangeAutoStartType(*d, s.type);
        ASSERT_EQ(r.change, TServiceChange::Done) << ToUtf8(r.errorText);
        EXPECT_EQ(d->Autostart, s.type);
        EXPECT_EQ(ReadStart(name), s.want);
        TServiceManager fresh(Places(program.path()));
        ASSERT_TRUE(fresh.READ());
        ASSERT_NE(Find(fresh, name), nullptr);
        EXPECT_EQ(Find(fresh, name)->Autostart, s.type) << "the list does not read back what was written";
    }
    EXPECT_EQ(m.ChangeAutoStartType(*d, services::kStartBoot).change, TServiceChange::NotPossible);

    // One set for all four changes; restoring it brings back the start type of before the first.
    TBackups sets(nullptr, program / L"Backups");
    sets.Read_Backups();
    ASSERT_EQ(sets.Tree().Count(), 1u);
    EXPECT_EQ(sets.Tree().At(0).data.Modul, L"SM");
    EXPECT_EQ(sets.Tree().At(0).data.Action, L"SM_CHANGED");
    sets.Tree().At(0).selected = true;
    EXPECT_EQ(sets.Restore_SelectedChecked().outcome, RestoreOutcome::Restored);
    EXPECT_EQ(ReadStart(name), before);
}

TEST(ServiceManager, DependenciesComeFromTheRegistryWhereTheManagerNamesNone) {
    ScratchDir program(L"smprog"), bin(L"smbin");
    svctest::TestServices made(bin.path());
    const std::wstring base = made.Create(L"PV Svc Base");
    ASSERT_FALSE(base.empty());
    const std::wstring middle = made.Create(L"PV Svc Middle", {base});
    const std::wstring top = made.Create(L"PV Svc Top", {middle, L"PV No Such Driver"});
    ASSERT_FALSE(middle.empty());
    ASSERT_FALSE(top.empty());
    ASSERT_TRUE(RegWriteValue(HKEY_LOCAL_MACHINE, ServiceKey(top), L"DependOnGroup", L"PV Group\0", 20, REG_MULTI_SZ));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, ServiceKey(middle), L"DisplayName", L"The Middle One"));

    UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    EXPECT_EQ(ServiceDependencies(scm.get(), top),
              (std::vector<std::wstring>{middle, L"PV No Such Driver", L"+PV Group"}));

    TServiceManager m(Places(program.path()));
    ASSERT_TRUE(m.READ());
    ASSERT_NE(Find(m, top), nullptr);
    const TServiceDetails t = m.Details(*Find(m, top));
    EXPECT_EQ(t.RegName, top);
    EXPECT_NE(t.ImagePath.find(L"svc_2.exe"), std::wstring::npos) << ToUtf8(t.ImagePath);
    ASSERT_EQ(Find(m, middle)->Name, L"The Middle One");
    std::vector<std::wstring> want{base, L"PV Group", L"PV No Such Driver", L"The Middle One"};
    std::sort(want.begin(), want.end(), [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
    EXPECT_EQ(t.DependsOn, want);
    EXPECT_TRUE(t.Dependents.empty());
    const TServiceDetails b = m.Details(*Find(m, base));
    EXPECT_TRUE(b.DependsOn.empty());
    ASSERT_EQ(b.Dependents.size(), 2u);
    EXPECT_NE(std::find(b.Dependents.begin(), b.Dependents.end(), top), b.Dependents.end());
}
