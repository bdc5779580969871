// The About page: product title and notice, the help file, the licence, the forum and donations.
#include "manager.h"

#include <shellapi.h>
#include <uxtheme.h>

#include <iterator>

#include "dpi.h"

// The maker's pages; the only two web addresses of the manager.
static const wchar_t FORUM_URL[] = L"https://forum.ondrel.example/index.php?showforum=6";
static const wchar_t DONATE_URL[] = L"https://www.ondrel.example/donate/";

static const Label LABELS[] = {
    {IDC_A_TITLE, 0x2B0}, {IDC_A_NOTICE, 0x2B1}, {IDC_A_HELP, 0x2B3},
    {IDC_A_EULA, 0x2B2},  {IDC_A_FORUM, 0x2B4},  {IDC_A_DONATE, 0x2B5},
};

// "Version 1.0.0" and the copyright with its year, on two lines.
std::wstring aboutVersionText() {
    HeapText version(getString(IDS_VERSION)), copyright(getString(IDS_COPYRIGHT));
    std::wstring text = version.get() ? std::wstring(version) : std::wstring(L"%s");
    if (size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, TOLVA_PRODUCT_VERSION);
    return text + L"\n" + fillNumber(copyright.get() ? copyright.get() : L"%d", TOLVA_COPYRIGHT_YEAR);
}

static HFONT titleFont = nullptr;
static HBITMAP picture = nullptr;
// The page font as the page was made, and the scaling it was made at: the bold title is made
// anew from it at each scaling, whether or not Windows has rescaled the page's own font yet.
static LOGFONTW pageFont{};
static UINT pageFontDpi = 0;

// The picture's size at 100 %, and the frames drawn for 100, 150 and 200 %.
constexpr SIZE PICTURE_AT96{164, 163};
struct Frame {
    int id;
    UINT dpi;
};
constexpr Frame FRAMES[] = {{IDB_ABOUT, 96}, {IDB_ABOUT_150, 144}, {IDB_ABOUT_200, 192}};

static void boldTitle(HWND dlg, UINT dpi) {
    if (!pageFontDpi) {
        auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
        if (!font || !GetObjectW(font, sizeof pageFont, &pageFont)) return;
        pageFontDpi = dpi;
    }
    LOGFONTW lf = pageFont;
    lf.lfHeight = MulDiv(pageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(pageFontDpi));
    lf.lfWeight = FW_BOLD;
    HFONT made = CreateFontIndirectW(&lf);
    if (!made) return;
    SendDlgItemMessageW(dlg, IDC_A_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    if (titleFont) DeleteObject(titleFont);
    titleFont = made;
}

static void releaseResources(HWND dlg) {
    if (picture) DeleteObject(picture);
    picture = nullptr;
    if (titleFont) {
        SendDlgItemMessageW(dlg, IDC_A_TITLE, WM_SETFONT, 0, FALSE);
        DeleteObject(titleFont);
        titleFont = nullptr;
    }
    pageFontDpi = 0;
}

static SIZE pictureSize() {
    BITMAP bm{};
    GetObjectW(picture, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

// The frame drawn for the scaling, or between two scalings (125 %, 175 %) the next larger frame
// reduced once with smoothing: never a small frame blown up.
HBITMAP aboutPicture(UINT dpi) {
    const Frame* best = &FRAMES[std::size(FRAMES) - 1];
    for (const Frame& f : FRAMES)
        if (f.dpi >= dpi) {
            best = &f;
            break;
        }
    auto frame = static_cast<HBITMAP>(LoadImageW(hInst, MAKEINTRESOURCEW(best->id), IMAGE_BITMAP, 0, 0, 0));
    if (!frame || best->dpi == dpi) return frame;
    BITMAP bm{};
    GetObjectW(frame, sizeof bm, &bm);
    SIZE want{scaledPx(PICTURE_AT96.cx, dpi), scaledPx(PICTURE_AT96.cy, dpi)};
    HDC screen = GetDC(nullptr);
    HBITMAP sized = CreateCompatibleBitmap(screen, want.cx, want.cy);
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (sized && from && to) {
        HGDIOBJ oldFrom = SelectObject(from, frame), oldTo = SelectObject(to, sized);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, want.cx, want.cy, from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    DeleteObject(frame);
    return sized;
}

// The picture and the title at the page's scaling; again when the window moves to a monitor
// with another one.
static void fitToScaling(HWND dlg) {
    UINT dpi = windowDpi(dlg);
    boldTitle(dlg, dpi);
    if (HBITMAP made = aboutPicture(dpi)) {
        if (picture) DeleteObject(picture);
        picture = made;
        SIZE size = pictureSize();
        SetWindowPos(GetDlgItem(dlg, IDC_A_PICTURE), nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(GetDlgItem(dlg, IDC_A_PICTURE), nullptr, TRUE);
    }
}

// The picture is drawn by the page so that its corners show the page's own background, which
// under visual styles is the tab's texture and no colour a bitmap could carry.
static bool drawPicture(const DRAWITEMSTRUCT* item) {
    if (item->CtlID != IDC_A_PICTURE || !picture) return false;
    RECT area = item->rcItem;
    DrawThemeParentBackground(item->hwndItem, item->hDC, &area);
    HDC memory = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(memory, picture);
    SIZE size = pictureSize();
    // The corner colour is the background the picture was drawn on.
    TransparentBlt(item->hDC, 0, 0, size.cx, size.cy, memory, 0, 0, size.cx, size.cy, GetPixel(memory, 0, 0));
    SelectObject(memory, old);
    DeleteDC(memory);
    return true;
}

INT_PTR CALLBACK AboutTabDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        fitToScaling(dlg);
        return FALSE;
    case WM_DPICHANGED_AFTERPARENT:
        fitToScaling(dlg);
        return FALSE;
    case WM_DRAWITEM:
        return drawPicture(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_DESTROY:
        releaseResources(dlg);
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case CMD_RELABEL:
            relabel(dlg, LABELS);
            SetDlgItemTextW(dlg, IDC_A_VERSION, aboutVersionText().c_str());
            break;
        // The About page's help is the guide to the whole manager.
        case IDC_A_HELP: openPageHelp(TAB_ABOUT); break;
        case IDC_A_EULA: openInstalledFile(L"%systemroot%\\notepad.exe", L"EULA.txt", 0x21C); break;
        // Failures of the browser are the browser's to tell.
        case IDC_A_FORUM: ShellExecuteW(dlg, L"open", FORUM_URL, nullptr, nullptr, SW_SHOWNORMAL); break;
        case IDC_A_DONATE: ShellExecuteW(dlg, L"open", DONATE_URL, nullptr, nullptr, SW_SHOWNORMAL); break;
        }
        return FALSE;
    }
    return FALSE;
}
