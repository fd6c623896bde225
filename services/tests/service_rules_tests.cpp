// The Service Manager's rules: states, start types and what a change writes, the unneeded mark
// and the advice, the needed-services list, dependency lists as the registry and the service
// manager give them, and the closure of dependencies. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>

#include "services/service_rules.h"

using namespace pv::services;

TEST(ServiceRules, ListStatesAndStartTypes) {
    struct State {
        uint32_t current;
        int want;
    } states[] = {{1, kStateStopped}, {2, kStateRunning}, {3, kStateStopped}, {4, kStateRunning},
                  {5, kStateOther},   {6, kStateOther},   {7, kStateOther},   {0, kStateOther}};
    for (const State& s : states) EXPECT_EQ(ListStateOf(s.current), s.want) << s.current;

    struct Type {
        std::optional<uint32_t> start, delayed;
        bool vista;
        int want;
    } types[] = {
        {2u, 1u, true, kStartDelayed},       {2u, 1u, false, kStartAutomatic},  // XP knows no delayed start
        {2u, 0u, true, kStartAutomatic},     {2u, std::nullopt, true, kStartAutomatic},
        {2u, 2u, true, kStartAutomatic},     {3u, 1u, true, kStartManual},  // delayed counts only with Start 2
        {4u, std::nullopt, true, kStartDisabled}, {std::nullopt, std::nullopt, true, kStartBoot},
        {1u, std::nullopt, true, kStartSystem},   {7u, std::nullopt, true, -1},  // no start type: "other"
    };
    for (const Type& t : types) {
        SCOPED_TRACE(::testing::Message() << t.start.value_or(77) << "/" << t.delayed.value_or(77) << "/" << t.vista);
        EXPECT_EQ(StartTypeOf(t.start, t.delayed, t.vista), t.want);
    }
}

TEST(ServiceRules, WhatAStartTypeChangeWrites) {
    struct Case {
        int type;
        bool vista;
        bool offered;
        uint32_t start;
        std::optional<uint32_t> delayed;
    } cases[] = {
        {kStartManual, true, true, 3, std::nullopt},  // manual leaves DelayedAutostart alone
        {kStartDisabled, true, true, 4, std::nullopt},
        {kStartAutomatic, true, true, 2, 0u},         // automatic clears a delayed start
        {kStartDelayed, true, true, 2, 1u},
        {kStartAutomatic, false, true, 2, std::nullopt},
        {kStartDelayed, false, false, 0, std::nullopt},
        {kStartBoot, true, false, 0, std::nullopt},
        {kStartSystem, true, false, 0, std::nullopt},
        {5, true, false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.vista);
        const auto v = StartValuesFor(c.type, c.vista);
        ASSERT_EQ(v.has_value(), c.offered);
        if (!v) continue;
        EXPECT_EQ(v->start, c.start);
        EXPECT_EQ(v->delayedAutostart, c.delayed);
        // What is written reads back as the type chosen.
        EXPECT_EQ(StartTypeOf(v->start, v->delayedAutostart, c.vista), c.type);
    }
}

TEST(ServiceRules, UnneededAndTheAdvice) {
    struct Case {
        bool needed;
        int type;
        float average;
        int32_t votes;
        bool unneeded;
        Advice advice;
    } cases[] = {
        {false, kStartAutomatic, 1.5f, 3, true, Advice::BadSwitchOff},
        {false, kStartDelayed, 1.0f, 10, true, Advice::BadSwitchOff},
        {false, kStartManual, 1.5f, 3, false, Advice::BadKeep},  // not started by itself: keep
        {false, kStartDisabled, 1.2f, 5, false, Advice::BadKeep},
        {false, kStartAutomatic, 1.5f, 2, false, Advice::NoRating},  // too few votes
        {false, kStartAutomatic, 1.51f, 9, false, Advice::NoRating},  // in between
        {false, kStartAutomatic, 3.99f, 9, false, Advice::NoRating},
        {false, kStartAutomatic, 4.0f, 9, false, Advice::GoodKeep},
        {false, kStartManual, 4.5f, 9, false, Advice::GoodKeep},
        {false, kStartDelayed, 5.0f, 3, false, Advice::GoodKeep},
        {false, kStartDisabled, 4.5f, 9, false, Advice::GoodSwitchOn},
        {false, -1, 4.5f, 9, false, Advice::GoodSwitchOn},
        {false, kStartAutomatic, 0.0f, 0, false, Advice::NoRating},
        {true, kStartAutomatic, 99.0f, 0, false, Advice::Needed},  // a needed service carries 99
        {true, kStartAutomatic, 1.0f, 9, true, Advice::Needed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.average << " " << c.votes);
        EXPECT_EQ(IsUnneeded(c.type, c.average, c.votes), c.unneeded);
        EXPECT_EQ(AdviceFor(c.needed, c.type, c.average, c.votes), c.advice);
    }
}

TEST(ServiceRules, NeededServicesList) {
    const auto set = ParseNeededServices(u"\xFEFF" u"RpcSs\r\n  eventlog \r\n\r\n; a remark\r\n#another\nDcomLaunch\rPlug Play\n\tlsm");
    // The byte-order mark is the reader's to take; a line that begins with one is not a name of ours.
    EXPECT_EQ(set, (std::set<std::u16string>{u"\xFEFF" u"RPCSS", u"EVENTLOG", u"DCOMLAUNCH", u"PLUG PLAY", u"LSM"}));
    EXPECT_TRUE(ParseNeededServices(u"").empty());
    EXPECT_TRUE(ParseNeededServices(u"\r\n \r\n;x").empty());
}

TEST(ServiceRules, MultiStrings) {
    auto bytes = [](std::u16string_view s) {
        std::string b;
        for (char16_t c : s) b += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        return b;
    };
    struct Case {
        std::u16string units;
        std::vector<std::u16string> want;
    } cases[] = {
        {std::u16string(u"RpcSs\0PV Svc A\0\0", 16), {u"RpcSs", u"PV Svc A"}},
        {std::u16string(u"RpcSs\0+TDI\0\0", 12), {u"RpcSs", u"+TDI"}},
        {std::u16string(u"RpcSs", 5), {u"RpcSs"}},                     // no zero at all
        {std::u16string(u"A\0B", 3), {u"A", u"B"}},                    // no final zero
        {std::u16string(u"A\0\0B\0\0", 6), {u"A"}},                    // after the end: ignored
        {std::u16string(u"\0A\0\0", 4), {}},                           // empty list
        {std::u16string(), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseMultiString(std::u16string_view(c.units)), c.want);
        EXPECT_EQ(ParseMultiString(std::string_view(bytes(c.units))), c.want);
    }
    // An odd last byte is no unit.
    EXPECT_EQ(ParseMultiString(std::string_view("A\0B\0C", 5)), (std::vector<std::u16string>{u"AB"}));
}

TEST(ServiceRules, DependenciesThroughEveryLevelAndDependents) {
    const std::vector<ServiceNode> graph = {
        {u"App Svc", u"The App", {u"pv svc b", u"+NetGroup"}},
        {u"PV Svc B", u"Bee", {u"PV Svc A", u"Tcpip"}},
        {u"PV Svc A", u"", {}},
        {u"LoopX", u"Loop X", {u"LoopY"}},
        {u"LoopY", u"Loop Y", {u"loopx", u"App Svc"}},
        {u"Other", u"alpha other", {u"pv svc a"}},
    };
    struct Case {
        const char16_t* name;
        bool dependents;
        std::vector<std::u16string> want;
    } cases[] = {
        // By display name, the key name where there is none, a group by its name, an unknown
        // service (a driver) by its key name; sorted ignoring case.
        {u"App Svc", false, {u"Bee", u"NetGroup", u"PV Svc A", u"Tcpip"}},
        {u"pv svc b", false, {u"PV Svc A", u"Tcpip"}},
        {u"PV Svc A", false, {}},
        {u"PV Svc A", true, {u"alpha other", u"Bee", u"Loop X", u"Loop Y", u"The App"}},
        {u"PV Svc B", true, {u"Loop X", u"Loop Y", u"The App"}},
        // A loop ends the walk; the service itself is never its own dependency.
        {u"LoopX", false, {u"Bee", u"Loop Y", u"NetGroup", u"PV Svc A", u"Tcpip", u"The App"}},
        {u"LoopX", true, {u"Loop Y"}},
        {u"Nowhere", false, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DependencyNames(graph, cases[i].name, cases[i].dependents), cases[i].want);
    }
}
