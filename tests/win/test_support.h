// Helpers shared by the Windows-side in-process tests.
#ifndef VARNEL_TEST_SUPPORT_H
#define VARNEL_TEST_SUPPORT_H

#include <windows.h>
#include <string>
#include "app/state.h"

namespace testsupport {

// An environment variable set by the test runner ("" when absent).
inline std::string Env(const char* name)
{
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return (n > 0 && n < sizeof buf) ? std::string(buf) : std::string();
}

// Directory of the built product (varnel.exe, langftp.dll).
inline std::string BinDir()
{
    std::string d = Env("VARNEL_BIN");
    if (!d.empty()) return d;
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    std::string p(path);
    p = p.substr(0, p.find_last_of('\\'));         // ...\build\testbin
    return p.substr(0, p.find_last_of('\\')) + "\\bin";
}

// Loads the built resource library into g_state.resourceLibrary (once).
inline HMODULE LoadResourceLibrary()
{
    if (!g_state.resourceLibrary)
        g_state.resourceLibrary = LoadLibraryA((BinDir() + "\\langftp.dll").c_str());
    return g_state.resourceLibrary;
}

// Delivers every waiting message of this thread.
inline void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace testsupport

#endif
