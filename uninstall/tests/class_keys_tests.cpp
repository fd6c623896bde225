// Whole class keys, which the leftover removal never takes. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>

#include "uninstall/class_keys.h"

namespace {

// Each row pairs a root and key with whether IsWholeClassKey should call it a whole class key. The
// rows cover type names, extensions, the wildcard, a trailing backslash, the empty key,
// WOW6432Node views, per-user class hives below HKEY_USERS and letter case. Deeper subkeys such as
// shell verbs or one CLSID entry are expected false, and so are keys outside the class roots.
TEST(ClassKeys, WholeClassesAndTheirParts) {
    const struct {
        const char16_t *root, *key;
        // True for a key that is a class root or names one class directly below it, false for
        // anything deeper or elsewhere.
        bool whole;
    } cases[] = {
        {u"HKEY_CLASSES_ROOT", u"txtfile", true},
        {u"HKEY_CLASSES_ROOT", u".txt", true},
        {u"HKEY_CLASSES_ROOT", u"*", true},
        {u"HKEY_CLASSES_ROOT", u"Directory\\", true},
        {u"HKEY_CLASSES_ROOT", u"CLSID", true},
        {u"HKEY_CLASSES_ROOT", u"", true},
        {u"HKEY_CLASSES_ROOT", u"WOW6432Node\\CLSID", true},
        {u"HKEY_CLASSES_ROOT", u"WOW6432Node", true},
        {u"hkey_classes_root", u"TXTFILE", true},
        {u"HKEY_CLASSES_ROOT", u"txtfile\\shell\\open", false},
        {u"HKEY_CLASSES_ROOT", u"Directory\\shell\\AppMenu", false},
        {u"HKEY_CLASSES_ROOT", u"CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}", false},
        {u"HKEY_CLASSES_ROOT", u"WOW6432Node\\CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}", false},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Classes\\txtfile", true},
        {u"HKEY_LOCAL_MACHINE", u"Software\\Classes", true},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\WOW6432Node\\Classes\\CLSID", true},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Classes\\WOW6432Node\\.app", true},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Classes\\txtfile\\shell\\open", false},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Vendor\\App", false},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Vendor\\Classes\\x", false},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE", false},
        {u"HKEY_CURRENT_USER", u"Software\\Classes\\.myext", true},
        {u"HKEY_CURRENT_USER", u"Software\\Classes\\MyApp.Document\\shell\\open", false},
        {u"HKEY_CURRENT_USER", u"Software\\Vendor", false},
        {u"HKEY_USERS", u"S-1-5-21-1-2-3-1001\\Software\\Classes\\txtfile", true},
        {u"HKEY_USERS", u"S-1-5-21-1-2-3-1001_Classes\\txtfile", true},
        {u"HKEY_USERS", u"S-1-5-21-1-2-3-1001_Classes", true},
        {u"HKEY_USERS", u"S-1-5-21-1-2-3-1001_Classes\\txtfile\\shell\\open", false},
        {u"HKEY_USERS", u"S-1-5-21-1-2-3-1001\\Software\\Vendor", false},
        {u"HKEY_USERS", u"S-1-5-21-1-2-3-1001", false},
    };
    for (const auto& c : cases) {
        // Each UTF-16 unit is cast to char only to label the failing row; all keys here are ASCII,
        // so the label reads as written.
        SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        // EXPECT rather than ASSERT, so every wrong row is reported in one run.
        EXPECT_EQ(pv::classkeys::IsWholeClassKey(c.root, c.key), c.whole);
    }
}

}  // namespace
