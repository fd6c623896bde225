// The filter driver's service registration under Wine: every value with its type and data, and
// the start-up step without a driver file.
#include <gtest/gtest.h>

#include <windows.h>

#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "monitoring/driver_service.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// Deletes the service key tree when the test leaves scope, also after a failed ASSERT, so later
// tests start without the registration.
struct ServiceKeyCleanup {
    ~ServiceKeyCleanup() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDriverServiceKey.c_str()); }
};

TEST(DriverService, RegistrationWritesEveryValueWithItsType) {
    ServiceKeyCleanup cleanup;
    ASSERT_TRUE(Driver_WriteRegistration());
    RegistryViewScope view(true);
    struct Case {
        std::wstring key, name;
        DWORD type;
        std::vector<uint8_t> data;
    };
    // The bytes a string value holds: the wide characters of s plus their closing zero (size() +
    // 1), UTF-16LE on Windows, to compare byte for byte with RegReadRaw's data.
    auto sz = [](const std::wstring& s) {
        std::vector<uint8_t> d(reinterpret_cast<const uint8_t*>(s.c_str()),
                               reinterpret_cast<const uint8_t*>(s.c_str() + s.size() + 1));
        return d;
    };
    const std::wstring k = kDriverServiceKey;
    // DependOnGroup is expected with no bytes at all, not the two that sz(L"") would give, so the
    // empty expand-string must be stored without a closing zero.
    const Case cases[] = {
        {k, L"Type", REG_DWORD, {2, 0, 0, 0}},
        {k, L"Start", REG_DWORD, {2, 0, 0, 0}},
        {k, L"DependOnGroup", REG_EXPAND_SZ, {}},  // no data bytes
        {k, L"DependOnService", REG_EXPAND_SZ, sz(L"FltMgr")},
        {k, L"Group", REG_EXPAND_SZ, sz(L"FSFilter Content Screener")},
        {k + L"\\Instances", L"DefaultInstance", REG_SZ, sz(L"PV5Log Instance")},
        {k + L"\\Instances\\PV5Log Instance", L"Flags", REG_DWORD, {0, 0, 0, 0}},
        {k + L"\\Instances\\PV5Log Instance", L"Altitude", REG_SZ, sz(L"265001")},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data;
        DWORD type = 0;
        // The value name goes with every failure message, so a wrong entry is identified among the
        // eight.
        ASSERT_TRUE(RegReadRaw(HKEY_LOCAL_MACHINE, c.key, c.name, data, type)) << ToUtf8(c.name);
        EXPECT_EQ(type, c.type) << ToUtf8(c.name);
        EXPECT_EQ(data, c.data) << ToUtf8(c.name);
    }
    // The driver path and the display name, which has spaces, are quoted; sc.exe takes each option
    // as "name= value" with the space after the equals sign.
    EXPECT_EQ(Driver_CreateCommand(L"C:\\P\\IFS64.sys"),
              L"sc.exe create PV5IFS type= filesys start= auto binPath= \"C:\\P\\IFS64.sys\" DisplayName= \"Korvath "
              L"Purvane FileSystemChanges Driver\"");
}

TEST(DriverService, WithoutTheDriverFileNothingIsRegisteredAndTheReportSaysWhy) {
    ServiceKeyCleanup cleanup;
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDriverServiceKey.c_str());
    DetectEnvironment();
    // Precondition: no file at the driver path; if one exists, the missing-file report cannot be
    // tested and the test stops here.
    ASSERT_FALSE(pvtest::FileThere(Driver_File()));
    const DriverStartup r = EnsureFilterDriver();
    EXPECT_FALSE(r.available);
    EXPECT_FALSE(r.installed);
    EXPECT_NE(r.report.find(L"is missing"), std::wstring::npos) << ToUtf8(r.report);
    EXPECT_FALSE(Driver_IsRegistered());
    EXPECT_FALSE(Driver_IsRunning());
}

// With a driver file that makes the device: the start-up step registers the service, starts it
// and finds the device; a second start-up finds it registered and running and does nothing.
TEST(DriverService, StartUpRegistersStartsAndFindsTheTestDriver) {
    ServiceKeyCleanup cleanup;
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDriverServiceKey.c_str());
    DetectEnvironment();
    const std::wstring file = Driver_File();
    // Copies the test driver to the exact path the start-up step looks for; FALSE lets it
    // overwrite an older copy.
    ASSERT_TRUE(::CopyFileW((pvtest::ExeFolder() + L"\\logger\\pvtestdrv.sys").c_str(), file.c_str(), FALSE));
    // Runs on every exit, even after a failed assertion: the service is stopped before it is
    // deleted, then the driver file is removed so later tests find none.
    struct Stop {
        std::wstring file;
        ~Stop() {
            pvtest::Run(L"sc stop PV5IFS");
            pvtest::Run(L"sc delete PV5IFS");
            ::DeleteFileW(file.c_str());
        }
    } stop{file};
    EXPECT_FALSE(Driver_IsRunning());
    const DriverStartup first = EnsureFilterDriver();
    EXPECT_FALSE(first.wasRegistered);
    EXPECT_TRUE(first.installed) << ToUtf8(first.report);
    EXPECT_TRUE(first.available) << ToUtf8(first.report);
    EXPECT_TRUE(Driver_IsRegistered());
    EXPECT_TRUE(Driver_IsRunning());
    {
        RegistryViewScope view(true);
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kDriverServiceKey + L"\\Instances\\PV5Log Instance", L"Altitude"), L"265001");
    }
    // A second start-up on the same state reports the service as registered and running, and
    // neither installs nor starts it.
    const DriverStartup second = EnsureFilterDriver();
    EXPECT_TRUE(second.wasRegistered);
    EXPECT_TRUE(second.wasRunning);
    EXPECT_FALSE(second.installed);
    EXPECT_FALSE(second.started);
}

}  // namespace
