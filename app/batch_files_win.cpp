// A batch run sends a whole job or nothing: every local file it names is
// checked before the line is dialled or the server reached.
#include "batch_files.h"

#include <string>
#include <vector>

#include "cmdline.h"
#include "status_window.h"
#include "../ftp/transfer.h"

int CheckBatchFiles(HWND window, const char* commandString)
{
    std::vector<std::string> paths;
    int ok = 1;
    int framed = 0;
    const char* position = commandString;
    while (ok && *position != '\0') {
        BatchItem item;
        position = NextBatchItem(position, &item);
        if (item.kind != BATCH_SEND && item.kind != BATCH_LIST) continue;
        // The run's first transfer opens it anyway: a fault is shown there.
        if (!framed) OpenStatusWindow(window, "");
        framed = 1;
        std::string path(item.word, (size_t)item.wordLength);
        if (item.kind == BATCH_LIST) {
            ok = CheckListFile(window, path.c_str(), &paths);
        } else {
            ok = CheckSendFile(window, path.c_str());
            if (ok) paths.push_back(path);
        }
    }
    if (!ok) {
        CloseStatusWindow(window);
        paths.clear();
    }
    PlanJob(paths);
    return ok;
}
