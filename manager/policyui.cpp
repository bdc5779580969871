// Settings an administrator holds by Group Policy: the page shows the policy's value in a disabled
// control and says why on its line. The user's stored value is left alone, so it is what the page
// shows again once the policy goes.
#include "manager.h"
#include "policy.h"
#include "resource.h"

#include "common.h"
#include "managed.h"

namespace {

// What a policy makes a control show; `held` false when no policy holds it.
struct Held {
    bool held = false;
    int shown = 0; // check state, or list index
};

Held startAtSignIn() {
    DWORD value = 0;
    if (getPolicyDword(POLICY_START_AT_SIGN_IN, &value) == POLICY_NONE) return {};
    return {true, value != 0};
}

Held dueDate() {
    DWORD value = 0;
    if (getPolicyDword(POLICY_DISPLAY_DUE_DATE, &value) == POLICY_NONE) return {};
    return {true, isDisplayDueDate() != 0};
}

Held language() {
    if (!isLanguageLocked()) return {};
    return {true, getLangIndex(getLanguage())};
}

Held autoUpdate() {
    DWORD value = 0;
    // A value the notifier would not obey is no policy: the user's own choice stands.
    if (getPolicyDword(POLICY_AUTO_UPDATE, &value) == POLICY_NONE || value > 2) return {};
    return {true, getAutoUpdate()};
}

enum Kind { CHECK_BOX, LIST };

struct PolicyControl {
    int control;
    Kind kind;
    Held (*read)();
};

const PolicyControl SETTINGS_CONTROLS[] = {
    {IDC_S_RUN, CHECK_BOX, startAtSignIn},
    {IDC_S_LANG, LIST, language},
    {IDC_S_DUEDATE, CHECK_BOX, dueDate},
};
const PolicyControl UPDATE_CONTROLS[] = {
    {IDC_U_PREF, LIST, autoUpdate},
};

void apply(HWND page, std::span<const PolicyControl> controls, int lineId) {
    bool anyHeld = false;
    for (const PolicyControl& row : controls) {
        HWND control = GetDlgItem(page, row.control);
        if (!control) continue;
        Held held = row.read();
        if (held.held) {
            if (row.kind == CHECK_BOX)
                SendMessageW(control, BM_SETCHECK, held.shown ? BST_CHECKED : BST_UNCHECKED, 0);
            else
                SendMessageW(control, CB_SETCURSEL, held.shown, 0);
        }
        EnableWindow(control, !held.held);
        anyHeld |= held.held;
    }
    HWND line = GetDlgItem(page, lineId);
    if (!line) return;
    HeapText text(getString(IDS_MANAGED_BY_ADMIN));
    SetWindowTextW(line, text.get() ? text.get() : L"");
    ShowWindow(line, anyHeld ? SW_SHOWNA : SW_HIDE);
}

} // namespace

void applySettingsPolicies(HWND page) {
    apply(page, SETTINGS_CONTROLS, IDC_S_MANAGED);
    // An import makes reminders of the user's own, which the administrator may have ruled out; the
    // import itself refuses too, this spares the user a button that can only say no.
    if (HWND import = GetDlgItem(page, IDC_S_IMPORT)) EnableWindow(import, policyAllows(POLICY_ALLOW_OWN_REMINDERS));
}

void applyUpdatePolicies(HWND page) { apply(page, UPDATE_CONTROLS, IDC_U_MANAGED); }
