// A module that leaves one semaphore open each time it is loaded, as a DLL
// whose start-up code creates a handle and never closes it: the load-cycle
// test's proof that its probe sees such a leak.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*Module*/, DWORD Reason, LPVOID /*Reserved*/)
{
    if (Reason == DLL_PROCESS_ATTACH) {
        (void)CreateSemaphoreW(nullptr, 0, 1, nullptr);
    }
    return TRUE;
}
