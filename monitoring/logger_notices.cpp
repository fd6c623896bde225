/*
 * Turns the logger's notification entries into window text and decides, tick by tick, what the one
 * notification on screen does. Small helpers write decimal numbers, round sizes half to even,
 * escape names and replace "%n" placeholders. FaceOf picks the text, top label and picture from
 * the entry's kind. NoticeQueue keeps entries in arrival order. It passes a recognised setup
 * straight to the live window. It counts the front entry's display time down by kTickMs on each
 * tick until the time runs out or the user closes it.
 */
#include "monitoring/logger_notices.h"

#include <algorithm>

namespace pv::notices {

namespace {

// Prepends one digit per pass, least significant first; the do-while makes 0 come out as "0"
// rather than an empty string.
std::u16string Decimal(uint64_t n) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return digits;
}

// n / d rounded to the nearest integer, halves to the even one.
uint64_t RoundHalfEven(uint64_t n, uint64_t d) {
    const uint64_t q = n / d, r = n % d;
    // Worked example with d = 1024: 10752 gives q 10, r 512, an exact half with even q, so 10;
    // 11776 gives q 11, r 512, odd q, so 12.
    if (r * 2 > d || (r * 2 == d && (q & 1))) return q + 1;
    return q;
}

// Names from the registry and from other programs go into the HTML text as plain text.
std::u16string Escaped(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::u16string FileNameOf(std::u16string_view path) {
    // Both kinds of separator count, so "a/b\\c.exe" and "a\\b/c.exe" both give "c.exe".
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::u16string Fill(std::u16string_view text, std::initializer_list<std::u16string_view> values) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only "%1" to "%9" are placeholders; "%0", "%%" and a placeholder with no matching value
        // are copied as they are. Inserted values are appended to out and not scanned again, so a
        // "%2" inside a value stays literal.
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const size_t index = static_cast<size_t>(text[i + 1] - u'1');
            if (index < values.size()) {
                out += *(values.begin() + index);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::u16string SizeText(uint64_t bytes) {
    // At 10239 bytes the result is still "10239 Bytes" and 10240 becomes "10 KB"; just under 10
    // MB, 10485759 rounds to "10240 KB".
    if (bytes == 0) return u"0 Byte";
    if (bytes < 10240) return Decimal(bytes) + u" Bytes";
    if (bytes < 10485760) return Decimal(RoundHalfEven(bytes, 1024)) + u" KB";
    return Decimal(RoundHalfEven(bytes, 1048576)) + u" MB";
}

std::u16string TimeLeftText(int32_t displayTimeMs, const Texts& t) {
    // Integer division truncates, so 9750 ms shows 9; anything under 1000 ms, including zero or
    // negative, shows 1.
    return Fill(t.timeLeft, {Decimal(static_cast<uint64_t>(std::max(1, displayTimeMs / 1000)))});
}

Face FaceOf(const HintWindowEntry& e, const Texts& t) {
    Face f;
    switch (e.kind) {
        case Kind::Refused:
            f.html = Fill(t.refused, {Escaped(FileNameOf(e.name))});
            f.top = t.warningTop;
            f.picture = u"monitoring_fail.gif";
            break;
        case Kind::NoDriver:
            f.html = t.noDriver;
            f.top = t.warningTop;
            f.picture = u"monitoring_fail.gif";
            break;
        default: {
            // Every kind other than Refused and NoDriver lands here, and only here can
            // somethingRecorded become true.
            f.somethingRecorded = e.fileCount > 0 || e.registryCount > 0;
            if (!f.somethingRecorded) {
                f.html = t.nothing;
                f.top = t.nothingTop;
                f.picture = u"monitoring_fail.gif";
                break;
            }
            const std::u16string seconds = Decimal(e.durationMs / 1000), files = Decimal(e.fileCount),
                                 size = SizeText(e.totalBytes), values = Decimal(e.registryCount);
            // The placeholder order is the same in all three texts: %1 entry count or name (empty
            // for noDisplayName), %2 whole seconds, %3 files, %4 size, %5 registry values.
            if (e.entries > 1) f.html = Fill(t.moreEntries, {Decimal(e.entries), seconds, files, size, values});
            else if (e.name.empty()) f.html = Fill(t.noDisplayName, {u"", seconds, files, size, values});
            else f.html = Fill(t.oneEntry, {Escaped(e.name), seconds, files, size, values});
            f.top = t.doneTop;
            f.picture = u"monitoring_success.gif";
        }
    }
    return f;
}

Point LiveWindowPlace(int screenWidth, int windowWidth) {
    // Screens at least 1024 wide get the window centred horizontally; narrower ones get it at the
    // left edge. Both keep it 8 pixels from the top.
    if (screenWidth >= 1024) return {(screenWidth - windowWidth) / 2, 8};
    return {0, 8};
}

Point NotificationPlace(int screenWidth, int screenHeight, int clientWidth, int clientHeight, bool vistaOrLater) {
    // Puts the client area flush against the right edge, lifted 40 or 30 pixels above the bottom
    // edge depending on vistaOrLater.
    return {screenWidth - clientWidth, screenHeight - clientHeight - (vistaOrLater ? 40 : 30)};
}

void NoticeQueue::Queue(HintWindowEntry e) {
    // Resets the window state so the next Tick treats the entry as new and creates its window.
    e.hasWindow = false;
    e.sequence = ++sequence_;
    e.displayTimeMs = 10000;
    e.shownAt = 0;
    entries_.push_back(std::move(e));
}

TickResult NoticeQueue::Tick(uint32_t now, bool closedByUser) {
    TickResult r;
    if (entries_.empty()) return r;
    HintWindowEntry& first = entries_.front();
    // A recognised setup never gets a notification window: it leaves the queue in the same tick
    // and is returned with showLive.
    if (first.kind == Kind::SetupRecognised) {
        r.showLive = true;
        r.entry = std::move(first);
        entries_.pop_front();
        return r;
    }
    if (!first.hasWindow) {
        first.hasWindow = true;
        first.shownAt = now;
        r.create = true;
        closedByUser = false;  // a window just made cannot have been closed yet
    }
    // Moves the front entry into the result and pops it, so first must not be touched after a
    // call. mayEnd is true only for Result and NoDriver.
    auto finish = [&](bool slideOut) {
        r.close = true;
        r.slideOut = slideOut;
        r.mayEnd = first.kind == Kind::Result || first.kind == Kind::NoDriver;
        r.entry = std::move(first);
        entries_.pop_front();
        return r;
    };
    if (closedByUser) return finish(false);
    // A new 10000 ms entry is created on the first call and left with 9750; the 40th call brings
    // it to 0 and it slides out. The creating tick still reports the full 10000.
    const int32_t shown = first.displayTimeMs;  // what a window made now shows
    first.displayTimeMs -= kTickMs;
    if (first.displayTimeMs <= 0) return finish(true);
    // The unsigned subtraction stays correct when the tick count wraps. The label is refreshed
    // only from one second after the window appeared.
    if (!r.create && now - first.shownAt >= 1000) r.refreshTimeLeft = true;
    // A copy: the entry stays at the front of the queue for the next tick.
    r.entry = first;
    if (r.create) r.entry.displayTimeMs = shown;
    return r;
}

}  // namespace pv::notices
