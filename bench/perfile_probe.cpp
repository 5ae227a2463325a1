// Per-file floor of WinINet FTP under Wine, without the program: one login,
// then N uploads of one local file, each FtpOpenFileA + InternetWriteFile of
// 1024-byte blocks + InternetCloseHandle (what the program does per file,
// less its lock, progress, status window and reports). A second pass times
// FtpPutFileA, WinINet's own one-call upload.
//
//   perfile_probe.exe HOST USER PASSWORD LOCALFILE N PASSIVE [PASSES]
//
// Prints "key value" lines: ms per file for each pass. PASSES 1 runs the
// first pass only, so that the whole process can be timed against the
// program's list run (same start, login and uploads, nothing else).
#include <windows.h>
#include <wininet.h>

#include <stdio.h>
#include <stdlib.h>

#include "bench_clock.h"

static bool Upload(HINTERNET ftp, const char* local, const char* remote)
{
    HANDLE in = CreateFileA(local, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
    if (in == INVALID_HANDLE_VALUE) return false;
    HINTERNET out = FtpOpenFileA(ftp, remote, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!out) { CloseHandle(in); return false; }
    char block[1024];
    DWORD got = 0, put = 0;
    bool ok = true;
    while (ok && ReadFile(in, block, sizeof block, &got, NULL) && got > 0)
        ok = InternetWriteFile(out, block, got, &put) && put == got;
    CloseHandle(in);
    InternetCloseHandle(out);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: %s HOST USER PASSWORD LOCALFILE N PASSIVE [PASSES]\n", argv[0]);
        return 2;
    }
    int n = atoi(argv[5]);
    DWORD flags = atoi(argv[6]) ? INTERNET_FLAG_PASSIVE : 0;
    int passes = argc > 7 ? atoi(argv[7]) : 2;
    double t0 = BenchNow();
    HINTERNET inet = InternetOpenA("perfile-probe", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    HINTERNET ftp = inet ? InternetConnectA(inet, argv[1], 21, argv[2], argv[3], INTERNET_SERVICE_FTP,
                                            flags, 0) : NULL;
    if (!ftp) { fprintf(stderr, "cannot connect: %lu\n", GetLastError()); return 1; }
    FtpCreateDirectoryA(ftp, "probe");
    if (!FtpSetCurrentDirectoryA(ftp, "probe")) { fprintf(stderr, "cannot cd\n"); return 1; }
    double t1 = BenchNow();
    char name[32];
    for (int i = 0; i < n; ++i) {
        wsprintfA(name, "p%04d.dat", i);
        if (!Upload(ftp, argv[4], name)) { fprintf(stderr, "upload %d failed: %lu\n", i, GetLastError()); return 1; }
    }
    double t2 = BenchNow();
    for (int i = 0; passes > 1 && i < n; ++i) {
        wsprintfA(name, "q%04d.dat", i);
        if (!FtpPutFileA(ftp, argv[4], name, FTP_TRANSFER_TYPE_BINARY, 0)) {
            fprintf(stderr, "put %d failed: %lu\n", i, GetLastError());
            return 1;
        }
    }
    double t3 = BenchNow();
    InternetCloseHandle(ftp);
    InternetCloseHandle(inet);
    printf("login_ms %.2f\n", (t1 - t0) * 1000.0);
    printf("open_write_close_ms_per_file %.2f\n", (t2 - t1) * 1000.0 / n);
    if (passes > 1) printf("ftpputfile_ms_per_file %.2f\n", (t3 - t2) * 1000.0 / n);
    return 0;
}
