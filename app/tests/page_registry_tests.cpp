#include <gtest/gtest.h>

#include <set>

#include "app/page_registry.h"
#include "foundation/textutil.h"

namespace {

using namespace pv;

// Every registered page is the class the table names, under the catalogue section the table
// names, so the main window and the page host translate it alike; no class is registered twice.
TEST(PageRegistry, EachEntryMakesItsPageUnderItsSection) {
    std::set<std::wstring> seen;
    for (const PageEntry& e : PageRegistry()) {
        EXPECT_TRUE(seen.insert(e.pageClass).second) << ToUtf8(e.pageClass);
        auto page = CreateRegisteredPage(e.pageClass, nullptr, PageServices{});
        ASSERT_NE(page, nullptr) << ToUtf8(e.pageClass);
        EXPECT_EQ(page->ClassName(), e.pageClass);
        EXPECT_EQ(page->Name, e.translationSection) << ToUtf8(e.pageClass);
        EXPECT_EQ(FindPageEntry(e.pageClass), &e);
    }
    EXPECT_GE(seen.size(), 6u);
    EXPECT_EQ(CreateRegisteredPage(L"TForm_NoSuchPage", nullptr, PageServices{}), nullptr);
    EXPECT_EQ(FindPageEntry(L"tform_fw"), nullptr) << "page classes are compared exactly";
}

}  // namespace
