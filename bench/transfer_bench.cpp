// Transfer benchmark: the client's block loops (PutWithProgress and
// GetWithProgress) against a raw WinINet loop with one PeekMessageA per
// block, at each of a list of block sizes, on the same connection and the
// same files.
//
//   varnel_bench.exe speed HOST WORKDIR MIB ROUNDS [KIB,KIB,... [SMALL_ROUNDS]]
//   varnel_bench.exe memory HOST WORKDIR MIB
//
// The raw loop's block sizes default to 1,16,64,256,1024 KiB; sizes below
// 64 KiB, whose loops take seconds, run only in the first SMALL_ROUNDS
// rounds (default: every round). Prints "key value" lines for run_bench.sh:
// raw_up_K and raw_down_K (MB/s at K KiB, best round), client_up and
// client_down, raw_up and raw_down (the 1 KiB loop), the best raw size of
// each direction, each loop's median over its rounds (..._median), and the
// client against the raw loop at the best size both as best against best
// (ratio_D_best) and as the median of the rounds' own ratios
// (ratio_D_median).
//
// A single transfer of 64 MiB takes a tenth of a second on loopback, so
// that one stall of the machine moves a round's figure by half: hence many
// rounds and the median beside the best. Every timed transfer writes a file
// that is not there yet (it is deleted first, untimed): overwriting a file
// of that size makes the file system free its pages inside the timed
// transfer, which is the bench's own cost, not a loop's. One untimed upload
// and download go first, so that the first round does not also pay for
// what is loaded and cached on first use.
#include <windows.h>
#include <wininet.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_clock.h"

#include "core/settings_record.h"
#include "core/state.h"
#include "ftp/session.h"
#include "ftp/transfer.h"

namespace {

const DWORD kKiB = 1024;
const int kMaxSizes = 8;
const int kMaxRounds = 64;
// Block sizes from here on are quick enough to run in every round.
const DWORD kQuickKiB = 64;
const char kDefaultSizes[] = "1,16,64,256,1024";

// Writes a file of mib MiB from a fixed buffer (nothing grows with the size).
bool MakeFile(const char* path, DWORD mib)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    static char chunk[65536];
    unsigned seed = 12345;
    bool ok = true;
    for (DWORD i = 0; i < mib * 16 && ok; ++i) {
        for (DWORD j = 0; j < sizeof chunk; ++j) {
            seed = seed * 1103515245u + 12345u;
            chunk[j] = (char)(seed >> 16);
        }
        DWORD written = 0;
        ok = WriteFile(h, chunk, sizeof chunk, &written, NULL) && written == sizeof chunk;
    }
    CloseHandle(h);
    return ok;
}

// The raw loops' own WinINet connection, beside the client's session.
HINTERNET g_rawInternet;
HINTERNET g_rawConnection;

// The login as the program makes it (OpenSession), and the raw loops' own.
bool Connect(const char* host)
{
    lstrcpynA(g_settings.Host, host, sizeof g_settings.Host);
    lstrcpyA(g_settings.User, "tester");
    lstrcpyA(g_settings.Password, "secret");
    if (!OpenSession(NULL)) return false;
    g_rawInternet = InternetOpenA("varnel-bench", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    if (!g_rawInternet) return false;
    g_rawConnection = InternetConnectA(g_rawInternet, host, FTP_CONTROL_PORT, "tester", "secret",
                                       INTERNET_SERVICE_FTP, 0, 0);
    return g_rawConnection != NULL;
}

// The client's transfers, as RunTransfer makes them.
bool ClientPut(const char* local, const char* remote)
{
    return PutWithProgress(local, remote) == 1;
}

bool ClientGet(const char* local, const char* remote)
{
    return GetWithProgress(local, remote) == 1;
}

// The reference loops: what any WinINet transfer of `block`-byte blocks must
// do at least. One buffer per loop, as a client would keep one per run.
bool RawUpload(const char* localPath, const char* remoteName, DWORD block)
{
    HANDLE local = CreateFileA(localPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (local == INVALID_HANDLE_VALUE) return false;
    HINTERNET remote = FtpOpenFileA(g_rawConnection, remoteName, GENERIC_WRITE,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    if (!remote) { CloseHandle(local); return false; }
    char* buffer = (char*)HeapAlloc(GetProcessHeap(), 0, block);
    DWORD got = 0, written = 0;
    bool ok = buffer != NULL;
    MSG msg;
    while (ok && ReadFile(local, buffer, block, &got, NULL) && got > 0) {
        ok = InternetWriteFile(remote, buffer, got, &written) && written == got;
        PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
    }
    if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
    CloseHandle(local);
    InternetCloseHandle(remote);
    return ok;
}

bool RawDownload(const char* localPath, const char* remoteName, DWORD block)
{
    HINTERNET remote = FtpOpenFileA(g_rawConnection, remoteName, GENERIC_READ,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    if (!remote) return false;
    HANDLE local = CreateFileA(localPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (local == INVALID_HANDLE_VALUE) { InternetCloseHandle(remote); return false; }
    char* buffer = (char*)HeapAlloc(GetProcessHeap(), 0, block);
    DWORD got = 0, written = 0;
    bool ok = buffer != NULL;
    MSG msg;
    while (ok) {
        if (!InternetReadFile(remote, buffer, block, &got)) { ok = false; break; }
        if (got == 0) break;
        ok = WriteFile(local, buffer, got, &written, NULL) && written == got;
        PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
    }
    if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
    CloseHandle(local);
    InternetCloseHandle(remote);
    return ok;
}

void LoadCatalogue()
{
    // langftp.dll beside the product (..\bin from testbin), for the progress formats.
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    char* slash = strrchr(path, '\\');
    if (slash) *slash = '\0';
    slash = strrchr(path, '\\');
    if (slash) *slash = '\0';
    lstrcatA(path, "\\bin\\langftp.dll");
    g_run.resourceLibrary = LoadLibraryA(path);
}

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS pmc;
    memset(&pmc, 0, sizeof pmc);
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.PeakWorkingSetSize;
}

// The median of n figures (n > 0), the middle two averaged.
double Median(const double* values, int n)
{
    double sorted[kMaxRounds];
    for (int i = 0; i < n; ++i) sorted[i] = values[i];
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) {
            double t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// A timed transfer writes a new file: the old one goes first, untimed.
void RemoveTarget(bool upload, const char* local, const char* remote)
{
    if (upload) FtpDeleteFileA(g_rawConnection, remote);
    else DeleteFileA(local);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s speed|memory HOST WORKDIR MIB [ROUNDS]\n", argv[0]);
        return 2;
    }
    const char* mode = argv[1];
    const char* host = argv[2];
    const char* work = argv[3];
    DWORD mib = (DWORD)atol(argv[4]);
    int rounds = argc > 5 ? atoi(argv[5]) : 2;
    if (mib == 0 || rounds <= 0 || rounds > kMaxRounds) return 2;
    int smallRounds = argc > 7 ? atoi(argv[7]) : rounds;
    if (smallRounds <= 0 || smallRounds > rounds) smallRounds = rounds;

    LoadCatalogue();
    char source[MAX_PATH], back[MAX_PATH];
    wsprintfA(source, "%s\\bench_%lu.bin", work, mib);
    wsprintfA(back, "%s\\bench_%lu_back.bin", work, mib);
    if (!MakeFile(source, mib)) { fprintf(stderr, "cannot write %s\n", source); return 1; }
    if (!Connect(host)) { fprintf(stderr, "cannot connect to %s: %lu\n", host, GetLastError()); return 1; }
    // The transfer code posts its progress to a status window only when one exists; the
    // refresh formatting runs regardless, every 500 ms.
    double mb = (double)mib * 1048576.0 / 1e6;

    if (strcmp(mode, "memory") == 0) {
        SIZE_T before = PeakWorkingSet();
        g_ftp.lastProgressTick = 0;
        bool ok = ClientPut(source, "bench_mem.bin");
        g_ftp.lastProgressTick = 0;
        ok = ok && ClientGet(back, "bench_mem.bin");
        printf("ok %d\n", ok ? 1 : 0);
        printf("peak_before_kib %lu\n", (unsigned long)(before / 1024));
        printf("peak_kib %lu\n", (unsigned long)(PeakWorkingSet() / 1024));
        DeleteFileA(source);
        DeleteFileA(back);
        return ok ? 0 : 1;
    }

    // The raw loop's block sizes in KiB.
    DWORD sizes[kMaxSizes];
    int count = 0;
    const char* list = argc > 6 ? argv[6] : kDefaultSizes;
    for (const char* p = list; *p && count < kMaxSizes;) {
        DWORD kib = (DWORD)strtoul(p, NULL, 10);
        if (kib > 0 && kib <= 65536) sizes[count++] = kib;
        p = strchr(p, ',');
        if (!p) break;
        ++p;
    }
    if (count == 0) return 2;

    // Untimed first use of the path and the files.
    g_ftp.lastProgressTick = 0;
    bool ok = ClientPut(source, "bench_client.bin");
    g_ftp.lastProgressTick = 0;
    ok = ok && ClientGet(back, "bench_client.bin");
    // Per round and direction: the raw loop at each size, then the client; MB/s.
    static double rates[kMaxRounds][2][kMaxSizes + 1];
    memset(rates, 0, sizeof rates);
    int done = 0;
    for (int r = 0; r < rounds && ok; ++r) {
        // Odd rounds run the client first, so that neither side always goes second.
        bool clientFirst = (r % 2) == 1;
        for (int dir = 0; dir < 2 && ok; ++dir) {
            bool upload = dir == 0;
            for (int step = 0; step <= count && ok; ++step) {
                // Slot `count` is the client.
                int slot = clientFirst ? (step == 0 ? count : step - 1) : step;
                bool client = slot == count;
                if (!client && sizes[slot] < kQuickKiB && r >= smallRounds) continue;
                const char* remote = client ? "bench_client.bin" : "bench_raw.bin";
                RemoveTarget(upload, back, remote);
                double t0 = BenchNow();
                g_ftp.lastProgressTick = 0;
                if (upload)
                    ok = client ? ClientPut(source, remote) : RawUpload(source, remote, sizes[slot] * kKiB);
                else
                    ok = client ? ClientGet(back, remote) : RawDownload(back, remote, sizes[slot] * kKiB);
                rates[r][dir][slot] = mb / (BenchNow() - t0);
            }
        }
        if (!ok) break;
        printf("round %d", r + 1);
        for (int dir = 0; dir < 2; ++dir) {
            const char* name = dir == 0 ? "up" : "down";
            for (int i = 0; i < count; ++i)
                if (rates[r][dir][i] > 0) printf(" raw_%s_%lu %.2f", name, sizes[i], rates[r][dir][i]);
            printf(" client_%s %.2f", name, rates[r][dir][count]);
        }
        printf("\n");
        fflush(stdout);
        ++done;
    }
    if (!ok) { fprintf(stderr, "a transfer failed: %lu\n", GetLastError()); return 1; }
    for (int dir = 0; dir < 2; ++dir) {
        const char* name = dir == 0 ? "up" : "down";
        double best[kMaxSizes + 1], median[kMaxSizes + 1];
        for (int i = 0; i <= count; ++i) {
            double ran[kMaxRounds];
            int n = 0;
            best[i] = 0;
            for (int r = 0; r < done; ++r)
                if (rates[r][dir][i] > 0) {
                    ran[n++] = rates[r][dir][i];
                    if (rates[r][dir][i] > best[i]) best[i] = rates[r][dir][i];
                }
            median[i] = n ? Median(ran, n) : 0;
        }
        int top = 0;
        for (int i = 0; i < count; ++i) {
            printf("raw_%s_%lu %.2f\nraw_%s_%lu_median %.2f\n", name, sizes[i], best[i], name, sizes[i],
                   median[i]);
            if (best[i] > best[top]) top = i;
        }
        printf("client_%s %.2f\nclient_%s_median %.2f\n", name, best[count], name, median[count]);
        // The first size is the 1 KiB loop the program used to be compared with.
        printf("raw_%s %.2f\n", name, best[0]);
        printf("raw_%s_best %.2f\nbest_%s_kib %lu\n", name, best[top], name, sizes[top]);
        // Each round's client against the raw loop at the best size in the
        // same round: the machine's state then is the same for both.
        double own[kMaxRounds];
        int n = 0;
        for (int r = 0; r < done; ++r)
            if (rates[r][dir][top] > 0) own[n++] = rates[r][dir][count] / rates[r][dir][top];
        printf("ratio_%s %.3f\nratio_%s_best %.3f\nratio_%s_median %.3f\n", name, best[count] / best[0], name,
               best[count] / best[top], name, n ? Median(own, n) : 0.0);
    }
    printf("rounds %d\nsmall_rounds %d\n", done, smallRounds < done ? smallRounds : done);
    DeleteFileA(source);
    DeleteFileA(back);
    return 0;
}
