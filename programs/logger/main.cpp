// PVFREELog.exe: the installation logger. Today it only sets up its environment and says that
// logging is not available yet; the capture comes with the monitoring module.
#include <windows.h>

#include "foundation/debuglog.h"
#include "foundation/environment.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    pv::DetectEnvironment();
    pv::DebugLine(L"PV Logger: started; installation logging is not available in this build");
    return 0;
}
