// What the logger shows the person: a queue of notifications, of which only the first is on
// screen, and the texts, pictures and placement of each. The windows only carry out what the
// queue decides on each tick. Pure: no system calls, so it builds and is tested on any platform.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pv::notices {

enum class Kind : int32_t { SetupRecognised = 1, Result = 3, Refused = 4, NoDriver = 99 };

struct HintWindowEntry {
    bool hasWindow = false;
    uint32_t sequence = 0;
    int32_t displayTimeMs = 10000;  // time left on screen
    uint32_t shownAt = 0;           // tick count when the window appeared
    Kind kind = Kind::Result;
    uint32_t fileCount = 0;
    uint64_t totalBytes = 0;
    uint32_t registryCount = 0;
    uint32_t durationMs = 0;
    uint32_t entries = 0;           // protocols created (uninstall entries found)
    std::u16string name;            // setup path (1), display name (3), refused setup (4)
    std::u16string protocolFile;
};

// The message texts the notifications are made of.
struct Texts {
    std::u16string timeLeft;                         // "%1" seconds
    std::u16string refused, noDriver, warningTop;    // kind 4 ("%1" file name), kind 99, their top label
    std::u16string doneTop, nothingTop, nothing;     // kind 3
    std::u16string oneEntry, noDisplayName, moreEntries;
};

// What a notification window shows.
struct Face {
    std::u16string html;
    std::u16string top;
    std::u16string picture;       // the status picture's file in the skin folder
    bool somethingRecorded = false;  // kind 3 with files or values: counts a created protocol
};
// Names (the display name, the refused setup's file name) are put into the HTML escaped.
Face FaceOf(const HintWindowEntry& e, const Texts& t);

// "0 Byte", "10239 Bytes", "10 KB", "12 KB", "10 MB": KB and MB rounded half to even.
std::u16string SizeText(uint64_t bytes);
// The time-left label: whole seconds, at least 1.
std::u16string TimeLeftText(int32_t displayTimeMs, const Texts& t);
// "%1" to "%9" replaced at every occurrence, whatever the case of the text around them.
std::u16string Fill(std::u16string_view text, std::initializer_list<std::u16string_view> values);

// Where the windows go on a screen of the given size.
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
Point LiveWindowPlace(int screenWidth, int windowWidth);
Point NotificationPlace(int screenWidth, int screenHeight, int clientWidth, int clientHeight, bool vistaOrLater);

// One tick of the notification timer (every kTickMs): what the windows are to do.
inline constexpr int32_t kTickMs = 250;
struct TickResult {
    bool showLive = false;         // a setup was recognised: the live window, with entry.name
    bool create = false;           // make the first entry's window, fill it and show it
    bool refreshTimeLeft = false;  // the window's time-left label, from entry.displayTimeMs
    bool close = false;            // close the first entry's window; the entry has left the queue
    bool slideOut = false;         // closing because its time ran out (slides away)
    bool mayEnd = false;           // the closed one was a result or the missing driver
    HintWindowEntry entry;         // the entry the steps are about
};

class NoticeQueue {
public:
    // Appends with the next sequence number and the full display time.
    void Queue(HintWindowEntry e);
    bool Empty() const { return entries_.empty(); }
    size_t Size() const { return entries_.size(); }
    const HintWindowEntry* First() const { return entries_.empty() ? nullptr : &entries_.front(); }
    // closedByUser: the close image of the first entry's window was clicked.
    TickResult Tick(uint32_t now, bool closedByUser);

private:
    std::deque<HintWindowEntry> entries_;
    uint32_t sequence_ = 0;
};

}  // namespace pv::notices
