// Small owners of Win32 handles: each closes its handle when it goes out of
// scope, so that no path can forget it. Move-only; `release` hands the handle
// over to a new owner (a window, a global) and gives up closing it.
#ifndef VARNEL_HANDLES_H
#define VARNEL_HANDLES_H

#include <windows.h>

template <typename Traits>
class Owned {
public:
    typedef typename Traits::Handle Handle;

    Owned() : handle_(Traits::Empty()) {}
    explicit Owned(Handle handle) : handle_(handle) {}
    ~Owned() { reset(); }

    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) : handle_(other.release()) {}
    Owned& operator=(Owned&& other)
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Traits::Empty(); }
    explicit operator bool() const { return valid(); }

    Handle release()
    {
        Handle handle = handle_;
        handle_ = Traits::Empty();
        return handle;
    }

    // Closes the handle held (if any) and takes `handle` instead.
    void reset(Handle handle = Traits::Empty())
    {
        if (handle_ != Traits::Empty()) Traits::Close(handle_);
        handle_ = handle;
    }

private:
    Handle handle_;
};

// Kernel objects from CreateFileA and friends: empty is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    typedef HANDLE Handle;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};

struct MenuHandleTraits {
    typedef HMENU Handle;
    static Handle Empty() { return NULL; }
    static void Close(Handle h) { DestroyMenu(h); }
};

// Fonts, brushes, pens, bitmaps: never delete one still selected into a DC.
template <typename H>
struct GdiObjectTraits {
    typedef H Handle;
    static Handle Empty() { return NULL; }
    static void Close(Handle h) { DeleteObject(h); }
};

// Libraries from LoadLibraryA.
struct ModuleHandleTraits {
    typedef HMODULE Handle;
    static Handle Empty() { return NULL; }
    static void Close(Handle h) { FreeLibrary(h); }
};

typedef Owned<FileHandleTraits> FileHandle;
typedef Owned<MenuHandleTraits> MenuHandle;
typedef Owned<GdiObjectTraits<HGDIOBJ> > GdiObject;
typedef Owned<GdiObjectTraits<HFONT> > FontObject;
typedef Owned<ModuleHandleTraits> ModuleHandle;

// A window's device context from GetDC, released to that window on every
// path (a DC needs its window back, so it has an owner of its own kind).
class WindowDC {
public:
    explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDC()
    {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != NULL; }

private:
    HWND window_;
    HDC dc_;
};

#endif
