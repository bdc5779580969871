// The manager at other scalings: what it sizes or draws itself follows the monitor its window is
// on, also after the window has been dragged to a monitor with another scaling. The bench has one
// monitor whose scaling never changes, so the test stands in for the monitor (windowDpiForTests)
// and sends what Windows would send after a drag: WM_DPICHANGED with the rectangle Windows
// suggests to the main window, then WM_DPICHANGED_AFTERPARENT to its child windows.
#include <gtest/gtest.h>

#include <vector>

#include "dpi.h"
#include "fixture.h"
#include "impexp.h"
#include "mgr_support.h"

namespace {

UINT monitorDpi = 96;

struct OtherMonitor : ::testing::Test {
    void SetUp() override {
        monitorDpi = 96;
        windowDpiForTests = [](HWND) { return monitorDpi; };
    }
    void TearDown() override { windowDpiForTests = nullptr; }
};

SIZE bitmapSize(HBITMAP bitmap) {
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

std::vector<COLORREF> pixels(HBITMAP bitmap) {
    SIZE size = bitmapSize(bitmap);
    std::vector<COLORREF> out;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < size.cy; y += 3)
        for (int x = 0; x < size.cx; x += 3) out.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    return out;
}

RECT windowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

SIZE sizeOf(const RECT& r) { return {r.right - r.left, r.bottom - r.top}; }

// Where a child sits in its parent's client area.
POINT placeIn(HWND child) {
    RECT r = windowRect(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top};
}

int fontHeight(HWND control) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}

SIZE iconSize(HWND dlg, WPARAM which) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(dlg, WM_GETICON, which, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    SIZE size = bitmapSize(info.hbmColor ? info.hbmColor : info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!info.hbmColor) size.cy /= 2;
    return size;
}

// Windows' side of a drag to a monitor of `dpi`: the suggested rectangle to the window, the notice
// to its children, and then the window's own posted work.
void moveToMonitor(HWND dlg, UINT dpi, const RECT& suggested) {
    monitorDpi = dpi;
    SendMessageW(dlg, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    for (int tab = 0; tab < NUM_TABS; ++tab)
        if (tabs && tabs[tab]) SendMessageW(tabs[tab], WM_DPICHANGED_AFTERPARENT, 0, 0);
    runPostedMessages(200);
}

} // namespace

// A frame drawn for the scaling where there is one; between them the next larger frame reduced,
// so the picture always has the size the scaling gives it.
TEST_F(OtherMonitor, TheAboutPictureHasTheSizeOfEachScaling) {
    hInst = GetModuleHandleW(nullptr);
    struct Case {
        UINT dpi;
        SIZE size;
        int drawnFrame; // the frame it must be pixel for pixel, or 0
    } const CASES[] = {
        {96, {164, 163}, IDB_ABOUT},       {120, {205, 204}, 0}, {144, {246, 245}, IDB_ABOUT_150}, {168, {287, 285}, 0},
        {192, {328, 326}, IDB_ABOUT_200}, {240, {410, 408}, 0},
    };
    for (const Case& c : CASES) {
        HBITMAP picture = aboutPicture(c.dpi);
        ASSERT_TRUE(picture) << c.dpi;
        SIZE size = bitmapSize(picture);
        EXPECT_EQ(c.size.cx, size.cx) << c.dpi;
        EXPECT_EQ(c.size.cy, size.cy) << c.dpi;
        if (c.drawnFrame) {
            HBITMAP drawn = LoadBitmapW(hInst, MAKEINTRESOURCEW(c.drawnFrame));
            EXPECT_TRUE(pixels(picture) == pixels(drawn)) << c.dpi << " dpi is not the frame drawn for it";
            DeleteObject(drawn);
        }
        DeleteObject(picture);
    }
}

TEST_F(OtherMonitor, TheMainWindowFollowsADragToAnotherScalingAndBack) {
    prepareStore();
    MainWindow win(TRUE);
    ASSERT_TRUE(win.dlg);
    runPostedMessages(200);
    HWND about = win.page(TAB_ABOUT);
    HWND title = GetDlgItem(about, IDC_A_TITLE), picture = GetDlgItem(about, IDC_A_PICTURE);
    const RECT before = windowRect(win.dlg);
    const SIZE pageBefore = sizeOf(windowRect(about));
    const int titleBefore = fontHeight(title);
    EXPECT_EQ(4, placeIn(about).x);
    EXPECT_EQ(22, placeIn(about).y);
    EXPECT_EQ(164, sizeOf(windowRect(picture)).cx);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), iconSize(win.dlg, ICON_BIG).cx);

    struct Step {
        UINT dpi;
        int scale100; // the size against 100 %, in hundredths
    } const STEPS[] = {{192, 200}, {144, 150}, {96, 100}};
    for (const Step& s : STEPS) {
        SCOPED_TRACE(s.dpi);
        SIZE whole = sizeOf(before);
        RECT suggested{30, 40, 30 + MulDiv(whole.cx, s.scale100, 100), 40 + MulDiv(whole.cy, s.scale100, 100)};
        moveToMonitor(win.dlg, s.dpi, suggested);
        RECT now = windowRect(win.dlg);
        EXPECT_TRUE(EqualRect(&now, &suggested)) << "the window did not take the suggested rectangle";
        for (int tab = 0; tab < NUM_TABS; ++tab) {
            HWND page = win.page(tab);
            EXPECT_EQ(scaledPx(4, s.dpi), placeIn(page).x) << tab;
            EXPECT_EQ(scaledPx(22, s.dpi), placeIn(page).y) << tab;
            EXPECT_EQ(MulDiv(pageBefore.cx, s.scale100, 100), sizeOf(windowRect(page)).cx) << tab;
            EXPECT_EQ(MulDiv(pageBefore.cy, s.scale100, 100), sizeOf(windowRect(page)).cy) << tab;
        }
        EXPECT_EQ(scaledPx(164, s.dpi), sizeOf(windowRect(picture)).cx);
        EXPECT_EQ(scaledPx(163, s.dpi), sizeOf(windowRect(picture)).cy);
        EXPECT_EQ(MulDiv(titleBefore, s.scale100, 100), fontHeight(title));
        EXPECT_EQ(systemMetric(SM_CXICON, s.dpi), iconSize(win.dlg, ICON_BIG).cx);
        EXPECT_EQ(systemMetric(SM_CXSMICON, s.dpi), iconSize(win.dlg, ICON_SMALL).cx);
    }
}

// The list's columns are its own, so nobody else rescales them; back at the first scaling they
// have their first widths again.
TEST_F(OtherMonitor, TheImportedCommandsListKeepsItsColumnsInProportion) {
    hInst = GetModuleHandleW(nullptr);
    init(0x200);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    FileContents contents;
    FileRecord record;
    record.name = L"Scan";
    record.group = L"Default";
    record.cmd = L"C:\\Tools\\scan.exe /all";
    contents.records.push_back(record);
    CommandsChoice choice{&contents, true};
    HWND dlg = CreateDialogParamW(hInst, MAKEINTRESOURCEW(IDD_IMPCMDS), nullptr, ImpCmdsProc,
                                  reinterpret_cast<LPARAM>(&choice));
    ASSERT_TRUE(dlg);
    HWND list = GetDlgItem(dlg, IDC_CMDS_LIST);
    std::vector<int> first;
    for (int i = 0; i < 3; ++i) first.push_back(static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0)));
    RECT r = windowRect(dlg);
    for (UINT dpi : {144u, 192u, 96u}) {
        monitorDpi = dpi;
        SendMessageW(dlg, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(scaledPx(first[i], dpi), SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0), 1) << dpi << " column " << i;
    }
    DestroyWindow(dlg);
}
