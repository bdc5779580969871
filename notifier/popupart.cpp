// The popups' pictures, drawn for the size and scaling of the window that shows them, so they stay
// sharp at any scaling; and where a popup goes: the corner of the work area beside the taskbar.
#include "Tolva.h"

#include <algorithm>

namespace {

constexpr COLORREF TEAL_LIGHT = RGB(0x1F, 0xA5, 0xB3), TEAL_DARK = RGB(0x0B, 0x5B, 0x69);
constexpr COLORREF AMBER = RGB(0xF5, 0xA5, 0x24), BODY_TOP = RGB(0xFF, 0xFF, 0xFF), BODY_BOTTOM = RGB(0xEE, 0xF3, 0xF6);
constexpr COLORREF STRIP = RGB(0xE3, 0xEB, 0xEF), STRIP_EDGE = RGB(0xC9, 0xD6, 0xDC);

int mix(int a, int b, int step, int steps) { return a + (b - a) * step / (steps > 1 ? steps - 1 : 1); }

// Top to bottom, one row at a time: the pixels are ours, so no blending library is needed.
void verticalGradient(DWORD* pixels, int width, int top, int bottom, COLORREF from, COLORREF to) {
    for (int y = top; y < bottom; ++y) {
        int r = mix(GetRValue(from), GetRValue(to), y - top, bottom - top);
        int g = mix(GetGValue(from), GetGValue(to), y - top, bottom - top);
        int b = mix(GetBValue(from), GetBValue(to), y - top, bottom - top);
        DWORD bgra = (DWORD(r) << 16) | (DWORD(g) << 8) | DWORD(b);
        for (int x = 0; x < width; ++x) pixels[y * width + x] = bgra;
    }
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The update prompt's mark, a download arrow into a tray, from its 256-unit drawing.
void drawArrow(HDC dc, int x, int y, int size) {
    static const POINT ARROW[] = {{104, 30}, {152, 30}, {152, 116}, {194, 116}, {128, 188}, {62, 116}, {104, 116}};
    POINT at[7];
    for (int i = 0; i < 7; ++i) at[i] = {x + MulDiv(ARROW[i].x, size, 256), y + MulDiv(ARROW[i].y, size, 256)};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    HGDIOBJ oldBrush = SelectObject(dc, white), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, at, 7);
    int radius = std::max(1, MulDiv(12, size, 256));
    RoundRect(dc, x + MulDiv(40, size, 256), y + MulDiv(200, size, 256), x + MulDiv(216, size, 256) + 1,
              y + MulDiv(226, size, 256) + 1, radius, radius);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

// The largest frame of the icon that fits the mark's room (22 pixels at 100 %), so the mark is a
// drawn frame at every scaling, never one resampled.
int markSize(UINT dpi) {
    static const int FRAMES[] = {16, 20, 24, 32, 40, 48, 64};
    int room = MulDiv(22, static_cast<int>(dpi), 96), best = FRAMES[0];
    for (int frame : FRAMES)
        if (frame <= room) best = frame;
    return best;
}

} // namespace

UINT (*popupDpiForTests)(HWND window) = nullptr;

UINT popupDpi(HWND window) {
    if (popupDpiForTests) return popupDpiForTests(window);
    // Windows 10 1607 and later know each window's own scaling; before, the system's is all there is.
    using GETDPIFORWINDOW = UINT(WINAPI*)(HWND);
    static const auto forWindow = reinterpret_cast<GETDPIFORWINDOW>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = window && forWindow ? forWindow(window) : 0;
    if (!dpi) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    return dpi ? dpi : 96;
}

HBITMAP drawPopupPicture(int width, int height, UINT dpi, PopupKind kind, int bandHeight, int stripTop) {
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture) return nullptr;
    auto* pixels = static_cast<DWORD*>(bits);
    // The bands keep their place beside the controls of the template: the title above the name,
    // the strip behind the buttons.
    bool reminder = kind == PopupKind::Reminder;
    int band = bandHeight > 0 ? std::min(bandHeight, height) : MulDiv(height, 30, reminder ? 168 : 142);
    int strip = stripTop > 0 ? std::min(stripTop, height) : MulDiv(height, reminder ? 130 : 102, reminder ? 168 : 142);
    int line = std::max(1, MulDiv(1, static_cast<int>(dpi), 96));
    verticalGradient(pixels, width, 0, height, BODY_TOP, BODY_BOTTOM);
    verticalGradient(pixels, width, 0, band, TEAL_LIGHT, TEAL_DARK);
    GdiFlush();

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    fill(dc, 0, strip, width, height, STRIP);
    fill(dc, 0, strip, width, strip + line, STRIP_EDGE);
    fill(dc, 0, band, width, band + 2 * line, AMBER);
    int mark = markSize(dpi);
    int markX = MulDiv(10, static_cast<int>(dpi), 96), markY = std::max(0, (band - mark) / 2);
    if (reminder) {
        // The program's own icon at the frame drawn for that size, shrunk only between frames.
        HICON icon = static_cast<HICON>(LoadImageW(hInst, MAKEINTRESOURCEW(IDI_TOLVA), IMAGE_ICON, mark, mark, 0));
        if (icon) {
            DrawIconEx(dc, markX, markY, icon, mark, mark, 0, nullptr, DI_NORMAL);
            DestroyIcon(icon);
        }
    } else {
        drawArrow(dc, markX, markY, mark);
    }
    HBRUSH edge = CreateSolidBrush(TEAL_DARK);
    for (int i = 0; i < line; ++i) {
        RECT r{i, i, width - i, height - i};
        FrameRect(dc, &r, edge);
    }
    DeleteObject(edge);
    SelectObject(dc, old);
    DeleteDC(dc);
    // Opaque throughout: the version 6 static blends a 32-bit picture by its alpha, which GDI
    // leaves at zero.
    GdiFlush();
    for (int i = 0; i < width * height; ++i) pixels[i] |= 0xFF000000u;
    return picture;
}

RECT taskbarWorkArea() {
    // The notification area sits on the taskbar of the main display; popups belong beside it.
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    HMONITOR monitor = nullptr;
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) monitor = MonitorFromRect(&bar.rc, MONITOR_DEFAULTTOPRIMARY);
    if (!monitor) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}
