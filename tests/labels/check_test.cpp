// The measuring itself, on controls of known size: a check that passes every dialog because it
// measures with the wrong font or forgets a glyph would say nothing about the real dialogs.
#include "labelcheck.h"

#include <commctrl.h>

namespace {

// Owns a GDI font for the tests. The negative height asks for a character height of that many
// pixels. The handle is deleted with the object, so a Font must be declared before any Host whose
// controls use it.
struct Font {
    HFONT h;
    explicit Font(int height, const wchar_t* face = L"Tahoma")
        : h(CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face)) {}
    ~Font() { DeleteObject(h); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
};

// A window to put test controls on, gone with the test.
struct Host {
    // The parent is created with the Host and is never shown. The checks read each control's
    // WS_VISIBLE bit, not whether it appears on screen, so this does not matter.
    HWND hwnd = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 800, 400, nullptr, nullptr, nullptr, nullptr);
    ~Host() { DestroyWindow(hwnd); }
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    // Each control starts at the parent's origin with the given size. The id travels in the menu
    // parameter, as child windows take it, and reports name a control by it. The font is only
    // lent, so the control does not delete it.
    HWND add(const wchar_t* cls, DWORD style, const wchar_t* text, int width, int height, HFONT font, int id = 0) const {
        HWND c = CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, width, height, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        // measureText reads this font back with WM_GETFONT; without it the control would be
        // measured in the system font.
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return c;
    }
};

// The room the cases give, at the screen's scaling: the furniture of a control (frames, glyphs,
// focus rectangles) grows with it, the test fonts do not.
int px(int at96) {
    // Scales the same way the checker scales its margins, so at 144 dpi px(20) is 30 and each case
    // keeps its spare room or shortfall.
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return MulDiv(at96, dpi, 96);
}

// Width and height of the text on one line, with no prefix handling; the cases build their sizes
// on this.
SIZE textSize(HFONT font, const wchar_t* text) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &s);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return s;
}

TEST(LabelCheck, MeasuresWithTheControlsFontAndFurniture) {
    Font font(11), big(40);
    const wchar_t* word = L"Reminder";
    // A push button loses 2*px(4) across, so w.cx + px(20) leaves px(12) spare and w.cx + px(2)
    // falls px(6) short. A check box or radio button loses px(20) and a group box px(18).
    SIZE w = textSize(font.h, word);
    struct Case {
        const char* what;
        const wchar_t* cls;
        DWORD style;
        const wchar_t* text;
        int width, height;
        // Set only for the last case: the control gets the 40-pixel font, so that case fails only
        // if the control's own font is measured rather than the small one.
        bool bigFont;
        // "Reminder Reminder" is too wide for one line, and with one line of height that is the
        // finding; with two lines of height it may wrap. A single unbreakable word stays wider
        // than the label however tall the label is.
        bool fits;
    } const CASES[] = {
        {"button with room", L"Button", BS_PUSHBUTTON, word, w.cx + px(20), w.cy + px(10), false, true},
        {"button as wide as its text: the frame covers the ends", L"Button", BS_PUSHBUTTON, word, w.cx + px(2), w.cy + px(10),
         false, false},
        {"button too low", L"Button", BS_PUSHBUTTON, word, w.cx + px(20), w.cy, false, false},
        {"check box with room", L"Button", BS_AUTOCHECKBOX, word, w.cx + px(30), w.cy + px(2), false, true},
        {"check box as wide as its text: the glyph pushes it out", L"Button", BS_AUTOCHECKBOX, word, w.cx + px(4),
         w.cy + px(2), false, false},
        {"radio button as wide as its text", L"Button", BS_AUTORADIOBUTTON, word, w.cx + px(4), w.cy + px(2), false, false},
        {"group box caption into the corner", L"Button", BS_GROUPBOX, word, w.cx + px(4), px(60), false, false},
        {"group box with room", L"Button", BS_GROUPBOX, word, w.cx + px(30), px(60), false, true},
        {"label that fits exactly", L"Static", SS_LEFT, word, w.cx, w.cy, false, true},
        {"label that wraps onto a line it does not have", L"Static", SS_LEFT, L"Reminder Reminder", w.cx + px(4), w.cy,
         false, false},
        {"label with the second line it needs", L"Static", SS_LEFT, L"Reminder Reminder", w.cx + px(4), 2 * w.cy, false,
         true},
        {"a word longer than the label", L"Static", SS_LEFT, L"ReminderReminder", w.cx + px(4), 4 * w.cy, false, false},
        {"the prefix shows no ampersand", L"Static", SS_LEFT, L"&Reminder", w.cx, w.cy, false, true},
        {"without prefixes the ampersand shows", L"Static", SS_LEFT | SS_NOPREFIX, L"&Reminder", w.cx, w.cy, false,
         false},
        {"the control's own font is measured", L"Static", SS_LEFT, word, w.cx + px(20), 60, true, false},
    };
    // Declared after the fonts, so the host and its controls are destroyed before the fonts are.
    Host host;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        HWND control = host.add(c.cls, c.style, c.text, c.width, c.height, c.bigFont ? big.h : font.h);
        auto fit = measureText(control);
        // Every case is a text control with text, so a value is expected; ASSERT stops the test
        // before the dereference below.
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->fits(), c.fits) << "needs " << fit->needed.cx << "x" << fit->needed.cy << ", has "
                                       << fit->available.cx << "x" << fit->available.cy;
        DestroyWindow(control);
    }
    // No value for an empty text, for a class that is neither Static nor Button, and for a static
    // that shows a picture.
    EXPECT_FALSE(measureText(host.add(L"Static", SS_LEFT, L"", 100, 20, font.h)));
    EXPECT_FALSE(measureText(host.add(L"Edit", 0, word, 10, 10, font.h)));
    EXPECT_FALSE(measureText(host.add(L"Static", SS_BITMAP, word, 10, 10, font.h)));
}

TEST(LabelCheck, ReadsMnemonicsAsTheControlsShowThem) {
    struct Case {
        const wchar_t* text;
        // A doubled ampersand is a literal one and consumes both characters, so "&&&Save" yields
        // S. A trailing ampersand has nothing to underline, and keys come back upper-cased, g as G
        // and é as É.
        std::vector<wchar_t> keys;
    } const CASES[] = {
        {L"&Save", {L'S'}},      {L"Change &group", {L'G'}}, {L"Save && Close", {}}, {L"&&&Save", {L'S'}},
        {L"At the end &", {}},   {L"&\u00e9tat", {L'\u00c9'}}, {L"No key", {}},
    };
    for (const Case& c : CASES) EXPECT_EQ(mnemonics(c.text), c.keys) << std::wstring(c.text);
}

TEST(LabelCheck, ReportsKeysUsedTwiceAndTextsThatDoNotFit) {
    Font font(11);
    // main stands for the window around the page: its keys count against the page's, so controls 5
    // and 6 clash over C.
    Host page, main;
    page.add(L"Button", BS_PUSHBUTTON, L"&Save", px(100), px(24), font.h, 1);
    page.add(L"Button", BS_AUTOCHECKBOX, L"&show dates", px(200), px(20), font.h, 2);
    page.add(L"Static", SS_LEFT | SS_NOPREFIX, L"&Size", px(100), px(20), font.h, 3); // shows "&S", takes no key
    page.add(L"Static", SS_LEFT, L"&Frequency:", px(100), px(20), font.h, 4);
    page.add(L"Button", BS_PUSHBUTTON, L"Fish && &Chips", px(100), px(24), font.h, 5);
    main.add(L"Button", BS_PUSHBUTTON, L"&Close", px(100), px(24), font.h, 6);
    page.add(L"Button", BS_PUSHBUTTON, L"A caption far too long for its button", px(60), px(24), font.h, 7);
    // The combo box has no text of its own, so only its entries are checked: "Yes" fits the px(60)
    // item area, and the long entry does not.
    HWND list = page.add(WC_COMBOBOXW, CBS_DROPDOWNLIST, L"", px(60), px(200), font.h, 8);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Yes"));
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"An entry wider than the list"));

    // The language name given here starts each report line.
    Findings found{L"Test"};
    found.checkDialog(nullptr, 1, L"page", page.hwnd, {main.hwnd});
    // The clashes come from a map ordered by key, so C comes before S. Within a key the page's
    // controls come before main's. S joins 1 and 2 because keys are upper-cased; 3 takes no key
    // and 4 is alone on F.
    ASSERT_EQ(found.clashes.size(), 2u) << joined(found.clashes);
    EXPECT_NE(found.clashes[0].find(L"key C used by 5 \"Fish && &Chips\" 6 \"&Close\""), std::wstring::npos)
        << found.clashes[0];
    EXPECT_NE(found.clashes[1].find(L"key S used by 1 \"&Save\" 2 \"&show dates\""), std::wstring::npos)
        << found.clashes[1];
    // Only 7 and 8 fall short; the other captions fit their widths.
    ASSERT_EQ(found.misfits.size(), 2u) << joined(found.misfits);
    EXPECT_EQ(found.misfits[0].find(L"Test, page, control 7 (button): \"A caption far too long for its button\" needs "),
              0u)
        << found.misfits[0];
    EXPECT_EQ(found.misfits[1].find(L"Test, page, control 8 (drop-down list entry): \"An entry wider than the list\""),
              0u)
        << found.misfits[1];
}

// Shown controls that share pixels; a group box around others, a picture others lie wholly on, a
// hidden control and controls that only touch are no finding.
TEST(LabelCheck, ReportsShownControlsThatCoverEachOther) {
    Font font(11);
    Host dlg;
    // SWP_NOZORDER leaves sibling order as adding made it; each expected report names the earlier
    // control of its pair first.
    auto put = [&](const wchar_t* cls, DWORD style, int id, int x, int y, int cx, int cy) {
        HWND c = dlg.add(cls, style, L"Text", cx, cy, font.h, id);
        SetWindowPos(c, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Covers controls 2 to 8 but is skipped as a frame.
    put(L"Button", BS_GROUPBOX | WS_VISIBLE, 1, 0, 0, 300, 200);
    put(L"Static", SS_LEFT | WS_VISIBLE, 2, 10, 20, 100, 20);
    put(L"Edit", WS_VISIBLE, 3, 105, 20, 100, 20);     // 5 px into the label
    // Rectangles that only meet at an edge have no common area, so IntersectRect finds nothing.
    put(L"Button", BS_PUSHBUTTON | WS_VISIBLE, 4, 10, 40, 100, 24); // touches the label's bottom
    put(L"Static", SS_LEFT, 5, 10, 20, 100, 20);        // hidden under the label
    put(L"Button", BS_PUSHBUTTON | WS_VISIBLE, 6, 110, 40, 50, 24); // beside button 4
    put(L"Edit", WS_VISIBLE, 7, 200, 100, 100, 20);
    // The common part is 250..300 by 110..120, which gives 50x10.
    put(L"Static", SS_LEFT | WS_VISIBLE, 8, 250, 110, 100, 20); // the edit's lower right quarter
    put(L"Static", SS_OWNERDRAW | WS_VISIBLE, 9, 400, 0, 200, 100); // a picture: a backdrop to what lies on it
    // Lies wholly inside picture 9, so the common rectangle equals the button's and no finding
    // results. Control 11 shares only 580..600 by 90..100.
    put(L"Button", BS_PUSHBUTTON | WS_VISIBLE, 10, 420, 20, 50, 24);
    put(L"Button", BS_PUSHBUTTON | WS_VISIBLE, 11, 580, 90, 50, 24); // hangs over the picture's corner

    Findings found{L"Test"};
    found.checkDialog(nullptr, 1, L"dialog", dlg.hwnd);
    ASSERT_EQ(found.overlaps.size(), 3u) << joined(found.overlaps);
    EXPECT_EQ(found.overlaps[0], L"Test, dialog, control 2 (static) and control 3 (control) share 5x20 px");
    EXPECT_EQ(found.overlaps[1], L"Test, dialog, control 7 (control) and control 8 (static) share 50x10 px");
    EXPECT_EQ(found.overlaps[2], L"Test, dialog, control 9 (static) and control 11 (button) share 20x10 px");
}

} // namespace
