/*
 * Decides what the reminder pages may do while an administrator holds the managed group or forbids
 * own reminders or commands. refusedByPolicy and notifyRefusedByPolicy filter a page's commands
 * and notifications before they run. showPolicyLocks disables the matching controls and fills the
 * policy line, using policyNote for the text. It also keeps a tooltip for that line as a property
 * of the page, which forgetPolicyLocks takes away and destroys when the page goes.
 */
#include "managedgroup.h"

#include "manager.h"
#include "policy.h"

#include <commctrl.h>

#include "dpi.h"

namespace {

// The property under which a page holds its policy-line tooltip, so repeated showPolicyLocks calls
// reuse one window.
const wchar_t TIP[] = L"Tolva.PolicyTip";

// Null is never managed, and a reminder in a managed group counts only when it is a custom one.
bool managed(const Reminder* rem) { return rem && rem->isCustom && isManagedGroup(rem->group); }

std::wstring text(int id) {
    HeapText t(getString(id));
    // A text that cannot be looked up gives an empty string rather than a null.
    return t.get() ? std::wstring(t) : std::wstring();
}

// Windows' own words for a code, on one line.
std::wstring systemReason(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // An unknown code falls back to its number, e.g. 1234 gives "(1234)".
    std::wstring reason = n && buffer ? std::wstring(buffer, n) : L"(" + std::to_wstring(code) + L")";
    LocalFree(buffer);
    // Windows' text ends in a line break and usually a dot; both go, so "Access is denied.\r\n"
    // becomes "Access is denied".
    for (wchar_t& c : reason)
        if (c == L'\r' || c == L'\n') c = L' ';
    while (!reason.empty() && (reason.back() == L' ' || reason.back() == L'.')) reason.pop_back();
    return reason;
}

} // namespace

// Each "%s" takes the next value; a "%s" with none left vanishes and surplus values are dropped,
// so "%s in %s" with {"a"} gives "a in ". A null format gives an empty string.
std::wstring fillTexts(const wchar_t* format, std::initializer_list<std::wstring> values) {
    std::wstring out;
    auto next = values.begin();
    for (const wchar_t* p = format ? format : L""; *p; ++p) {
        if (p[0] == L'%' && p[1] == L's') {
            if (next != values.end()) out += *next++;
            // Steps over the 's' so the loop's own increment moves past the field.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::wstring policyNote(const wchar_t* group) {
    if (group && isManagedGroup(group)) {
        ManagedError error;
        if (lastManagedError(error)) {
            // With no system code, the line number of the error is filled into text 0x682 instead.
            std::wstring reason = error.code ? systemReason(error.code)
                                             : fillNumber(text(0x682).c_str(), static_cast<long long>(error.line));
            HeapText format(getString(0x681));
            return fillTexts(format, {reason, error.file});
        }
        std::wstring note = text(0x680);
        RegKey state;
        // Starting at 1 means a missing key, a missing value or a value of another size adds
        // nothing; only a stored zero adds the sentence.
        DWORD taken = 1, size = sizeof taken;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, MANAGED_STATE_KEY, 0, KEY_QUERY_VALUE, state.out()) == ERROR_SUCCESS &&
            RegQueryValueExW(state, MANAGED_COMMANDS, nullptr, nullptr, reinterpret_cast<BYTE*>(&taken), &size) ==
                ERROR_SUCCESS &&
            size == sizeof taken && !taken)
            note += L" " + text(0x686);
        return note;
    }
    // Outside the managed group the note lists the forbidding policies, joined by a space; it is
    // empty when both allow.
    std::wstring note;
    if (!policyAllows(POLICY_ALLOW_OWN_REMINDERS)) note = text(0x683);
    if (!policyAllows(POLICY_ALLOW_COMMANDS)) note += (note.empty() ? L"" : L" ") + text(0x684);
    return note;
}

bool refusedByPolicy(const Reminder* current, const wchar_t* group, WPARAM command) {
    int id = LOWORD(command), code = HIWORD(command);
    bool click = code == BN_CLICKED;
    if (managed(current)) {
        // Its panel shows what the administrator set; typing and picking there change nothing.
        if (id == IDC_R_TEXT || id == IDC_R_FREQ || id == IDC_R_ACTIVE) return code == EN_CHANGE || code == CBN_SELCHANGE;
        if (click && (id == IDC_R_RENAME || id == IDC_R_CHGROUP || id == IDC_R_EDITCMD || id == IDC_R_DELREM))
            return true;
    }
    // Every check below concerns button clicks only.
    if (!click) return false;
    if (id == IDC_R_DELGROUP && group && isManagedGroup(group)) return true;
    if ((id == IDC_R_NEWREM || id == IDC_R_NEWGROUP) && !policyAllows(POLICY_ALLOW_OWN_REMINDERS)) return true;
    if (id == IDC_R_EDITCMD && !policyAllows(POLICY_ALLOW_COMMANDS)) return true;
    return false;
}

bool notifyRefusedByPolicy(const Reminder* current, const NMHDR* header) {
    if (!managed(current)) return false;
    // A date picked for a managed reminder is always refused; in the tree only Delete and F2 are.
    if (header->code == DTN_DATETIMECHANGE) return true;
    if (header->code == TVN_KEYDOWN) {
        WORD key = reinterpret_cast<const NMTVKEYDOWN*>(header)->wVKey;
        return key == VK_DELETE || key == VK_F2;
    }
    return false;
}

void showPolicyLocks(HWND page, const Reminder* current, const wchar_t* group) {
    if (!page) return;
    bool locked = managed(current);
    if (locked)
        for (int id : {IDC_R_RENAME, IDC_R_CHGROUP, IDC_R_EDITCMD, IDC_R_DELREM, IDC_R_FREQ, IDC_R_ACTIVE, IDC_R_DATE,
                       IDC_R_TIME})
            EnableWindow(GetDlgItem(page, id), FALSE);
    else EnableWindow(GetDlgItem(page, IDC_R_DELREM), current != nullptr); // nothing to delete without one
    // Read-only rather than disabled: the administrator's text can still be selected and copied.
    SendDlgItemMessageW(page, IDC_R_TEXT, EM_SETREADONLY, locked, 0);
    // The group's Delete button is disabled only for the managed group.
    EnableWindow(GetDlgItem(page, IDC_R_DELGROUP), !(group && isManagedGroup(group)));
    bool own = policyAllows(POLICY_ALLOW_OWN_REMINDERS);
    EnableWindow(GetDlgItem(page, IDC_R_NEWREM), own);
    EnableWindow(GetDlgItem(page, IDC_R_NEWGROUP), own);
    // Only disables: the button is left as the page set it when commands are allowed.
    if (!policyAllows(POLICY_ALLOW_COMMANDS)) EnableWindow(GetDlgItem(page, IDC_R_EDITCMD), FALSE);
    std::wstring note = policyNote(group);
    HWND line = GetDlgItem(page, IDC_R_POLICY);
    SetWindowTextW(line, note.c_str());
    ShowWindow(line, note.empty() ? SW_HIDE : SW_SHOWNA);
    // One line is all the page has room for; a path or a long translation ends in an ellipsis
    // there, and the whole text shows when the pointer rests on it.
    HWND tip = static_cast<HWND>(GetPropW(page, TIP));
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = page;
    tool.uId = reinterpret_cast<UINT_PTR>(line);
    tool.lpszText = note.data();
    // Made on the first call for a page that has the line; the tool is the line's own window,
    // subclassed so it sees the pointer itself.
    if (!tip && line) {
        tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, page, nullptr, nullptr, nullptr);
        if (!tip) return;
        SetPropW(page, TIP, tip);
        SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, scaledPx(400, windowDpi(page)));
        SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Runs on every call, since the note changes with the selection.
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void forgetPolicyLocks(HWND page) {
    // RemovePropW hands back the stored tooltip, so a second call finds none and destroys nothing.
    if (HWND tip = static_cast<HWND>(RemovePropW(page, TIP))) DestroyWindow(tip);
}

bool builtinRefusedByPolicy(WPARAM command) {
    // Only a click on the built-in page's command button is refused, and only while commands are
    // not allowed.
    return LOWORD(command) == IDC_X_EDITCMD && HIWORD(command) == BN_CLICKED && !policyAllows(POLICY_ALLOW_COMMANDS);
}

void showCommandLock(HWND page, int editCommandId) {
    if (page && !policyAllows(POLICY_ALLOW_COMMANDS)) EnableWindow(GetDlgItem(page, editCommandId), FALSE);
}
