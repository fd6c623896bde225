/*
 * Checks how form controls load from and save to a scratch registry key, using the 64-bit registry
 * view and a form whose handle exists before any control is added. Each test first writes raw
 * values with the registry helpers, then loads or saves a control and checks the result. Check
 * boxes, spin edits, edits and radio groups are covered in turn.
 */
#include <gtest/gtest.h>

#include "foundation/registry.h"
#include "ui/persistence.h"
#include "tests/support/test_support.h"

using namespace pv;
using namespace pv::ui;

namespace {

// Test fixture giving each test a fresh scratch key and a created form; root() and k() name the
// key passed to every load, save and registry helper.
class Persistence : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryView64(true);
        ASSERT_TRUE(form_.CreateHandle());
    }
    HKEY root() const { return key_.root(); }
    const std::wstring& k() const { return key_.path(); }
    pvtest::ScratchKey key_;
    TForm form_{L"TForm_Options", L"Form_Options", 400, 300};
};

// Walks a table of stored value, value type, design state and inversion, and checks the state each
// check box ends with.
TEST_F(Persistence, CheckBoxes) {
    struct Case {
        const wchar_t* stored;  // nullptr: no value
        DWORD type;
        // design is the box's initial Checked state, inverted selects the named loader with
        // inversion, want is the state expected after loading.
        bool design, inverted, want;
    } cases[] = {
        {L"1", REG_DWORD, false, false, true},  {L"0", REG_DWORD, true, false, false},
        {L"2", REG_DWORD, true, false, true},   {L"2", REG_DWORD, false, false, false},  // other numbers: design state
        {nullptr, 0, true, false, true},        {nullptr, 0, false, true, false},
        {L"1", REG_DWORD, true, true, false},   {L"0", REG_DWORD, false, true, true},    // inverted
        {L"1", REG_SZ, false, false, true},     {L"yes", REG_SZ, true, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"CheckBox_" + std::to_wstring(n++);
        // std::stoi is used only on the digit strings of the DWORD cases.
        if (c.stored && c.type == REG_DWORD) RegWriteInteger(root(), k(), name, std::stoi(c.stored));
        if (c.stored && c.type == REG_SZ) RegWriteString(root(), k(), name, c.stored);
        // Each case gets its own value and control name, so one case's stored value cannot leak
        // into another.
        auto& box = form_.Add<TCheckBox>(name, 1, 0, 0, 100, L"x", c.design);
        if (c.inverted) LoadCheckBoxNamed(root(), k(), name, box, true);
        else LoadCheckBox(root(), k(), box);
        // Streaming n - 1 reports the failing case's index in the table.
        EXPECT_EQ(box.Checked(), c.want) << n - 1;
    }
    auto& box = form_.Add<TCheckBox>(L"CheckBox_Save", 1, 0, 0, 100, L"x", true);
    ASSERT_TRUE(SaveCheckBox(root(), k(), box));
    EXPECT_EQ(RegReadInteger(root(), k(), L"CheckBox_Save"), 1);
    // Saving inverted under another name turns a checked box into 0, the mirror of the inverted
    // load cases.
    ASSERT_TRUE(SaveCheckBoxNamed(root(), k(), L"Other", box, true));
    EXPECT_EQ(RegReadInteger(root(), k(), L"Other"), 0);
    DWORD size = 0, type = 0;
    // The saved value must be a REG_DWORD, not a string.
    ASSERT_TRUE(RegValueInfo(root(), k(), L"Other", size, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(Persistence, SpinEditsAndEdits) {
    RegWriteString(root(), k(), L"AdvSpinEdit_Days", L"45");  // a string still loads as a number
    RegWriteInteger(root(), k(), L"AdvSpinEdit_Big", 5000);
    auto& days = form_.Add<TSpinEdit>(L"AdvSpinEdit_Days", 1, 0, 0, 80, 0, 365, 7);
    // The stored 5000 lies above this spin edit's 999 maximum.
    auto& big = form_.Add<TSpinEdit>(L"AdvSpinEdit_Big", 1, 0, 30, 80, 0, 999, 7);
    // No value is stored for this one, so loading must keep its initial 12.
    auto& none = form_.Add<TSpinEdit>(L"AdvSpinEdit_None", 1, 0, 60, 80, 0, 99, 12);
    LoadSpinEdit(root(), k(), days);
    LoadSpinEdit(root(), k(), big);
    LoadSpinEdit(root(), k(), none);
    EXPECT_EQ(days.Value(), 45);
    EXPECT_EQ(big.Value(), 999);  // clamped to the range
    EXPECT_EQ(none.Value(), 12);
    // Saving a control that was never loaded still writes its current value as a REG_DWORD.
    ASSERT_TRUE(SaveSpinEdit(root(), k(), none));
    DWORD size = 0, type = 0;
    ASSERT_TRUE(RegValueInfo(root(), k(), L"AdvSpinEdit_None", size, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(RegReadInteger(root(), k(), L"AdvSpinEdit_None"), 12);

    RegWriteString(root(), k(), L"Edit_Proxy", L"proxy.example:8080");
    auto& proxy = form_.Add<TEdit>(L"Edit_Proxy", 1, 0, 90, 200, L"design");
    auto& other = form_.Add<TEdit>(L"Edit_Other", 1, 0, 120, 200, L"design");
    LoadEdit(root(), k(), proxy);
    LoadEdit(root(), k(), other);
    EXPECT_EQ(proxy.Text(), L"proxy.example:8080");
    // With no stored value, the edit keeps its initial text.
    EXPECT_EQ(other.Text(), L"design");
    proxy.SetText(L"changed");
    ASSERT_TRUE(SaveEdit(root(), k(), proxy));
    EXPECT_EQ(RegReadString(root(), k(), L"Edit_Proxy"), L"changed");
}

TEST_F(Persistence, RadioGroups) {
    auto& a = form_.Add<TRadioButton>(L"RadioButton_Fast", 1, 0, 0, 100, L"a", true);
    auto& b = form_.Add<TRadioButton>(L"RadioButton_Normal", 1, 0, 20, 100, L"b");
    auto& c = form_.Add<TRadioButton>(L"RadioButton_Secure", 1, 0, 40, 100, L"c");
    const std::vector<TRadioButton*> group{&a, &b, &c};
    // The group is stored under one value named from its first and last buttons' names joined by a
    // hyphen.
    EXPECT_EQ(RadioGroupValueName(group), L"RadioButton_Fast-RadioButton_Secure");

    LoadRadioGroup(root(), k(), group);  // nothing stored: design state
    EXPECT_TRUE(a.Checked());
    // The stored name differs in case from the button's name and must still select it.
    RegWriteString(root(), k(), L"RadioButton_Fast-RadioButton_Secure", L"radiobutton_SECURE");
    LoadRadioGroup(root(), k(), group);
    EXPECT_FALSE(a.Checked());
    EXPECT_FALSE(b.Checked());
    EXPECT_TRUE(c.Checked());

    b.SetChecked(true);
    c.SetChecked(false);
    ASSERT_TRUE(SaveRadioGroup(root(), k(), group));
    // Saving stores the name of the checked button, not an index.
    EXPECT_EQ(RegReadString(root(), k(), L"RadioButton_Fast-RadioButton_Secure"), L"RadioButton_Normal");
    b.SetChecked(false);
    // The value is deleted first so that its absence afterwards shows that the save wrote nothing.
    RegDeleteValue(root(), k(), L"RadioButton_Fast-RadioButton_Secure");
    ASSERT_TRUE(SaveRadioGroup(root(), k(), group));  // none checked: nothing written
    EXPECT_FALSE(RegValueExists(root(), k(), L"RadioButton_Fast-RadioButton_Secure"));
}

}  // namespace
