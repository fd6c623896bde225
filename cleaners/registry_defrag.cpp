/*
 * Shrinks registry hives by saving each one to a fresh file and scheduling that copy to replace
 * the live hive. RegDefrag_Candidates turns facts about the system into candidates, and
 * RegDefrag_MakeList keeps those whose file has a size, naming a copy and backup under the program
 * folder's "RegDefrag" folder. TRegDefrag::Analyse saves and checks each checked hive through
 * IHiveOps, which is the real registry calls unless another is passed in, and records NewSize.
 * Replace then hands only the copies that showed a saving to RegReplaceKey. Replace depends on
 * Analyse having run first, because without an analysis no hive has a saving.
 */
#include "cleaners/registry_defrag.h"

#include <shlobj.h>

#include <cfenv>
#include <cmath>
#include <cstdio>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv {

// ---- which hives ------------------------------------------------------------------------

std::vector<THiveCandidate> RegDefrag_Candidates(const TRegDefragSystem& s) {
    // This folder takes a 32-bit process to SysWOW64 unless redirection is off, which is why
    // FillList, Analyse and Replace each hold a NoRedirection.
    const std::wstring config = s.windowsFolder + L"\\system32\\config\\";
    std::vector<THiveCandidate> out;
    out.push_back({HKEY_LOCAL_MACHINE, L"SAM", config + L"SAM"});
    out.push_back({HKEY_LOCAL_MACHINE, L"SECURITY", config + L"SECURITY"});
    out.push_back({HKEY_USERS, L".DEFAULT", config + L"DEFAULT"});
    // The boot store (BCD00000000) is left alone: its file is not a registry hive of Windows'
    // own that a restart replaces safely.
    if (!s.userSid.empty() && s.profileFolder.size() > 4)
        out.push_back({HKEY_USERS, s.userSid, s.profileFolder + L"\\NTUSER.DAT"});
    // USRCLASS.DAT is only offered when the user's "_Classes" key is loaded. On versions after 5
    // it lives under the profile; on older ones, under local application data.
    if (!s.isWindows10 && !s.userSid.empty()) {
        const std::wstring folder = s.windowsMajor > 5 ? s.profileFolder + L"\\AppData\\Local\\Microsoft\\Windows"
                                                       : s.localAppData + L"\\Microsoft\\Windows";
        const std::wstring base = s.windowsMajor > 5 ? s.profileFolder : s.localAppData;
        if (base.size() > 4 && s.classesKeyExists)
            out.push_back({HKEY_USERS, s.userSid + L"_Classes", folder + L"\\USRCLASS.DAT"});
    }
    out.push_back({HKEY_LOCAL_MACHINE, L"System", config + L"SYSTEM"});
    out.push_back({HKEY_LOCAL_MACHINE, L"Software", config + L"SOFTWARE"});
    return out;
}

std::vector<TTreeData_RegDefrag> RegDefrag_MakeList(const std::vector<THiveCandidate>& candidates,
                                                     const std::wstring& programFolder,
                                                     const std::function<int64_t(const std::wstring&)>& sizeOf) {
    std::vector<TTreeData_RegDefrag> out;
    for (const THiveCandidate& c : candidates) {
        // A missing size function gives -1, so every candidate is skipped. Hives whose file is
        // absent or empty are not listed.
        const int64_t size = sizeOf ? sizeOf(c.hiveFile) : -1;
        if (size <= 0) continue;
        TTreeData_RegDefrag d;
        d.DisplayName = RootKeyName(c.root) + L"\\" + c.key;
        d.HiveFile = c.hiveFile;
        const size_t slash = c.hiveFile.find_last_of(L'\\');
        const std::wstring name = slash == std::wstring::npos ? c.hiveFile : c.hiveFile.substr(slash + 1);
        // The copy keeps the hive file's own name, e.g. "...\config\SAM" becomes
        // "<program>\RegDefrag\SAM" with backup "SAM_HX9backup". The listed hive files all have
        // distinct names, so copies do not collide.
        d.NewFile = programFolder + L"\\RegDefrag\\" + name;
        d.BackupFile = d.NewFile + L"_HX9backup";
        d.OriginalSize = size;
        d.Root = c.root;
        d.Key = c.key;
        out.push_back(std::move(d));
    }
    return out;
}

// ---- what a copy means ------------------------------------------------------------------

TCopyVerdict RegDefrag_SettleCopy(const std::wstring& key, int64_t originalSize, LONG saveResult, int64_t copySize,
                                  bool copyLoads) {
    // A failed save may leave a partial file: it is never offered, whatever its size.
    if (saveResult != ERROR_SUCCESS || copySize < 0) return {-1, false};
    // A copy that is not smaller, or that fails to load as a hive, means no saving. NewSize stays
    // the original size, so RegDefrag_HasSaving is false.
    if (copySize == 0 || copySize >= originalSize || !copyLoads) return {originalSize, false};
    const std::wstring upper = Upper(key);
    // Copies of SOFTWARE or SYSTEM that halve or more are rejected. For example, a 100 MB SOFTWARE
    // hive saved to 50 MB is dropped, while one saved to 51 MB is kept.
    if ((upper == L"SOFTWARE" || upper == L"SYSTEM") && copySize <= originalSize / 2) return {originalSize, false};
    return {copySize, true};
}

bool RegDefrag_HasSaving(const TTreeData_RegDefrag& d) {
    return d.Analysed && d.NewSize > 0 && d.NewSize < d.OriginalSize;
}

// ---- the summary ------------------------------------------------------------------------

std::wstring RegDefrag_FormatGeneral4(double value, wchar_t decimalSeparator) {
    // Zero, NaN and infinities all print as "0".
    if (value == 0 || !std::isfinite(value)) return L"0";
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    // Four significant digits, halves away from zero: digits = round(magnitude / 10^(e-3)).
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    // For example, 123456 has exponent 5, so digits = llround(123456 / 100) = 1235.
    long long digits = std::llround(magnitude / std::pow(10.0, exponent - 3));
    // Rounding can carry to five digits. For example, 9999.6 gives 10000, which becomes 1000 with
    // exponent 4.
    if (digits >= 10000) {
        digits = std::llround(static_cast<double>(digits) / 10.0);
        ++exponent;
    } else if (digits < 1000) {  // log10 came out just below a power of ten
        --exponent;
        digits = std::llround(magnitude / std::pow(10.0, exponent - 3));
    }
    std::wstring d = std::to_wstring(digits);  // four digits
    std::wstring text;
    // Scientific form applies from 10^4 up or below 10^-5. For example, 123456 gives "1.235E+05"
    // with separator ".".
    if (exponent >= 4 || magnitude < 0.00001) {
        std::wstring fraction = d.substr(1);
        while (!fraction.empty() && fraction.back() == L'0') fraction.pop_back();
        wchar_t exp[16];
        std::swprintf(exp, 16, L"E%c%02d", exponent < 0 ? L'-' : L'+', std::abs(exponent));
        text = d.substr(0, 1) + (fraction.empty() ? L"" : std::wstring(1, decimalSeparator) + fraction) + exp;
    } else {
        std::wstring whole, fraction;
        if (exponent >= 0) {
            // The decimal point goes after exponent + 1 digits. For example, 12.5 gives digits
            // 1250, so whole "12" and fraction "50"; trimming gives "12.5".
            whole = d.substr(0, static_cast<size_t>(exponent) + 1);
            fraction = d.substr(static_cast<size_t>(exponent) + 1);
        } else {
            whole = L"0";
            // Below 1, zeros pad the fraction. For example, 0.03125 has exponent -2 and digits
            // 3125, giving "0.03125".
            fraction = std::wstring(static_cast<size_t>(-exponent - 1), L'0') + d;
        }
        while (!fraction.empty() && fraction.back() == L'0') fraction.pop_back();
        text = whole + (fraction.empty() ? L"" : std::wstring(1, decimalSeparator) + fraction);
    }
    return negative ? L"-" + text : text;
}

TRegDefragSummary RegDefrag_Summary(const std::vector<TTreeData_RegDefrag>& hives, wchar_t decimalSeparator) {
    TRegDefragSummary s;
    for (const auto& d : hives) {
        s.Original += d.OriginalSize;
        // Unchecked hives, and hives without a saving, count at their original size, so the
        // prediction is what would remain after Replace.
        s.Predicted += d.Checked && RegDefrag_HasSaving(d) ? d.NewSize : d.OriginalSize;
    }
    s.PredictedKiB = static_cast<double>(s.Predicted) / 1024.0;
    s.Percent = s.Original > 0 ? 100.0 - static_cast<double>(s.Predicted) * 100.0 / static_cast<double>(s.Original) : 0;
    // Below 2.5 percent, no saving is reported and the percent text shows 2.5 instead of the real
    // value. Replace stays enabled for any positive percent.
    s.SavingPossible = s.Percent >= 2.5;
    s.ReplaceEnabled = s.Percent > 0;
    s.PercentText = RegDefrag_FormatGeneral4(s.SavingPossible ? s.Percent : 2.5, decimalSeparator);
    // The caller's rounding mode is saved and restored, so the ties-to-even rounding here does not
    // leak out. For example, 2.5 MiB saved shows "2" and 3.5 MiB shows "4".
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);  // halves to even
    const double mb = std::nearbyint(static_cast<double>(s.Original - s.Predicted) / 1048576.0);
    std::fesetround(old);
    s.MegabytesText = std::to_wstring(static_cast<int64_t>(mb));
    return s;
}

std::wstring RegDefrag_SavingText(const TTreeData_RegDefrag& d, wchar_t decimalSeparator) {
    if (!RegDefrag_HasSaving(d)) return L"";
    return RegDefrag_FormatGeneral4(
               100.0 - static_cast<double>(d.NewSize) * 100.0 / static_cast<double>(d.OriginalSize), decimalSeparator) +
           L"%";
}

// ---- the registry calls -----------------------------------------------------------------

namespace {

// On 64-bit Windows the native key view is requested, so a 32-bit process reaches the real hives
// rather than redirected ones.
REGSAM View() { return Is64BitWindows ? KEY_WOW64_64KEY : 0; }

class SystemHiveOps : public IHiveOps {
public:
    // The key is flushed first, so the saved file includes pending writes. RegSaveKeyW fails when
    // the file already exists, which is why AnalyseHive deletes the copy beforehand.
    LONG SaveKey(HKEY root, const std::wstring& key, const std::wstring& file) override {
        HKEY h = nullptr;
        LONG r = ::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | View(), &h);
        if (r != ERROR_SUCCESS) return r;
        ::RegFlushKey(h);
        r = ::RegSaveKeyW(h, file.c_str(), nullptr);
        ::RegCloseKey(h);
        return r;
    }
    bool CopyLoads(const std::wstring& file) override {
        // The process id makes the temporary mount name distinct between running instances.
        const std::wstring temp = L"PV_RegDefrag_Check_" + std::to_wstring(::GetCurrentProcessId());
        const LONG r = ::RegLoadKeyW(HKEY_USERS, temp.c_str(), file.c_str());
        if (r != ERROR_SUCCESS) {
            DebugLine(L"(RegDefrag) copy does not load: " + file + L" ; error " + std::to_wstring(r));
            return false;
        }
        HKEY h = nullptr;
        const bool opens = ::RegOpenKeyExW(HKEY_USERS, temp.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS;
        if (h) ::RegCloseKey(h);
        ::RegUnLoadKeyW(HKEY_USERS, temp.c_str());
        // The unload result is not checked. The answer depends only on whether the loaded copy's
        // root opened.
        return opens;
    }
    LONG ReplaceKey(HKEY root, const std::wstring& key, const std::wstring& newFile,
                    const std::wstring& backupFile) override {
        HKEY h = nullptr;
        LONG r = ::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | View(), &h);
        if (r != ERROR_SUCCESS) return r;
        // RegReplaceKeyW only schedules the swap: the hive is replaced by newFile at the next
        // restart, and the current hive is kept as backupFile.
        r = ::RegReplaceKeyW(h, nullptr, newFile.c_str(), backupFile.c_str());
        ::RegCloseKey(h);
        return r;
    }
};

// File-system redirection off for a scope (64-bit Windows only).
class NoRedirection {
public:
    // Redirection is only turned off on 64-bit Windows and only restored when turning it off
    // succeeded.
    NoRedirection() { on_ = Is64BitWindows && DisableFsRedirection(state_); }
    ~NoRedirection() {
        if (on_) RevertFsRedirection(state_);
    }
    NoRedirection(const NoRedirection&) = delete;
    NoRedirection& operator=(const NoRedirection&) = delete;

private:
    void* state_ = nullptr;
    bool on_ = false;
};

}  // namespace

std::unique_ptr<IHiveOps> MakeSystemHiveOps() { return std::make_unique<SystemHiveOps>(); }

// ---- the work ---------------------------------------------------------------------------

TRegDefrag::TRegDefrag(std::shared_ptr<IHiveOps> ops) : Ops(ops ? std::move(ops) : MakeSystemHiveOps()) {}

void TRegDefrag::FillList() {
    TRegDefragSystem s;
    s.windowsFolder = WindowsFolder;
    s.profileFolder = GetShellFolder(CSIDL_PROFILE);
    s.localAppData = GetShellFolder(CSIDL_LOCAL_APPDATA);
    s.userSid = ConsoleUserSid.empty() ? GetConsoleUserSid() : ConsoleUserSid;
    s.windowsMajor = static_cast<int>(WindowsMajor);
    s.isWindows10 = IsWindows10;
    HKEY h = nullptr;
    // This sets classesKeyExists, which RegDefrag_Candidates needs before it offers USRCLASS.DAT.
    if (!s.userSid.empty() &&
        ::RegOpenKeyExW(HKEY_USERS, (s.userSid + L"_Classes").c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        s.classesKeyExists = true;
        ::RegCloseKey(h);
    }
    FillList(RegDefrag_Candidates(s));
}

void TRegDefrag::FillList(const std::vector<THiveCandidate>& candidates) {
    NoRedirection redirection;
    Hives = RegDefrag_MakeList(candidates, ProgramFolder, [](const std::wstring& f) { return FileSize64(f); });
}

void TRegDefrag::AnalyseHive(TTreeData_RegDefrag& d) {
    // The analysis flag is cleared and any earlier copy deleted first, so a failure leaves no
    // stale result and RegSaveKeyW can create the file anew.
    d.Analysed = false;
    ::DeleteFileW(d.NewFile.c_str());
    if (d.OriginalSize <= 0) return;
    d.NewSize = d.OriginalSize;
    d.Analysed = true;
    const LONG saved = Ops->SaveKey(d.Root, d.Key, d.NewFile);
    const int64_t copySize = FileSize64(d.NewFile);
    // Loading is only tried for a successful, smaller copy. Other copies are rejected by
    // RegDefrag_SettleCopy whatever the check would say.
    const bool loads = saved == ERROR_SUCCESS && copySize > 0 && copySize < d.OriginalSize && Ops->CopyLoads(d.NewFile);
    const TCopyVerdict v = RegDefrag_SettleCopy(d.Key, d.OriginalSize, saved, copySize, loads);
    DebugLine(L"(RegDefrag) " + d.DisplayName + L" ; save " + std::to_wstring(saved) + L" ; " +
              std::to_wstring(d.OriginalSize) + L" -> " + std::to_wstring(copySize) + (v.KeepCopy ? L" kept" : L" dropped"));
    // Rejected copies are removed. A failed save yields NewSize -1, which RegDefrag_HasSaving
    // treats as no saving.
    if (!v.KeepCopy) ::DeleteFileW(d.NewFile.c_str());
    d.NewSize = v.NewSize;
}

bool TRegDefrag::Analyse(IJobProgress& progress) {
    EnablePrivilege(L"SeBackupPrivilege", true);
    EnablePrivilege(L"SeRestorePrivilege", true);  // loading the copy for its check
    NoRedirection redirection;
    // Unchecked hives are reset too, so results from an earlier run never count in the summary or
    // Replace.
    for (auto& d : Hives) {
        d.Analysed = d.Working = false;
        d.NewSize = 0;
    }
    ::SHCreateDirectoryExW(nullptr, (ProgramFolder + L"\\RegDefrag").c_str(), nullptr);
    uint64_t total = 0, done = 0;
    for (const auto& d : Hives)
        if (d.Checked) ++total;
    for (auto& d : Hives) {
        if (!d.Checked) continue;
        // Cancellation is checked before each hive. A cancel during or after the last hive still
        // makes Analyse return false.
        if (progress.Cancelled()) return false;
        progress.Status(d.DisplayName);
        progress.Position(done, total);
        d.Working = true;
        AnalyseHive(d);
        d.Working = false;
        progress.Position(++done, total);
    }
    return !progress.Cancelled();
}

int TRegDefrag::Replace() {
    EnablePrivilege(L"SeBackupPrivilege", true);
    EnablePrivilege(L"SeRestorePrivilege", true);
    NoRedirection redirection;
    int count = 0;
    for (const auto& d : Hives) {
        // Only checked hives whose analysis left a saving and whose hive and copy still exist are
        // scheduled.
        if (!d.Checked || !RegDefrag_HasSaving(d)) continue;
        if (!FileExists(d.HiveFile) || !FileExists(d.NewFile)) continue;
        ::DeleteFileW(d.BackupFile.c_str());
        // The old backup was deleted just before, so its name is free for the hive being replaced.
        // The count only includes hives whose scheduling succeeded.
        const LONG r = Ops->ReplaceKey(d.Root, d.Key, d.NewFile, d.BackupFile);
        DebugLine(L"(RegDefrag) replace " + d.DisplayName + L" ; " + std::to_wstring(r));
        if (r == ERROR_SUCCESS) ++count;
    }
    return count;
}

}  // namespace pv
