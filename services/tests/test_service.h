// Services made for one test with "sc create", named with a blank, running the small fixture
// service copied into the test's scratch folder (never into the program folder); stopped and
// deleted again when the test ends. The test program itself keeps Wine's service manager alive
// while it runs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/registry.h"
#include "tests/support/test_support.h"

namespace svctest {

class TestServices {
public:
    explicit TestServices(const std::wstring& folder) : folder_(folder) {}
    ~TestServices() {
        for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
            StopNow(*it);
            pvtest::Run(L"sc delete \"" + *it + L"\"", 20000);
        }
    }
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    // A new service of the fixture program (or of `binary`, which need not exist); "" when
    // "sc create" failed. `dependsOn` is written as its key's DependOnService.
    std::wstring Create(const std::wstring& prefix, const std::vector<std::wstring>& dependsOn = {},
                        const std::wstring& binary = L"") {
        const std::wstring name = pvtest::UniqueName(prefix);
        std::wstring exe = binary;
        if (exe.empty()) {
            exe = folder_ + L"\\svc_" + std::to_wstring(names_.size()) + L".exe";
            if (!::CopyFileW(pvtest::FixtureFile(L"fixture_service.exe").c_str(), exe.c_str(), FALSE)) return {};
        }
        if (pvtest::Run(L"sc create \"" + name + L"\" binPath= \"" + exe + L"\"", 20000) != 0) return {};
        names_.push_back(name);
        if (!dependsOn.empty()) {
            std::wstring multi;
            for (const auto& d : dependsOn) multi += d + L'\0';
            multi += L'\0';
            if (!pv::RegWriteValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\" + name, L"DependOnService",
                                   multi.data(), static_cast<DWORD>(multi.size() * sizeof(wchar_t)), REG_MULTI_SZ))
                return {};
        }
        return name;
    }

    static DWORD State(const std::wstring& name) {
        pv::UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        pv::UniqueScHandle svc(scm ? ::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS) : nullptr);
        SERVICE_STATUS st{};
        return svc && ::QueryServiceStatus(svc.get(), &st) ? st.dwCurrentState : 0;
    }
    static bool StartNow(const std::wstring& name) {
        pv::UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        pv::UniqueScHandle svc(scm ? ::OpenServiceW(scm.get(), name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS) : nullptr);
        return svc && ::StartServiceW(svc.get(), 0, nullptr) &&
               pvtest::WaitUntil([&] { return State(name) == SERVICE_RUNNING; }, 10000);
    }
    static void StopNow(const std::wstring& name) {
        pv::UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        pv::UniqueScHandle svc(scm ? ::OpenServiceW(scm.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS) : nullptr);
        SERVICE_STATUS st{};
        if (svc && ::ControlService(svc.get(), SERVICE_CONTROL_STOP, &st))
            pvtest::WaitUntil([&] { return State(name) == SERVICE_STOPPED; }, 10000);
    }

private:
    std::wstring folder_;
    std::vector<std::wstring> names_;
};

}  // namespace svctest
