// The logger's channel: a second logger hands its setup over whole (message 991 carries the
// path as UTF-16, never cut, never through the ANSI code page), and the running logger takes
// only an existing .exe or .msi.
#include <gtest/gtest.h>

#include "foundation/message_channel.h"
#include "foundation/suite_channels.h"
#include "foundation/textutil.h"
#include "monitoring/tests/logged_install.h"

using namespace pvtest;

namespace {

// A folder path of at least `length` characters below base, made with the long-path prefix.
std::wstring DeepFolder(const std::wstring& base, size_t length) {
    std::wstring path = base;
    for (int i = 0; path.size() < length; ++i) {
        path += L"\\Ordner mit langem Namen \u00e9\u65e5 " + std::to_wstring(i);
        ::CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    }
    return path;
}

TEST(LoggerChannel, ASecondLoggerHandsALongPathOverWhole) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring first = li.MakeSetup(L"first_setup", {L"SLEEP\t6000"});
    const std::wstring folder = DeepFolder(li.Dir().path(), 300);
    const std::wstring second = folder + L"\\s\u00e9tup \u65e5\u672c.exe";
    ASSERT_GE(second.size(), 300u);
    ASSERT_TRUE(::CopyFileW((LoggedInstall::StandinFolder() + L"\\pvfakesetup.exe").c_str(), (L"\\\\?\\" + second).c_str(),
                            FALSE));
    ASSERT_TRUE(li.StartSimulator());
    ASSERT_TRUE(li.StartLogger(L"\"" + first + L"\""));
    ASSERT_TRUE(WaitUntil([&] { return !li.SimLines(L"PROCESS").empty(); }, 20000)) << pv::ToUtf8(li.SimLog());

    // The second logger of this account hands the path over and ends.
    const std::wstring cmd = L"\"" + LoggedInstall::StandinFolder() + L"\\PVFREELog.exe\" \"" + second + L"\"";
    EXPECT_EQ(pvtest::Run(cmd, 20000), 0);
    EXPECT_TRUE(WaitUntil([&] { return li.LoggerDebug().find(L"PV Logger: setup handed over: " + second + L"\r\n") != std::wstring::npos; }, 5000))
        << pv::ToUtf8(li.LoggerDebug());

    // What reaches the channel directly: a missing file is refused by the running logger, an
    // unknown code is taken and ignored.
    const std::wstring missing = li.Dir() / L"missing.exe";
    EXPECT_TRUE(pv::ForwardSetupToRunningLogger(missing));
    EXPECT_TRUE(WaitUntil([&] { return li.LoggerDebug().find(L"refused: " + missing) != std::wstring::npos; }, 5000));
    EXPECT_TRUE(pv::ipc::SendChannelMessage(pv::LogChannel(), pv::ipc::EncodeCodeOnly(4711), nullptr, 0, 1000, false));
    EXPECT_FALSE(pv::ForwardSetupToRunningLogger(std::wstring(40000, L'x'))) << "too long to travel whole: not sent";

    std::vector<std::wstring> hints;
    ASSERT_TRUE(li.WaitForLogger(60000, &hints));
    li.StopSimulator();
    // The running logger watches the setup it started by name and says that it does not take
    // the second one; the hint names it.
    ASSERT_GE(hints.size(), 1u);
    EXPECT_TRUE(pv::ContainsI(hints[0], L"s\u00e9tup \u65e5\u672c.exe")) << pv::ToUtf8(hints[0]);
    EXPECT_EQ(li.LoggerDebug().find(L"handed over: " + missing), std::wstring::npos);
}

}  // namespace
