/* Screen rectangle of a window, for cropping screenshots:
     winrect.exe HWND      ->  "left top right bottom"
   Built and run by scripts/screenshots.py in the screenshot prefix. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    RECT r;
    HWND w;
    if (argc < 2) return 2;
    w = (HWND)(ULONG_PTR)strtoul(argv[1], NULL, 0);
    if (!GetWindowRect(w, &r)) return 1;
    printf("%ld %ld %ld %ld\n", (long)r.left, (long)r.top, (long)r.right, (long)r.bottom);
    fflush(stdout);
    return 0;
}
