// The reminder popup sized for what it shows: a name and a text of the longest lengths the store
// allows, in any language and at any scaling, show whole. The template gives the smallest popup;
// rows that need more room push the rows under them down and the window grows with them.
#include "Tolva.h"

#include <algorithm>

PopupRows stackPopupRows(const PopupRows& layout, int nameNeeded, int textNeeded, int dueNeeded, int mostHeight) {
    PopupRows out = layout;
    out.nameHeight = std::max(layout.nameHeight, nameNeeded);
    out.textTop = layout.textTop + (out.nameHeight - layout.nameHeight);
    out.textHeight = std::max(layout.textHeight, textNeeded);
    // What lies between the rows in the template stays between them.
    int textToDue = layout.dueTop - (layout.textTop + layout.textHeight);
    int dueToButtons = layout.buttonsTop - (layout.dueTop + layout.dueHeight);
    int belowButtons = layout.height - layout.buttonsTop;
    auto stackBelowText = [&] {
        out.dueTop = out.textTop + out.textHeight + textToDue;
        out.dueHeight = std::max(layout.dueHeight, dueNeeded);
        out.buttonsTop = out.dueTop + out.dueHeight + dueToButtons;
        out.height = out.buttonsTop + belowButtons;
    };
    stackBelowText();
    // Never taller than the work area, so the buttons stay on the screen: only a text far longer
    // than the store takes (a damaged or hand-made store) gets there, and loses its end.
    if (mostHeight > 0 && out.height > mostHeight) {
        out.textHeight = std::max(layout.textHeight, out.textHeight - (out.height - mostHeight));
        stackBelowText();
    }
    return out;
}

ButtonRow popupButtonRow(int clientWidth, int edge, int gap, int doneWidth, int launchWidth, int laterWidth,
                         bool launchShown) {
    ButtonRow row{};
    if (launchShown) {
        row.done = {edge, doneWidth};
        row.later = {clientWidth - edge - laterWidth, laterWidth};
        // Launch in the middle of what is left, so the two gaps differ by a pixel at most.
        int between = row.later.left - (edge + doneWidth);
        row.launch = {edge + doneWidth + (between - launchWidth) / 2, launchWidth};
        return row;
    }
    // Two buttons share the row, as in a message box: the room Launch leaves goes to them, which
    // long translations of Remind Later need most.
    int both = clientWidth - 2 * edge - gap;
    row.done = {edge, both / 2};
    row.later = {edge + both / 2 + gap, both - both / 2};
    row.launch = {0, 0};
    return row;
}

int neededTextHeight(HWND control) {
    int length = GetWindowTextLengthW(control);
    if (length <= 0) return 0;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), length + 1)));
    RECT room{};
    GetClientRect(control, &room);
    HDC dc = GetDC(control);
    if (!dc) return 0;
    // The font the control draws with, and the flags a static draws its text with.
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    RECT need{0, 0, room.right, 0};
    UINT flags = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
    if ((GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_CENTER) flags |= DT_CENTER;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, flags);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return need.bottom - need.top;
}

namespace {

// A rectangle of the template, in the dialog's pixels at its present font and scaling.
RECT mapped(HWND dlg, int x, int y, int width, int height) {
    RECT r{x, y, x + width, y + height};
    MapDialogRect(dlg, &r);
    return r;
}

void place(HWND dlg, int id, int left, int top, int width, int height) {
    SetWindowPos(GetDlgItem(dlg, id), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

PopupRows templateRows(HWND dlg) {
    RECT name = mapped(dlg, POPUP_TEXT_X, POPUP_NAME_Y, POPUP_TEXT_WIDTH, POPUP_NAME_HEIGHT);
    RECT body = mapped(dlg, POPUP_TEXT_X, POPUP_BODY_Y, POPUP_TEXT_WIDTH, POPUP_BODY_HEIGHT);
    RECT due = mapped(dlg, POPUP_TEXT_X, POPUP_DUE_Y, POPUP_TEXT_WIDTH, POPUP_DUE_HEIGHT);
    RECT buttons = mapped(dlg, 0, POPUP_BUTTONS_Y, POPUP_WIDTH, POPUP_BUTTON_HEIGHT);
    RECT whole = mapped(dlg, 0, 0, POPUP_WIDTH, POPUP_HEIGHT);
    PopupRows rows{};
    rows.nameTop = name.top;
    rows.nameHeight = name.bottom - name.top;
    rows.textTop = body.top;
    rows.textHeight = body.bottom - body.top;
    rows.dueTop = due.top;
    rows.dueHeight = due.bottom - due.top;
    rows.buttonsTop = buttons.top;
    rows.height = whole.bottom;
    return rows;
}

PopupRows fitReminderPopup(HWND dlg, int mostHeight) {
    PopupRows layout = templateRows(dlg);
    RECT whole = mapped(dlg, 0, 0, POPUP_WIDTH, POPUP_HEIGHT);
    RECT column = mapped(dlg, POPUP_TEXT_X, 0, POPUP_TEXT_WIDTH, 0);
    int left = column.left, width = column.right - column.left;
    // Measured at the template's width, which the rows keep.
    place(dlg, IDC_NAME, left, layout.nameTop, width, layout.nameHeight);
    place(dlg, IDC_TEXT, left, layout.textTop, width, layout.textHeight);
    place(dlg, IDC_DUE, left, layout.dueTop, width, layout.dueHeight);
    PopupRows rows = stackPopupRows(layout, neededTextHeight(GetDlgItem(dlg, IDC_NAME)),
                                    neededTextHeight(GetDlgItem(dlg, IDC_TEXT)),
                                    neededTextHeight(GetDlgItem(dlg, IDC_DUE)), mostHeight);
    place(dlg, IDC_NAME, left, rows.nameTop, width, rows.nameHeight);
    place(dlg, IDC_TEXT, left, rows.textTop, width, rows.textHeight);
    place(dlg, IDC_DUE, left, rows.dueTop, width, rows.dueHeight);

    RECT button = mapped(dlg, 0, POPUP_BUTTONS_Y, POPUP_BUTTON_WIDTH, POPUP_BUTTON_HEIGHT);
    RECT launch = mapped(dlg, 0, 0, POPUP_LAUNCH_WIDTH, 0), edge = mapped(dlg, POPUP_EDGE, 0, POPUP_GAP, 0);
    // The popup is not shown yet while it lays itself out: the style says whether Launch will be.
    bool launchShown = (GetWindowLongW(GetDlgItem(dlg, IDC_LAUNCH), GWL_STYLE) & WS_VISIBLE) != 0;
    ButtonRow row = popupButtonRow(whole.right, edge.left, edge.right - edge.left, button.right, launch.right,
                                   button.right, launchShown);
    int height = button.bottom - button.top;
    place(dlg, IDC_DONE, row.done.left, rows.buttonsTop, row.done.width, height);
    place(dlg, IDC_LATER, row.later.left, rows.buttonsTop, row.later.width, height);
    if (launchShown) place(dlg, IDC_LAUNCH, row.launch.left, rows.buttonsTop, row.launch.width, height);

    // The popup has no frame: its window is its client area.
    SetWindowPos(dlg, nullptr, 0, 0, whole.right, rows.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return rows;
}
