// Which keys are whole classes (uninstall/class_keys).
#include "fuzz/fuzz_input.h"
#include "uninstall/class_keys.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    static const char16_t* const roots[] = {u"HKEY_CLASSES_ROOT", u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER",
                                            u"HKEY_USERS", u"hkey_users", u"HKEY_CURRENT_CONFIG"};
    // One input byte, taken modulo six, picks the root; an empty input reads as byte 0 and so
    // picks HKEY_CLASSES_ROOT, and the lower-case entry tests a root's spelling too.
    const char16_t* root = roots[r.Byte() % 6];
    // Every byte after the first becomes the key as UTF-16LE units.
    const std::u16string key = r.Rest16();
    const bool whole = classkeys::IsWholeClassKey(root, key);
    // Backslashes at the ends do not matter.
    PV_FUZZ_CHECK(classkeys::IsWholeClassKey(root, u"\\" + key + u"\\") == whole);
    return 0;
}
