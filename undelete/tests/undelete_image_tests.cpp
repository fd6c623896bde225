// The Undeleter on a real volume: an NTFS image mapped as a drive of the test prefix, read through
// "undelete.dll". Run by undelete_image_test.sh, which makes the image, and holds the listing
// against sleuthkit and the restored files against the bytes they had before their deletion.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "foundation/textutil.h"
#include "undelete/undeleter.h"

using namespace pv;

namespace {
std::wstring Env(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}
}  // namespace

// PV_UNDEL_ROOT: the drive letter; PV_UNDEL_LIST: where the listing goes ("path<TAB>size" lines
// in UTF-8, then "#loops<TAB>count"); PV_UNDEL_TARGET: when set, every listed file is restored there.
TEST(UndeleterImage, DISABLED_ListAndRestoreTheMappedVolume) {
    const std::wstring root = Env(L"PV_UNDEL_ROOT"), listPath = Env(L"PV_UNDEL_LIST"), target = Env(L"PV_UNDEL_TARGET");
    ASSERT_FALSE(root.empty());
    TUndeleter engine(L"C:\\pvbuild\\out\\Purvane\\undelete.dll");
    ASSERT_EQ(engine.LoadState(), TUndeleterLoad::Loaded);
    engine.FLAG_DontShowZeroBytes = false;
    engine.FLAG_DontShowLost = false;
    const TUndeleteSearchResult found = engine.SearchDriveLetters(root);
    ASSERT_EQ(found.failure, TUndeleteSearchResult::None) << "drive " << static_cast<char>(found.failedDrive);
    EXPECT_FALSE(found.stopped);
    FILE* out = _wfopen(listPath.c_str(), L"wb");
    ASSERT_TRUE(out);
    for (const auto& item : engine.Items()) {
        const std::string line = ToUtf8(item.FullPath) + "\t" + std::to_string(item.Size) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    const std::string loops = "#loops\t" + std::to_string(found.loopsBroken) + "\n";
    std::fwrite(loops.data(), 1, loops.size(), out);
    std::fclose(out);
    if (target.empty()) return;
    for (auto& item : engine.Items()) item.Checked = true;
    const TUndeleteResult r = engine.UndeleteFiles(target, false, nullptr);
    for (const auto& e : r.Errors) ADD_FAILURE() << ToUtf8(e);
    EXPECT_EQ(r.Restored, static_cast<int>(engine.Items().size()));
    EXPECT_EQ(r.Failed, 0);
}
