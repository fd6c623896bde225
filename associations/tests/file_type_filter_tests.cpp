// Which records the page's filter box and search field show, as a table over a few records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "associations/file_associator.h"
#include "associations/ui/file_associator_page.h"

using namespace pv;

TEST(FileTypeFilter, FilterBoxAndSearch) {
    TTreeData_FA jpg;
    jpg.Display_Endung = L"jpg";
    jpg.Key_Endung = L".jpg";
    jpg.Display_Format = L"JPEG-Bild";
    jpg.Command = jpg.Orginal_Command = L"\"C:\\Viewer\\view.exe\" \"%1\"";
    TTreeData_FA mp3 = jpg;
    mp3.Display_Endung = L"MP3";
    mp3.Key_Endung = L".MP3";
    mp3.Display_Format = L"Audio";
    mp3.defekt = true;
    TTreeData_FA doc = jpg;
    doc.Display_Endung = L"doc";
    doc.Key_Endung = L".doc";
    doc.Display_Format = L"Dokument";
    doc.Command = L"C:\\Office\\word.exe %1";  // edited: differs from what was read
    TTreeData_FA gone = doc;
    gone.Display_Endung = L"old";
    gone.Command = gone.Orginal_Command;
    gone.RemoveThis = true;

    // The Options' lists: pictures, video, audio, documents, the user's own (empty: everything).
    const std::vector<std::wstring> lists = {L"bmp, JPG ,png", L"avi,mpg", L".mp3,wav", L"doc,pdf", L"  "};
    struct Case {
        int filter;
        std::wstring search;
        bool jpg, mp3, doc, gone;
    } cases[] = {
        {0, L"", true, true, true, true},
        {1, L"", true, false, false, false},
        {2, L"", false, false, false, false},
        {3, L"", false, true, false, false},  // ".mp3" in the list and "MP3" as registered
        {4, L"", false, false, true, false},
        {5, L"", true, true, true, true},     // an empty list of the user's shows everything
        {6, L"", false, true, false, false},  // broken
        {7, L"", false, false, true, true},   // changed, or to be removed
        {0, L"VIEW.EXE", true, true, false, true},
        {0, L"audio", false, true, false, false},
        {0, L"mp", false, true, false, false},
        {7, L"word", false, false, true, false},
        {0, L"nothing like it", false, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.filter) + " '" + std::string(c.search.begin(), c.search.end()) + "'";
        EXPECT_EQ(FileTypeVisible(jpg, c.filter, lists, c.search), c.jpg) << what;
        EXPECT_EQ(FileTypeVisible(mp3, c.filter, lists, c.search), c.mp3) << what;
        EXPECT_EQ(FileTypeVisible(doc, c.filter, lists, c.search), c.doc) << what;
        EXPECT_EQ(FileTypeVisible(gone, c.filter, lists, c.search), c.gone) << what;
    }
}
