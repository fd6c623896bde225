// What the page's filter box and search field keep in view, and what counts as unneeded, over
// records as the engine fills them.
#include <gtest/gtest.h>

#include "services/service_rules.h"
#include "foundation/textutil.h"
#include "services/ui/service_page.h"

using namespace pv;

// Five records, filled as the engine fills them, go through ServiceVisible with each filter index
// and several search texts; the cases show that a search narrows a filter and never widens it.
TEST(ServiceFilter, EachIndexAndTheSearchText) {
    TServicePlaces places;
    places.programFolder = L"C:\\nowhere";
    const TServiceManager engine(places);
    auto make = [](const wchar_t* name, int status, int type, float average, int32_t votes, bool needed,
                   const wchar_t* description = L"") {
        TTreeData_Dienst d;
        d.RegName = d.Name = name;
        d.Beschreibung = description;
        d.Status = status;
        d.Autostart = type;
        // A needed record gets the average 99 whatever is passed, as the engine gives needed
        // services, and the cases expect filters 3 to 5 to hide it.
        d.Community_average = needed ? 99.0f : average;
        d.Community_count = votes;
        d.Untouchable = needed;
        return d;
    };
    using namespace services;
    // The description is searched too, ignoring case, so "PRINTS" finds "Prints files".
    const TTreeData_Dienst running = make(L"Spooler", kStateRunning, kStartAutomatic, 4.5f, 10, false, L"Prints files");
    const TTreeData_Dienst needed = make(L"RpcSs", kStateRunning, kStartAutomatic, 0, 0, true);
    // Delayed start, 3 votes and an average of 1.2 meet IsUnneeded (more than 2 votes, average at
    // most 1.5), so filter 5 shows it although it is stopped.
    const TTreeData_Dienst useless = make(L"Updater Svc", kStateStopped, kStartDelayed, 1.2f, 3, false);
    // This record fails IsUnneeded twice: 2 votes is not more than 2, and a manual start is not
    // automatic.
    const TTreeData_Dienst fewVotes = make(L"Fax", kStateStopped, kStartManual, 1.0f, 2, false);
    const TTreeData_Dienst paused = make(L"Paused One", kStateOther, kStartManual, 0, 0, false);
    struct Case {
        const TTreeData_Dienst* d;
        int filter;
        const wchar_t* search;
        bool shown;
    } cases[] = {
        {&running, 0, L"", true},     {&running, 1, L"", true},       {&running, 2, L"", false},
        {&running, 3, L"", true},     {&running, 4, L"", false},      {&running, 5, L"", false},
        {&needed, 1, L"", true},      {&needed, 2, L"", true},        {&needed, 3, L"", false},
        {&needed, 4, L"", false},     {&needed, 5, L"", false},  // needed: never rated, never unneeded
        {&useless, 1, L"", false},    {&useless, 3, L"", true},       {&useless, 5, L"", true},
        {&fewVotes, 3, L"", false},   {&fewVotes, 4, L"", true},      {&fewVotes, 5, L"", false},
        {&paused, 1, L"", false},     {&paused, 4, L"", true},
        {&running, 0, L"spool", true}, {&running, 0, L"PRINTS", true}, {&running, 0, L"fax", false},
        {&running, 3, L"print", true}, {&running, 2, L"print", false}, {&useless, 0, L"SVC", true},
    };
    for (const Case& c : cases) {
        // Each case carries its name, filter and search into any failure message, so the failing
        // row of the table can be found.
        SCOPED_TRACE(::testing::Message() << pv::ToUtf8(c.d->Name) << " filter " << c.filter << " search " << pv::ToUtf8(c.search));
        EXPECT_EQ(ServiceVisible(engine, *c.d, c.filter, c.search), c.shown);
    }
}
