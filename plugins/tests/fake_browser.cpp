// A stand-in for a running browser in the plug-in tests: a process of the browser's file name
// that does nothing for a minute (or until it is ended).
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ::Sleep(60000);
    return 0;
}
