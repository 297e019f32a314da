#include "platform/pointer.h"

#include <atomic>
#include <dlfcn.h>

namespace platform {

namespace {

// The few X11 calls the trap needs, found in libX11.so.6 at run time so the
// kernel has no link-time dependency on X11. The X types are opaque here:
// a display is a pointer and a window an unsigned long (XID).
using XWindow = unsigned long;
using OpenDisplayFn = void* (*)(const char*);
using CloseDisplayFn = int (*)(void*);
using DefaultRootWindowFn = XWindow (*)(void*);
using QueryPointerFn = int (*)(void*, XWindow, XWindow*, XWindow*, int*, int*, int*, int*,
                               unsigned*);

struct X11 {
    void* library;
    OpenDisplayFn openDisplay;
    CloseDisplayFn closeDisplay;
    DefaultRootWindowFn defaultRootWindow;
    QueryPointerFn queryPointer;
};

// Used by the mouse thread only, apart from RetryPointer's flag.
X11 Lib;
void* Display;
XWindow Root;
bool DisplayTried;
std::atomic<bool> RetryRequested{false};

template <class Fn> bool Find(const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(dlsym(Lib.library, name));
    return *fn != nullptr;
}

bool OpenDisplay() {
    if (RetryRequested.exchange(false)) DisplayTried = false;
    if (Display) return true;
    if (!Lib.library || DisplayTried) return false;
    DisplayTried = true;
    Display = Lib.openDisplay(nullptr);
    if (Display) Root = Lib.defaultRootWindow(Display);
    return Display != nullptr;
}

} // namespace

void OpenPointer() {
    if (Lib.library) return;
    Lib.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!Lib.library) return;
    if (!Find("XOpenDisplay", &Lib.openDisplay) || !Find("XCloseDisplay", &Lib.closeDisplay) ||
        !Find("XDefaultRootWindow", &Lib.defaultRootWindow) ||
        !Find("XQueryPointer", &Lib.queryPointer)) {
        dlclose(Lib.library);
        Lib = X11{};
    }
    DisplayTried = false;
}

bool ReadPointer(int* x, int* y) {
    if (!OpenDisplay()) return false;
    XWindow root, child;
    int winX, winY;
    unsigned mask;
    return Lib.queryPointer(Display, Root, &root, &child, x, y, &winX, &winY, &mask) != 0;
}

void RetryPointer() {
    RetryRequested.store(true);
}

// The library stays loaded: libX11 and libxcb leave thread-exit handlers
// behind that must not outlive their code.
void ClosePointer() {
    if (Display) Lib.closeDisplay(Display);
    Display = nullptr;
    DisplayTried = false;
}

} // namespace platform
