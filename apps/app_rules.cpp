/*
 * Holds the string and number rules behind the apps list: which package names are accepted and how
 * they are quoted for PowerShell, the removal and re-registration scripts, the batch file that
 * launches a script, and the size, logo, description and star texts. RemovalScriptLines checks the
 * name with IsSafePackageFullName before quoting it. ScriptBatchLines passes every path through
 * BatchQuotedPath, so the script path is PowerShell-quoted first and batch-escaped second. No
 * function here keeps mutable state or touches the system.
 */
#include "apps/app_rules.h"

#include <cmath>
#include <cstdio>

#include "foundation/text_parse.h"

namespace pv::apps {

namespace {

bool IsPsQuote(char16_t c) { return c == u'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B; }

// Appended when the shell is shown: these lines print the last PowerShell error in full and, only
// in the console host, wait for a key so the window stays open long enough to read it.
const std::u16string_view kDebugLines[] = {
    u"$error[0]|format-list -force",
    u"if ($Host.Name -eq \"ConsoleHost\")",
    u"{",
    u"Write-Host \"Press any key to continue...\"",
    u"$Host.UI.RawUI.FlushInputBuffer()",
    u"$Host.UI.RawUI.ReadKey(\"NoEcho,IncludeKeyUp\") > $null",
    u"}",
};

}  // namespace

// Since only these characters pass, a name that reaches PowerShellQuote in RemovalScriptLines
// never holds a quote. "Pkg_1.0_x64__id" passes, while "a b" fails on the blank.
bool IsSafePackageFullName(std::u16string_view n) {
    if (n.empty() || n.size() > 127) return false;
    for (char16_t c : n) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                        c == u'-' || c == u'_' || c == u'~';
        if (!ok) return false;
    }
    return true;
}

// Each quote unit is pushed twice, as itself, so "it's" becomes 'it''s'. A typographic quote is
// doubled as the same mark, not turned into an ASCII one.
std::u16string PowerShellQuote(std::u16string_view t) {
    std::u16string out = u"'";
    for (char16_t c : t) {
        out.push_back(c);
        if (IsPsQuote(c)) out.push_back(c);
    }
    out.push_back(u'\'');
    return out;
}

// Stops at the first refused unit. "50%" becomes "50%%". An empty path gives an empty string, not
// nullopt; ScriptBatchLines refuses an empty exe or folder on its own.
std::optional<std::u16string> BatchQuotedPath(std::u16string_view path) {
    std::u16string out;
    for (char16_t c : path) {
        if (c == u'"' || c == u'\r' || c == u'\n' || c == 0) return std::nullopt;
        out.push_back(c);
        if (c == u'%') out.push_back(c);
    }
    return out;
}

std::u16string PackageNameOf(std::u16string_view fullName) {
    const size_t p = fullName.find(u'_');
    return p == std::u16string_view::npos ? std::u16string() : std::u16string(fullName.substr(0, p));
}

// substr(0, npos) takes the whole name when there is no "_", so unlike PackageNameOf a name
// without "_" is kept, minus any ";" and "=".
std::u16string CommunityInternalID(std::u16string_view fullName) {
    const std::u16string_view head = fullName.substr(0, fullName.find(u'_'));
    std::u16string out;
    for (char16_t c : head)
        if (c != u';' && c != u'=') out.push_back(c);
    return out;
}

// The match is a substring match anywhere in the upper-cased path, not only in the last folder
// name.
bool IsUnsafeToUninstall(std::u16string_view folder) {
    const std::u16string up = text::Upper(folder);
    for (std::u16string_view w : {u"MICROSOFT.STORE", u"MICROSOFT.WINDOWSSTORE", u"MICROSOFT.STOREPURCHASE",
                                  u"MICROSOFT.DESKTOPAPPINSTALLER", u"MICROSOFT.APPCONNECTOR"})
        if (up.find(w) != std::u16string::npos) return true;
    return false;
}

// The first line removes the package for the current user, or for all users with allUsers. The
// provisioned line is added only when the package name holds a "." and is longer than 4 units. For
// "Contoso.App_1.0_x64__id" the name is "Contoso.App" and the filter is -like '*Contoso.App*'. A
// full name without "_" gives an empty name, so no provisioned line is added.
std::optional<std::vector<std::u16string>> RemovalScriptLines(std::u16string_view fullName, bool allUsers,
                                                               bool deleteProvisioned, bool showShell) {
    if (!IsSafePackageFullName(fullName)) return std::nullopt;
    std::vector<std::u16string> lines;
    lines.push_back(std::u16string(allUsers ? u"Remove-AppxPackage -AllUsers " : u"Remove-AppxPackage ") +
                    PowerShellQuote(fullName));
    if (deleteProvisioned) {
        const std::u16string name = PackageNameOf(fullName);
        if (name.find(u'.') != std::u16string::npos && name.size() > 4)
            lines.push_back(u"Get-AppxProvisionedPackage -Online | Where-Object {$_.PackageName -like " +
                            PowerShellQuote(u"*" + name + u"*") + u"} | Remove-AppxProvisionedPackage -Online");
    }
    if (showShell)
        for (auto l : kDebugLines) lines.emplace_back(l);
    return lines;
}

// Registers every package installed for any user again from the AppXManifest.xml in its
// InstallLocation, with development mode disabled.
std::vector<std::u16string> ReinstallScriptLines(bool showShell) {
    std::vector<std::u16string> lines{
        u"Get-AppXPackage -AllUsers | Foreach {Add-AppxPackage -DisableDevelopmentMode -Register "
        u"\"$($_.InstallLocation)\\AppXManifest.xml\"}"};
    if (showShell)
        for (auto l : kDebugLines) lines.emplace_back(l);
    return lines;
}

// The batch changes into the folder, then starts PowerShell without a profile and with the
// execution policy bypassed. The script is run through the call operator "&", its path
// single-quoted inside the double-quoted -Command argument. The script check cannot fail on
// emptiness, because PowerShellQuote always yields at least "''".
std::optional<std::vector<std::u16string>> ScriptBatchLines(std::u16string_view powerShellExe,
                                                            std::u16string_view scriptPath,
                                                            std::u16string_view folder, bool showShell) {
    const auto exe = BatchQuotedPath(powerShellExe);
    const auto dir = BatchQuotedPath(folder);
    const auto script = BatchQuotedPath(PowerShellQuote(scriptPath));
    if (!exe || !dir || !script || exe->empty() || dir->empty()) return std::nullopt;
    std::vector<std::u16string> lines{
        u"@echo off",
        u"cd /d \"" + *dir + u"\"",
        u"\"" + *exe + u"\" -NoProfile -ExecutionPolicy Bypass -Command \"& " + *script + u"\"",
    };
    if (showShell) lines.emplace_back(u"pause");
    return lines;
}

// Below 1024 the value is printed as whole KB. Up to 1048575 it is divided by 1024 and shown as MB
// with two decimals, and above that by 1048576 and shown as GB. 1536 gives "1.50 MB", or "1,50 MB"
// with ",". Rounding makes 1048575 print as "1024.00 MB". Only the number holds a ".", so only its
// point is replaced.
std::u16string SizeKBText(uint32_t kb, char16_t decimal) {
    if (kb == 0) return {};
    char buf[64];
    if (kb < 1024) {
        std::snprintf(buf, sizeof buf, "%u KB", kb);
    } else {
        const bool mb = kb <= 1048575;
        std::snprintf(buf, sizeof buf, "%.2f %s", mb ? kb / 1024.0 : kb / 1048576.0, mb ? "MB" : "GB");
    }
    std::u16string out = text::FromAscii(buf);
    for (char16_t& c : out)
        if (c == u'.') c = decimal;
    return out;
}

// The ".png" is found in the upper-cased copy, and the replacement is always lower case. The text
// after it is kept: "Assets\Logo.PNG" gives "Assets\Logo.scale-100.png" and
// "Assets\Logo.scale-200.png".
std::vector<std::u16string> LogoCandidates(std::u16string_view logo) {
    std::vector<std::u16string> out{std::u16string(logo)};
    const std::u16string up = text::Upper(logo);
    const size_t p = up.find(u".PNG");
    if (p == std::u16string::npos) return out;
    for (std::u16string_view scale : {u".scale-100.png", u".scale-200.png"})
        out.push_back(std::u16string(logo.substr(0, p)) + std::u16string(scale) + std::u16string(logo.substr(p + 4)));
    return out;
}

std::u16string IndirectDescription(std::u16string_view fullName, std::u16string_view description) {
    if (!text::StartsWithI(description, u"ms-resource:")) return std::u16string(description);
    const std::u16string_view rest = description.substr(12);
    if (fullName.find(u'_') == std::u16string_view::npos) return std::u16string(rest);
    return u"@{" + std::u16string(fullName) + u"? ms-resource://" + PackageNameOf(fullName) + u"/resources/" +
           std::u16string(rest) + u"}";
}

// With more than two votes, the community rating decides: for a rating of 3.6, star 3 is full (2),
// star 4 is half (1) and star 5 is empty. With two votes or fewer, only this user's own vote
// shows, as full stars up to that vote.
int StarImage(float rating, uint32_t votes, uint32_t thisUsersVote, int k) {
    if (votes > 2) {
        if (rating >= k) return 2;
        if (rating >= k - 0.5f) return 1;
        return 0;
    }
    if (thisUsersVote > 0) {
        if (thisUsersVote >= static_cast<uint32_t>(k)) return 4;
        return 0;  // a whole vote is never a half star
    }
    return 0;
}

}  // namespace pv::apps
