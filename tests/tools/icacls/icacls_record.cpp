// Appends its command line, one line per call, to the file that the
// environment variable VARNEL_ICACLS_RECORD names, and succeeds.
#include <windows.h>

int main()
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VARNEL_ICACLS_RECORD", path, sizeof path);
    if (n == 0 || n >= sizeof path) return 2;
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 3;
    const char* line = GetCommandLineA();
    DWORD written = 0;
    BOOL ok = WriteFile(f, line, (DWORD)lstrlenA(line), &written, NULL) &&
              WriteFile(f, "\r\n", 2, &written, NULL);
    CloseHandle(f);
    return ok ? 0 : 4;
}
