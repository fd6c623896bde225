// The Service Manager's decisions on outside data: the states and start types the service
// manager and the registry report, the shipped list of services Windows needs, the dependency
// lists (the registry's REG_MULTI_SZ values and the manager's double-zero lists), the closure of
// dependencies, and the advice shown for a rating. Pure: no system calls.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pv::services {

// The list's state of a service: running (also start pending), stopped (also stop pending), other.
inline constexpr int kStateRunning = 4, kStateStopped = 1, kStateOther = 0;
// The service manager's current state (SERVICE_STOPPED 1 .. SERVICE_PAUSED 7) as the list's state.
int ListStateOf(uint32_t currentState);

// Start types: the registry's `Start` values, and 99 for automatic with delayed start.
inline constexpr int kStartBoot = 0, kStartSystem = 1, kStartAutomatic = 2, kStartManual = 3, kStartDisabled = 4,
                     kStartDelayed = 99;
// The start type of a service key: its `Start` (0 when absent) and, from Windows Vista on, a
// `Start` of 2 with `DelayedAutostart` 1 is delayed.
int StartTypeOf(std::optional<uint32_t> start, std::optional<uint32_t> delayedAutostart, bool vistaOrLater);

// What a change to a start type writes: `Start`, and `DelayedAutostart` where it is written (1 for
// delayed, 0 for automatic, from Vista on; left alone for manual and disabled). nullopt for codes
// the page does not offer (boot, system, or delayed before Vista).
struct StartValues {
    uint32_t start = 0;
    std::optional<uint32_t> delayedAutostart;
};
std::optional<StartValues> StartValuesFor(int startType, bool vistaOrLater);

// A service the community advises to switch off: starts automatically (delayed or not), more
// than 2 votes and an average of at most 1.5.
bool IsUnneeded(int startType, float average, int32_t votes);

// The needed-services list: one key name per line (blanks around it dropped, empty lines and
// lines beginning with ";" or "#" skipped), upper-cased for comparison.
std::set<std::u16string> ParseNeededServices(std::u16string_view text);

// A list of strings each ended by a zero, the list ended by an empty one (REG_MULTI_SZ data, or
// the service manager's dependency list), given as UTF-16LE bytes. An odd last byte, a missing
// final zero and data after the empty string are tolerated; empty strings are never returned.
std::vector<std::u16string> ParseMultiString(std::string_view bytes);
std::vector<std::u16string> ParseMultiString(std::u16string_view units);

// The registry's load-order group entries are written with this prefix in a dependency list.
inline constexpr char16_t kGroupPrefix = u'+';

// The dependency graph the details show: for each service (by key name) what it depends on.
struct ServiceNode {
    std::u16string name;                    // key name
    std::u16string displayName;             // empty: shown by its key name
    std::vector<std::u16string> dependsOn;  // key names, or kGroupPrefix + group name
};
// The names shown for what `name` depends on, collected through every level (each once, by
// display name where known, groups as "group name"), or for `dependents` every service that
// depends on it directly or through others. Sorted ignoring case; loops end the walk. Key names
// compare ignoring case; a dependency that is no node is shown by its key name.
std::vector<std::u16string> DependencyNames(const std::vector<ServiceNode>& graph, std::u16string_view name,
                                            bool dependents);

// The rating text's parts for a selected service.
enum class Advice {
    Needed,        // MESSAGE_SM_BEWERTUNG_NEEDED
    NoRating,      // MESSAGE_SM_BEWERTUNG_NONE_HX15
    BadSwitchOff,  // MESSAGE_SM_BEWERTUNG_BAD + MESSAGE_SM_ADVISE_DEACTIVATE
    BadKeep,       // MESSAGE_SM_BEWERTUNG_BAD + MESSAGE_SM_ADVISE_DONT_CHANGE
    GoodKeep,      // MESSAGE_SM_BEWERTUNG_GOOD + MESSAGE_SM_ADVISE_DONT_CHANGE
    GoodSwitchOn,  // MESSAGE_SM_BEWERTUNG_GOOD + MESSAGE_SM_ADVISE_ACTIVATE
};
Advice AdviceFor(bool needed, int startType, float average, int32_t votes);

}  // namespace pv::services
