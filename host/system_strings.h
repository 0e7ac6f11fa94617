// The two system string functions the module uses: lstrcpyA (the probe's
// compression text) and lstrlenA (the save's MacBinary name). On Windows they
// come from the system; elsewhere this layer stands in for them.
#ifndef HOST_SYSTEM_STRINGS_H
#define HOST_SYSTEM_STRINGS_H

#ifdef _WIN32

extern "C" {
__declspec(dllimport) char* __stdcall lstrcpyA(char* Destination, const char* Source);
__declspec(dllimport) int __stdcall lstrlenA(const char* Text);
}

#else

#include <cstring>

inline char* lstrcpyA(char* destination, const char* source) noexcept
{
    return std::strcpy(destination, source);
}

inline int lstrlenA(const char* text) noexcept
{
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

#endif

#endif // HOST_SYSTEM_STRINGS_H
