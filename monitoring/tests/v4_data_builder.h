// Builds version-4 data files for the tests of the parser and of the import. Needs nothing of
// Windows, so both the Windows and the native test builds use it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pvtest::v4data {

// Builds a data file value by value in the component-stream encoding.
class EclWriter {
public:
    EclWriter& Str(const std::wstring& s) {  // short ANSI string; the cases use ASCII only
        std::string a;
        for (wchar_t c : s) a += static_cast<char>(c);
        bytes_ += '\x06';
        bytes_ += static_cast<char>(a.size());
        bytes_ += a;
        return *this;
    }
    EclWriter& WStr(const std::wstring& s) {
        bytes_ += '\x12';
        Le32(static_cast<int32_t>(s.size()));
        for (wchar_t c : s) {
            bytes_ += static_cast<char>(c & 0xFF);
            bytes_ += static_cast<char>(c >> 8);
        }
        return *this;
    }
    EclWriter& Int(int64_t v) {
        if (v >= -128 && v <= 127) {
            bytes_ += '\x02';
            bytes_ += static_cast<char>(v);
        } else if (v >= -32768 && v <= 32767) {
            bytes_ += '\x03';
            bytes_ += static_cast<char>(v & 0xFF);
            bytes_ += static_cast<char>((v >> 8) & 0xFF);
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            bytes_ += '\x04';
            Le32(static_cast<int32_t>(v));
        } else {
            bytes_ += '\x13';
            for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return *this;
    }
    EclWriter& Bool(bool b) {
        bytes_ += b ? '\x09' : '\x08';
        return *this;
    }
    EclWriter& Raw(const std::string& b) {
        bytes_ += b;
        return *this;
    }
    void Le32(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    const std::string& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

struct Item {
    std::wstring name;
    int attr = 0;
    int64_t offset = 0;
    std::vector<Item> children;
};

inline void WriteItem(EclWriter& w, const Item& it) {
    w.Str(it.name).Int(it.attr).Int(0).Int(0).Bool(false).Int(it.offset).Int(static_cast<int64_t>(it.children.size()));
    for (const auto& c : it.children) WriteItem(w, c);
}
inline void WriteTree(EclWriter& w, const std::vector<Item>& items) {
    w.Int(static_cast<int64_t>(items.size()));
    for (const auto& it : items) WriteItem(w, it);
}
inline void FileRecord(EclWriter& w, const std::wstring& name, int kind, int64_t size) {
    w.Str(name).Int(kind).Int(0).Int(size).Int(0).Int(0).Int(0);
}

inline const wchar_t kSel[] = L"* THIS IS A TIDYSWEEP SELECTION DATAFILE *";

struct EclOptions {
    std::wstring header = L"* THIS IS A TIDYSWEEP RESULT DATAFILE3 *";
    std::wstring user = L"";
    std::wstring sel3 = kSel, tail1 = kSel, tail2 = kSel, tail3 = L"idNocheckFiles", sel5 = kSel, sel7 = kSel,
                 sel9 = kSel;
    int64_t regOffsetShift = 0;      // added to every registry item's data offset
    int64_t fileCountOverride = -1;  // replaces the first file entry count
    std::function<void(EclWriter&)> sysPart;
};

struct Ecl {
    std::string bytes;
    size_t sysStart = 0;  // where the ignored system-file part begins
};

// A recorded installation: values under all three roots, an uninstall entry, a disabled item
// whose child is kept, a root that cannot be restored, files on two drives, one with subfolders.
inline Ecl BuildEcl(const EclOptions& o = {}) {
    // registry data; offset 0 means "no data", so the block starts with a filler byte
    EclWriter reg;
    reg.Raw(std::string(1, '\0'));
    const int64_t offTest = reg.size();
    reg.Int(1).Str(L"Sub").Int(0).Int(2)                   // one subkey "Sub": no subkeys, two values
        .Str(L"Ver").Int(9).Int(1).Str(L"1.0")               //   added
        .Str(L"Old").Int(1).Int(3).Int(5)                    //   changed: not logged
        .Int(9).Int(4).Int(2).Raw("\x01\x02");               // Sub's default value, binary, added
    const int64_t offDefault = reg.size();
    reg.Int(1).Int(9).Int(1).Str(L"x");                     // the key's default value, added
    const int64_t offUser = reg.size();
    reg.Int(1).Str(L"Settings").Int(0).Int(1).Str(L"Quote\"Na\\me").Int(9).Int(1).WStr(L"v").Int(0);
    const int64_t offClasses = reg.size();
    reg.Int(1).Int(9).Int(3).Int(70000);
    auto r = [&](int64_t off) { return off + o.regOffsetShift; };
    std::vector<Item> regTree = {{L"Computer", 0, 0, {
        {L"HKEY_LOCAL_MACHINE", 0, 0, {{L"SOFTWARE", 0, 0, {
            {L"Test", 6, r(offTest), {}},
            {L"Off", 0x10, r(offDefault), {{L"On", 0, r(offDefault), {}}}},
            {L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool", 0, r(offDefault), {}},
        }}}},
        {L"HKEY_USERS", 0, 0, {{L"S-1-5-21\\Software\\Tool", 6, r(offUser), {}}}},
        {L"HKEY_CLASSES_ROOT", 0, 0, {{L".tool", 0, r(offClasses), {}}}},
        {L"HKEY_CURRENT_CONFIG", 0, 0, {{L"Cfg", 0, r(offDefault), {}}}},
    }}};

    EclWriter files;
    files.Raw(std::string(1, '\0'));
    const int64_t offC = files.size();
    files.Int(o.fileCountOverride >= 0 ? o.fileCountOverride : 0).Int(4);
    FileRecord(files, L"a.exe", 9, 100);
    FileRecord(files, L"b.txt", 1, 50);       // present before: not logged
    FileRecord(files, L"..\\evil.dll", 9, 1);  // not a plain name: skipped
    FileRecord(files, L"c.dll", 9, 20);
    const int64_t offD = files.size();
    files.Int(1).Str(L"sub")
        .Int(1).Str(L"deep").Int(0).Int(1);  // subfolder "deep" with one file
    FileRecord(files, L"d.dat", 9, 7);
    files.Int(1);  // one file in "sub"
    FileRecord(files, L"s.dat", 9, 3);
    FileRecord(files, L"top.dat", 9, 11);
    const int64_t offBad = files.size();
    files.Int(0).Int(1);
    FileRecord(files, L"x.dll", 9, 1000);
    std::vector<Item> fileTree = {{L"Computer", 0, 0, {
        {L"C: (System)", 0, 0, {{L"Tool", 0, offC, {}}}},
        {L"D:", 0, 0, {{L"Data", 0, offD, {}}, {L"Off", 0x10, offD, {}}}},
        {L"C:", 0, 0, {{L"..\\Windows", 0, offBad, {}}}},  // not a plain drive path
        {L"\\\\server", 0, 0, {{L"share", 0, offBad, {}}}},
    }}};

    EclWriter w;
    w.Str(o.header).Str(o.user).Str(o.sel3);
    w.Int(1);
    WriteItem(w, {L"ignored", 0, 5, {}});
    w.Str(o.tail1).Int(0).Str(o.tail2).Int(0).Str(o.tail3);
    w.Int(2).Str(L"one").WStr(L"two").Str(o.sel5);
    WriteTree(w, regTree);
    w.Int(static_cast<int64_t>(reg.size())).Raw(reg.bytes()).Str(o.sel7);
    WriteTree(w, fileTree);
    w.Int(static_cast<int64_t>(files.size())).Raw(files.bytes()).Str(o.sel9);
    Ecl e;
    e.sysStart = w.size();
    if (o.sysPart) o.sysPart(w);
    else w.Int(0).Int(0);
    e.bytes = w.bytes();
    return e;
}

// A data file of the given registry and file trees and data blocks, with the fixed parts around
// them as a recording writes them (no user, empty lists, no system files).
inline std::string EclOf(const std::vector<Item>& regTree, const std::string& regBlock, const std::vector<Item>& fileTree,
                         const std::string& fileBlock) {
    EclWriter w;
    w.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE3 *").Str(L"").Str(kSel);
    w.Int(0).Str(kSel).Int(0).Str(kSel).Int(0).Str(L"idNocheckFiles");
    w.Int(0).Str(kSel);
    WriteTree(w, regTree);
    w.Int(static_cast<int64_t>(regBlock.size())).Raw(regBlock).Str(kSel);
    WriteTree(w, fileTree);
    w.Int(static_cast<int64_t>(fileBlock.size())).Raw(fileBlock).Str(kSel);
    w.Int(0).Int(0);
    return w.bytes();
}

}  // namespace pvtest::v4data
