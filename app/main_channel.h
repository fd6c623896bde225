// The main program's channel "PV6_MainExeChannel": the guard reports its state (993) and the
// logger a new installation (994). The handler runs on the channel's threads and hands what it
// does to the main thread.
#pragma once
#include <memory>

#include "foundation/message_channel.h"

namespace pv {

class TForm_HX7;

class TMainExeChannel {
public:
    explicit TMainExeChannel(TForm_HX7& window) : window_(window) {}
    ~TMainExeChannel();
    // False when another main program has the channel; this one then hears nothing.
    bool Create();
    void Destroy();

private:
    TForm_HX7& window_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ipc::TMessageChannel channel_;
};

// What the handler does on the main thread.
void GuardReportedOnOff(TForm_HX7& window);
void NewInstallationReported(TForm_HX7& window);

}  // namespace pv
