// The message channels over real named pipes: answers, time-outs that keep windows alive, the
// handler pool and queue bounds, and who may send.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/environment.h"
#include "foundation/handles.h"
#include "foundation/message_channel.h"
#include "foundation/registry.h"
#include "foundation/suite_channels.h"
#include "foundation/textutil.h"

using namespace pv;
using namespace pv::ipc;

namespace {

// Makes a name unique per process and per call. The static atomic counter keeps names from
// repeating across threads, and the process id keeps parallel test processes apart, e.g.
// "PVTest_pool_1234_3".
std::wstring UniqueChannel(const wchar_t* what) {
    static std::atomic<int> n{0};
    return L"PVTest_" + std::wstring(what) + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(++n);
}

// Admits only this process's user, in two places: policy is checked by the server for each caller,
// and sddl sets the pipe's own access rules. Integrity is required only where the system has
// integrity levels.
ChannelOptions OwnOptions() {
    ChannelOptions o;
    o.policy.allowedSids = {ToU16(ProcessUserSid())};
    o.policy.requireIntegrity = SystemHasIntegrityLevels();
    o.sddl = ChannelSddl({ProcessUserSid()}, {}, false);
    return o;
}

long long Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A channel that answers 992 with 1 and records every other message.
struct Recorder {
    // Handlers run on pool threads, so seen is only appended under the lock.
    std::mutex lock;
    std::vector<Message> seen;
    ChannelHandler Handler() {
        // The lambda captures this, so the Recorder must outlive every channel that uses it; each
        // test declares it before its channels. Messages other than AskOnOff leave answer
        // untouched, and every message, the answered one too, is recorded.
        return [this](const uint8_t* data, size_t size, Bytes& answer) {
            const Message m = DecodeMessage(data, size);
            if (m.kind == MessageKind::AskOnOff) answer = EncodeOnOffAnswer(1);
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(m);
        };
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
};

bool RunningUnderWine() {
    // wine_get_version is an export of Wine's ntdll and is absent from the system's own.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    // Polls every 10 ms, then checks once more after the last sleep, so a condition that comes
    // true at the deadline still counts. With ms = 2000 that is up to 200 polls plus the final
    // one.
    for (DWORD waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        ::Sleep(10);
    }
    return done();
}

TEST(MessageChannel, AnswersAndMessagesTravelWhole) {
    Recorder r;
    TMessageChannel ch;
    const std::wstring name = UniqueChannel(L"roundtrip");
    DWORD error = 0;
    ASSERT_TRUE(ch.Create(name, r.Handler(), OwnOptions(), &error)) << error;

    Bytes answer;
    // The last argument chooses whether the sender pumps its thread's messages while it waits, as
    // the time-out test below shows.
    ASSERT_TRUE(SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, true));
    EXPECT_EQ(DecodeOnOffAnswer(answer.data(), answer.size()), 1);

    // A 300-character path beyond the ANSI code page arrives as it was sent.
    const std::u16string path = u"C:\\\u65e5\u672c\\" + std::u16string(300, u'p') + u"\\s\u00e9tup.exe";
    // A null answer buffer sends without waiting for an answer.
    ASSERT_TRUE(SendChannelMessage(name, EncodeAddSetup(path), nullptr, 0, 1000, false));
    // An unknown code is delivered to the handler, which answers nothing.
    answer.assign(3, 7);
    EXPECT_TRUE(SendChannelMessage(name, EncodeCodeOnly(4711), &answer, 4, 1000, false));
    EXPECT_TRUE(answer.empty());
    // Three messages in order: the ask, the added setup and the unknown code.
    ASSERT_TRUE(WaitFor([&] { return r.Count() == 3; }, 2000));
    EXPECT_EQ(r.seen[1].kind, MessageKind::AddSetup);
    EXPECT_EQ(r.seen[1].path, path);
    EXPECT_EQ(r.seen[2].kind, MessageKind::Unknown);

    // The name belongs to the first server; a second is refused.
    TMessageChannel second;
    // A second Create on a name that is already served must fail, and error receives why.
    EXPECT_FALSE(second.Create(name, r.Handler(), OwnOptions(), &error));
    // Gone with its server at once: a send then fails at once.
    auto t = std::chrono::steady_clock::now();
    // The 200 ms bound for the send after Destroy is well under its 1000 ms time-out, so the
    // failure must come from the vanished pipe, not from waiting.
    ch.Destroy();
    std::printf("destroyed in %lld ms\n", Ms(t));
    EXPECT_LT(Ms(t), 500);
    t = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, true));
    EXPECT_LT(Ms(t), 200);
    // And the name is free again.
    EXPECT_TRUE(second.Create(name, r.Handler(), OwnOptions(), &error)) << error;
}

// A window on the sending thread, and a second thread that measures how long the window takes
// to answer while the sender waits.
class ResponsiveProbe {
public:
    // The window belongs to the constructing thread, so it answers only while that thread pumps.
    // The probe thread sends WM_NULL about every 20 ms, with a 5 s cap, and keeps the longest
    // round trip in worst_.
    ResponsiveProbe() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PVTestProbeWindow";
        ::RegisterClassW(&wc);
        window_.reset(::CreateWindowExW(0, wc.lpszClassName, L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                        wc.hInstance, nullptr));
        // Started after window_ is set, since the thread uses it at once.
        thread_ = std::thread([this] {
            while (!stop_) {
                const auto t = std::chrono::steady_clock::now();
                DWORD_PTR result = 0;
                ::SendMessageTimeoutW(window_.get(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
                worst_ = std::max<long long>(worst_, Ms(t));
                ::Sleep(20);
            }
            done_ = true;
        });
    }
    ~ResponsiveProbe() { Stop(); }
    // Sets stop_, then pumps this thread's messages until done_ so a pending WM_NULL is answered
    // instead of running to its 5 s cap, then joins. A second call, as from the destructor, finds
    // the thread joined and only returns worst_.
    long long Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            // The last probe may wait for this thread's messages.
            while (!done_) {
                MSG msg;
                while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
                ::Sleep(5);
            }
            thread_.join();
        }
        return worst_;
    }

private:
    // Declared before thread_, so the window exists before the thread starts.
    UniqueWindow window_;
    std::atomic<bool> stop_{false}, done_{false};
    std::atomic<long long> worst_{0};
    std::thread thread_;
};

TEST(MessageChannel, AnUnansweredQuestionEndsAfterItsTimeOutWhileTheWindowStaysAlive) {
    UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    TMessageChannel ch;
    const std::wstring name = UniqueChannel(L"slow");
    // The handler holds each question for up to 5 s, far longer than the 1000 ms time-out, so
    // every send here ends by its time-out.
    ASSERT_TRUE(ch.Create(
        name,
        [&](const uint8_t*, size_t, Bytes& answer) {
            ::WaitForSingleObject(release.get(), 5000);
            answer = EncodeOnOffAnswer(1);
        },
        OwnOptions()));

    // Runs once with pumping and once without, each with a fresh probe. Sleep(100) lets the probe
    // take a few measurements before the send starts.
    for (bool pump : {true, false}) {
        ResponsiveProbe probe;
        ::Sleep(100);
        const auto t = std::chrono::steady_clock::now();
        Bytes answer;
        EXPECT_FALSE(SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, pump));
        const long long took = Ms(t);
        const long long worst = probe.Stop();
        std::printf("pump=%d: time-out after %lld ms, window answered within %lld ms at worst\n", pump, took, worst);
        // The time-out of 1000 ms must show as 950 to 1500 ms. Without pumping the probe's WM_NULL
        // waits out most of that second, hence at least 700 ms.
        EXPECT_GE(took, 950);
        EXPECT_LT(took, 1500);
        if (pump) EXPECT_LT(worst, 250) << "the window must answer while the sender waits";
        else EXPECT_GE(worst, 700) << "without pumping the window is stuck (the probe can tell)";
    }
    ::SetEvent(release.get());
}

TEST(MessageChannel, NoServerMeansOffAtOnce) {
    const auto t = std::chrono::steady_clock::now();
    Bytes answer;
    // No pipe has this name, so the failure must come before the 1000 ms time-out.
    EXPECT_FALSE(SendChannelMessage(UniqueChannel(L"nobody"), EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4,
                                    1000, true));
    EXPECT_LT(Ms(t), 1000);
}

TEST(MessageChannel, HandlersRunOnABoundedPool) {
    std::atomic<int> handled{0};
    TMessageChannel ch;
    const std::wstring name = UniqueChannel(L"pool");
    // Each handler takes 150 ms. Forty in a row would take 6 s, still inside each sender's 15000
    // ms, so every sender must be answered. The peak must lie between 2 and 16.
    ASSERT_TRUE(ch.Create(
        name,
        [&](const uint8_t*, size_t, Bytes& answer) {
            ::Sleep(150);
            ++handled;
            answer = EncodeOnOffAnswer(1);
        },
        OwnOptions()));
    constexpr int kSenders = 40;
    std::atomic<int> answered{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&] {
            Bytes answer;
            if (SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 15000, false) &&
                DecodeOnOffAnswer(answer.data(), answer.size()) == 1)
                ++answered;
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(answered.load(), kSenders);
    EXPECT_EQ(handled.load(), kSenders);
    std::printf("at most %zu handlers at once\n", ch.PeakHandlers());
    EXPECT_LE(ch.PeakHandlers(), 16u);
    EXPECT_GT(ch.PeakHandlers(), 1u) << "handlers run side by side";
}

// One handler thread and a queue of two. Sender 0 starts 200 ms before the others so its message
// is the one held. Senders 1 and 2 fill the queue, and 3 to 5 are refused.
TEST(MessageChannel, AFullQueueTurnsCallersAway) {
    UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> handled{0};
    ChannelOptions o = OwnOptions();
    o.maxThreads = 1;
    o.maxQueue = 2;
    TMessageChannel ch;
    const std::wstring name = UniqueChannel(L"queue");
    ASSERT_TRUE(ch.Create(
        name,
        [&](const uint8_t*, size_t, Bytes&) {
            ::WaitForSingleObject(release.get(), 10000);
            ++handled;
        },
        o));
    // One is handled (and held), two wait, the rest find the queue full and learn it at once.
    std::atomic<int> taken{0}, turnedAway{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 6; ++i) {
        senders.emplace_back([&] {
            const auto t = std::chrono::steady_clock::now();
            // A failure under 1000 ms counts as turned away; a send that ran into its 8000 ms
            // time-out would not.
            if (SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE), nullptr, 0, 8000, false))
                ++taken;
            else if (Ms(t) < 1000)
                ++turnedAway;
        });
        ::Sleep(i == 0 ? 200 : 50);
    }
    // Refused() counts the callers the channel turned away; all three must be counted before the
    // handler is released.
    EXPECT_TRUE(WaitFor([&] { return ch.Refused() == 3; }, 2000)) << ch.Refused();
    EXPECT_TRUE(WaitFor([&] { return turnedAway == 3; }, 2000)) << turnedAway;
    ::SetEvent(release.get());
    for (auto& s : senders) s.join();
    EXPECT_EQ(taken.load(), 3) << "the held and the waiting ones are taken once the handler is free";
    EXPECT_EQ(handled.load(), 3);
    EXPECT_EQ(ch.PeakHandlers(), 1u);
}

TEST(MessageChannel, OnlyAdmittedCallersReachTheHandler) {
    // The system names this test as the caller; the channel admits it only when its account is listed.
    ClientIdentity seen;
    Recorder r;
    {
        ChannelOptions o = OwnOptions();
        // Wraps the real identification to keep what it found. seen is written on the server's
        // thread and read after the send has returned.
        o.identify = [&](HANDLE pipe, ClientIdentity& who) {
            const bool ok = IdentifyPipeClient(pipe, who);
            seen = who;
            return ok;
        };
        TMessageChannel ch;
        const std::wstring name = UniqueChannel(L"identity");
        ASSERT_TRUE(ch.Create(name, r.Handler(), o));
        Bytes answer;
        EXPECT_TRUE(SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, false));
        EXPECT_EQ(DecodeOnOffAnswer(answer.data(), answer.size()), 1);
        EXPECT_TRUE(seen.known);
        EXPECT_EQ(FromU16(seen.userSid), ProcessUserSid());
        std::printf("caller identified as %ls, integrity %s 0x%X, administrator %d\n", FromU16(seen.userSid).c_str(),
                    seen.integrityKnown ? "known" : "unknown", seen.integrity, seen.administrator);
    }
    // A channel of another account refuses the same caller: the answer never comes.
    const size_t before = r.Count();
    {
        ChannelOptions o = OwnOptions();
        // The only admitted account is another one, so this caller is refused and the send fails.
        o.policy.allowedSids = {u"S-1-5-21-1-2-3-4242"};
        TMessageChannel ch;
        const std::wstring name = UniqueChannel(L"otheraccount");
        ASSERT_TRUE(ch.Create(name, r.Handler(), o));
        Bytes answer;
        EXPECT_FALSE(SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, false));
        EXPECT_TRUE(WaitFor([&] { return ch.Refused() == 1; }, 1000));
    }
    // Callers the system reports as another account, or below medium integrity.
    struct Case {
        const char* what;
        ClientIdentity who;
    } cases[] = {
        {"another account", {true, u"S-1-5-21-1-2-3-4242", false, true, 0x2000}},
        {"this account at low integrity", {true, ToU16(ProcessUserSid()), false, true, 0x1000}},
        {"nobody known", {}},
    };
    // Each case gets a fresh channel, so its Refused() starts at zero. The injected identification
    // succeeds only when the identity is known, so "nobody known" fails at identification itself.
    // 0x2000 and 0x1000 are the medium and low mandatory levels.
    for (const auto& c : cases) {
        ChannelOptions o = OwnOptions();
        o.policy.requireIntegrity = true;
        o.identify = [&](HANDLE, ClientIdentity& who) {
            who = c.who;
            return c.who.known;
        };
        TMessageChannel ch;
        const std::wstring name = UniqueChannel(L"injected");
        ASSERT_TRUE(ch.Create(name, r.Handler(), o));
        Bytes answer;
        EXPECT_FALSE(SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, false))
            << c.what;
        EXPECT_TRUE(WaitFor([&] { return ch.Refused() == 1; }, 1000)) << c.what;
    }
    // Every refusal in this test came before the handler, so the count taken before them is
    // unchanged.
    EXPECT_EQ(r.Count(), before) << "no refused message reached the handler";
}

TEST(MessageChannel, ThePipeCarriesItsAccessRules) {
    TMessageChannel ch;
    Recorder r;
    const std::wstring name = UniqueChannel(L"rules");
    const std::wstring other = L"S-1-5-21-1-2-3-4243";
    ChannelOptions o = OwnOptions();
    o.sddl = ChannelSddl({ProcessUserSid()}, {other}, true);
    std::printf("rules: %ls\n", o.sddl.c_str());
    ASSERT_TRUE(ch.Create(name, r.Handler(), o));
    // READ_CONTROL is enough to read the pipe's security information without sending anything.
    UniqueFile pipe(::CreateFileW(PipePath(name).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(pipe) << ::GetLastError();
    PSECURITY_DESCRIPTOR sd = nullptr;
    // GetSecurityInfo allocates the descriptor with LocalAlloc, so UniqueLocal frees it; the same
    // holds for the string below.
    const DWORD got = ::GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, &sd);
    ASSERT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS));
    UniqueLocal owner(sd);
    LPWSTR text = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &text, nullptr));
    UniqueLocal textOwner(text);
    const std::wstring rules = text;
    std::printf("the pipe says: %ls\n", rules.c_str());
    EXPECT_NE(rules.find(ProcessUserSid()), std::wstring::npos);
    EXPECT_NE(rules.find(other), std::wstring::npos);
    // BA is the builtin administrators group and WD is everyone. ML;;NW;;;ME is a medium mandatory
    // label with no-write-up.
    EXPECT_NE(rules.find(L";;;BA)"), std::wstring::npos);
    EXPECT_EQ(rules.find(L";;;WD)"), std::wstring::npos) << "not everyone";
    // Wine 8 keeps no mandatory label on a pipe (measured): there the label cannot be shown.
    if (RunningUnderWine()) std::printf("label on the pipe: %s\n", rules.find(L"ML;;NW;;;ME") != std::wstring::npos ? "yes" : "no (Wine)");
    else EXPECT_NE(rules.find(L"ML;;NW;;;ME"), std::wstring::npos) << "the medium label";
}

TEST(SuiteChannels, GuardAutostart) {
    const std::wstring folder = L"C:\\Program Files\\Korvath Purvane FREE";
    // The command quotes the folder joined with the executable's name and appends -TRAY. A
    // trailing backslash on the folder gives the same command.
    EXPECT_EQ(GuardAutostartCommand(folder), L"\"C:\\Program Files\\Korvath Purvane FREE\\PV9Guard.exe\" -TRAY");
    EXPECT_EQ(GuardAutostartCommand(folder + L"\\"), GuardAutostartCommand(folder));
    // DetectEnvironment runs first because the registry view scopes below choose their view from
    // Is64BitWindows.
    DetectEnvironment();
    // A value that says "disabled" is dropped on register.
    {
        RegistryViewScope view(Is64BitWindows);
        // A 12-byte binary value beginning with 3 stands for "disabled". Registering must delete
        // it, and it is written again below so that removing must delete it too.
        const BYTE disabled[12] = {3};
        ASSERT_TRUE(RegWriteValue(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue, disabled, 12, REG_BINARY));
    }
    ASSERT_TRUE(RegisterGuardAutostart(folder));
    EXPECT_TRUE(GuardAutostartRegistered());
    {
        RegistryViewScope view(Is64BitWindows);
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kRunKey, kGuardRunValue), GuardAutostartCommand(folder));
        EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue));
        const BYTE disabled[12] = {3};
        ASSERT_TRUE(RegWriteValue(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue, disabled, 12, REG_BINARY));
    }
    EXPECT_TRUE(RemoveGuardAutostart());
    EXPECT_FALSE(GuardAutostartRegistered());
    RegistryViewScope view(Is64BitWindows);
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue));
    // The second removal finds nothing and still returns true.
    EXPECT_TRUE(RemoveGuardAutostart()) << "nothing left to remove is no failure";
}

}  // namespace

namespace {

// A caller whose thread runs with a low-integrity copy of this process's token. Where the system
// lets the test make such a token, the channel must refuse it: the pipe's label keeps it from
// opening the pipe for writing, or the server's own check refuses its message.
TEST(MessageChannel, ALowIntegrityCallerIsRefused) {
    // Duplicates this process's token as an impersonation token and tries to set its integrity to
    // S-1-16-4096, the low mandatory level. The size passed covers the label structure plus the
    // SID it points to.
    UniqueHandle process, low;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process.put()));
    ASSERT_TRUE(::DuplicateTokenEx(process.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation,
                                   low.put()));
    PSID lowSid = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-16-4096", &lowSid));
    UniqueLocal sidOwner(lowSid);
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    label.Label.Sid = lowSid;
    const BOOL lowered = ::SetTokenInformation(low.get(), TokenIntegrityLevel, &label,
                                               sizeof label + ::GetLengthSid(lowSid));
    std::printf("low-integrity token: %s (error %lu)\n", lowered ? "made" : "refused by the system",
                lowered ? 0ul : ::GetLastError());

    Recorder r;
    ChannelOptions o = OwnOptions();
    o.policy.requireIntegrity = true;
    ClientIdentity seen;
    o.identify = [&](HANDLE pipe, ClientIdentity& who) {
        const bool ok = IdentifyPipeClient(pipe, who);
        seen = who;
        return ok;
    };
    TMessageChannel ch;
    const std::wstring name = UniqueChannel(L"lowintegrity");
    ASSERT_TRUE(ch.Create(name, r.Handler(), o));
    bool sent = false;
    DWORD openError = 0;
    // The caller thread impersonates the low token; if SetThreadToken fails it returns at once and
    // sent stays false. The last error is read right after the send, before RevertToSelf can
    // change it. sent and openError are read only after join.
    std::thread caller([&] {
        if (!::SetThreadToken(nullptr, low.get())) return;
        Bytes answer;
        sent = SendChannelMessage(name, EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4, 1000, false);
        openError = ::GetLastError();
        ::RevertToSelf();
    });
    caller.join();
    std::printf("low-integrity caller: sent=%d (last error %lu), server saw integrity %s 0x%X\n", sent, openError,
                seen.integrityKnown ? "known" : "unknown", seen.integrity);
    // Three outcomes: no low token could be made; the server saw the caller at medium or higher,
    // so the token was not passed on; or the caller reached it as low, and then the send must fail
    // with no message handled.
    if (!lowered) {
        std::printf("this system makes no low-integrity token; nothing more to show here\n");
        return;
    }
    if (seen.integrityKnown && seen.integrity >= 0x2000) {
        // The system made the token but does not hand it on through the pipe (Wine 8): the
        // server never sees a low caller, so its refusal cannot be shown here (the injected
        // identities of OnlyAdmittedCallersReachTheHandler stand in for it).
        std::printf("the caller reached the server as integrity 0x%X: the system does not pass the thread token on\n",
                    seen.integrity);
        return;
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(r.Count(), 0u);
}

}  // namespace
