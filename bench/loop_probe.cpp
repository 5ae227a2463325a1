// Where a block loop's time goes, without the program: the raw WinINet loop
// at 1 MiB blocks, once as it is and once with every InternetReadFile or
// InternetWriteFile handed to a second thread and waited for with
// MsgWaitForMultipleObjects (a fresh event per call, as a loop that keeps
// its windows served does), and an upload whose blocks stay at 16 KiB for
// its first 200 ms. Counts the calls and the bytes each read returned.
//
//   loop_probe.exe HOST WORKDIR MIB ROUNDS
//
// Prints "key value" lines: MB/s (best of the rounds), calls per run and
// bytes per read.
#include <windows.h>
#include <wininet.h>

#include <stdio.h>
#include <stdlib.h>

#include "bench_clock.h"

namespace {

const DWORD kBlock = 1024 * 1024;
const DWORD kSmall = 16 * 1024;
const double kSmallSeconds = 0.2;

HINTERNET g_ftp;

// The second thread: runs one read or write per go, signals its own event.
struct Handoff {
    HANDLE go;
    HANDLE thread;
    HINTERNET file;
    char* bytes;
    DWORD size;
    DWORD moved;
    BOOL ok;
    bool write;
    HANDLE done;
};

DWORD WINAPI Worker(LPVOID p)
{
    Handoff* h = static_cast<Handoff*>(p);
    for (;;) {
        WaitForSingleObject(h->go, INFINITE);
        if (!h->file) return 0;
        h->ok = h->write ? InternetWriteFile(h->file, h->bytes, h->size, &h->moved)
                         : InternetReadFile(h->file, h->bytes, h->size, &h->moved);
        SetEvent(h->done);
    }
}

BOOL Move(Handoff* h, HINTERNET file, char* bytes, DWORD size, DWORD* moved, bool write)
{
    if (!h) {
        return write ? InternetWriteFile(file, bytes, size, moved) : InternetReadFile(file, bytes, size, moved);
    }
    h->file = file;
    h->bytes = bytes;
    h->size = size;
    h->write = write;
    h->done = CreateEventA(NULL, FALSE, FALSE, NULL);
    SetEvent(h->go);
    MSG msg;
    while (MsgWaitForMultipleObjects(1, &h->done, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0)
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    CloseHandle(h->done);
    *moved = h->moved;
    return h->ok;
}

struct Run {
    double seconds;
    DWORD calls;
};

// The close (the final reply) counts in the time, as in the program's own.
Run Finish(HINTERNET remote, HANDLE local, char* buffer, double t0, DWORD calls)
{
    InternetCloseHandle(remote);
    Run run = {BenchNow() - t0, calls};
    CloseHandle(local);
    HeapFree(GetProcessHeap(), 0, buffer);
    return run;
}

// One run up (local file to the server) or down (back to a local file).
Run Transfer(bool up, const char* local, Handoff* h, bool smallFirst)
{
    Run run = {0, 0};
    HANDLE file = up ? CreateFileA(local, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL)
                     : CreateFileA(local, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    HINTERNET remote = FtpOpenFileA(g_ftp, "probe_up.bin", up ? GENERIC_WRITE : GENERIC_READ,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    char* buffer = (char*)HeapAlloc(GetProcessHeap(), 0, kBlock);
    if (file == INVALID_HANDLE_VALUE || !remote || !buffer) exit(1);
    double t0 = BenchNow();
    MSG msg;
    for (;;) {
        DWORD size = smallFirst && BenchNow() - t0 < kSmallSeconds ? kSmall : kBlock;
        DWORD got = 0, moved = 0;
        if (up && (!ReadFile(file, buffer, size, &got, NULL) || got == 0)) break;
        if (!Move(h, remote, buffer, up ? got : size, &moved, up) || (up && moved != got)) exit(1);
        if (!up && moved == 0) break;
        if (!up) WriteFile(file, buffer, moved, &got, NULL);
        ++run.calls;
        PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
    }
    return Finish(remote, file, buffer, t0, run.calls);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s HOST WORKDIR MIB ROUNDS\n", argv[0]);
        return 2;
    }
    DWORD mib = (DWORD)atol(argv[3]);
    int rounds = atoi(argv[4]);
    char source[MAX_PATH], back[MAX_PATH];
    wsprintfA(source, "%s\\probe_%lu.bin", argv[2], mib);
    wsprintfA(back, "%s\\probe_%lu_back.bin", argv[2], mib);
    HANDLE f = CreateFileA(source, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    static char chunk[65536];
    for (DWORD i = 0; i < sizeof chunk; ++i) chunk[i] = (char)(i * 7 + 3);
    DWORD w = 0;
    for (DWORD i = 0; i < mib * 16; ++i) WriteFile(f, chunk, sizeof chunk, &w, NULL);
    CloseHandle(f);

    HINTERNET inet = InternetOpenA("loop-probe", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    g_ftp = InternetConnectA(inet, argv[1], 21, "tester", "secret", INTERNET_SERVICE_FTP, 0, 0);
    if (!g_ftp) { fprintf(stderr, "cannot connect\n"); return 1; }
    Handoff h = {};
    h.go = CreateEventA(NULL, FALSE, FALSE, NULL);
    DWORD id;
    h.thread = CreateThread(NULL, 0, Worker, &h, 0, &id);

    const char* names[5] = {"up_raw", "up_handoff", "up_small_first", "down_raw", "down_handoff"};
    double best[5] = {0, 0, 0, 0, 0};
    DWORD calls[5] = {0, 0, 0, 0, 0};
    double mb = mib * 1048576.0 / 1e6;
    for (int r = 0; r < rounds; ++r) {
        Run runs[5] = {Transfer(true, source, NULL, false), Transfer(true, source, &h, false),
                       Transfer(true, source, NULL, true), Transfer(false, back, NULL, false),
                       Transfer(false, back, &h, false)};
        for (int i = 0; i < 5; ++i) {
            double rate = mb / runs[i].seconds;
            if (rate > best[i]) best[i] = rate;
            calls[i] = runs[i].calls;
        }
    }
    for (int i = 0; i < 5; ++i) {
        printf("%s %.2f\n", names[i], best[i]);
        printf("%s_calls %lu\n", names[i], calls[i]);
    }
    printf("down_bytes_per_read %.0f\n", mib * 1048576.0 / (calls[3] ? calls[3] : 1));
    h.file = NULL;
    SetEvent(h.go);
    WaitForSingleObject(h.thread, 5000);
    InternetCloseHandle(g_ftp);
    InternetCloseHandle(inet);
    DeleteFileA(source);
    DeleteFileA(back);
    return 0;
}
