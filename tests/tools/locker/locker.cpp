// locker PATH: opens PATH for reading and writing with no sharing, prints
// "locked" (or "failed CODE"), and keeps it open until its standard input ends.
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        printf("usage: locker PATH\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("failed %lu\n", (unsigned long)GetLastError());
        fflush(stdout);
        return 1;
    }
    printf("locked\n");
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
    }
    CloseHandle(file);
    return 0;
}
