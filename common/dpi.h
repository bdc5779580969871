// The scaling a window is drawn at, for what a program sizes or draws itself rather than leaving to
// its dialog templates: fonts made in code, pictures, offsets in pixels, list columns.
// Every program declares itself per-monitor aware, so these sizes have to follow the monitor the
// window is on, and change when the window is moved to another one (WM_DPICHANGED).
#pragma once

#include <windows.h>

// Tests put a monitor of their choosing under a window: the bench gives every window the system's
// scaling and cannot drag one to a second monitor. Null outside the tests.
inline UINT (*windowDpiForTests)(HWND) = nullptr;

// The DPI of the monitor the window is on: 96 at 100 %, 144 at 150 %, 192 at 200 %.
inline UINT windowDpi(HWND hwnd) {
    if (windowDpiForTests) return windowDpiForTests(hwnd);
    // Windows 10 1607 and later know each window's own DPI; Windows 7 has only the one of the
    // screen, so the function is looked up rather than imported, or the program would not start.
    using ForWindow = UINT(WINAPI*)(HWND);
    static const auto forWindow = reinterpret_cast<ForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (forWindow && hwnd)
        if (UINT dpi = forWindow(hwnd)) return dpi;
    HDC dc = GetDC(hwnd);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// A length given for 100 % scaling, at `dpi`.
inline int scaledPx(int at96, UINT dpi) { return MulDiv(at96, static_cast<int>(dpi), 96); }

// A system metric (icon sizes) at `dpi`; before Windows 10 1607 the screen's own, which is the only
// scaling a window can have there.
inline int systemMetric(int index, UINT dpi) {
    using ForDpi = int(WINAPI*)(int, UINT);
    static const auto forDpi = reinterpret_cast<ForDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    if (forDpi && !windowDpiForTests) return forDpi(index, dpi);
    int screen = GetSystemMetrics(index);
    HDC dc = GetDC(nullptr);
    int screenDpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return screenDpi > 0 ? MulDiv(screen, static_cast<int>(dpi), screenDpi) : screen;
}

// WM_DPICHANGED and the notice its child windows get afterwards, for headers older than Windows 10.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif
