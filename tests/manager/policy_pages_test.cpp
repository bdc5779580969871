// The Settings and Updates pages under each policy, as tests/tools/policy_pages.py sets and clears
// it with tools/policy.py, the way a Group Policy client leaves the values: the control shows the
// policy's value, disabled, with the page's line; cleared, it shows the user's own value again, and
// the user's stored value never changed either way.
//   TOLVA_POLICY_CASE  a row of CASES; TOLVA_POLICY_HELD  1 while the script has the policy set.
// Without them (an ordinary run of the test program) there is nothing to look at.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mgr_support.h"
#include "resource.h"

namespace {

const wchar_t RUN[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring env(const wchar_t* name) {
    wchar_t value[256] = L"";
    DWORD n = GetEnvironmentVariableW(name, value, 256);
    return n && n < 256 ? value : L"";
}

DWORD userDword(const wchar_t* value) {
    DWORD data = 99, size = sizeof data;
    RegGetValueW(HKEY_CURRENT_USER, TOLVA_KEY, value, RRF_RT_REG_DWORD, nullptr, &data, &size);
    return data;
}

bool visible(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
int shown(HWND page, int id, bool list) {
    return list ? static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0))
                : IsDlgButtonChecked(page, id) == BST_CHECKED;
}

struct Case {
    const wchar_t* name;
    int tab, control, line;
    bool list;
    int held, own;             // what the control shows under the policy, and with the user's own value
    const wchar_t* stored;     // the user's value that must stay as it is (null: the Run value)
    DWORD storedValue;
};
// The user's own values, set before the window opens: start at sign-in off (no Run value), the due
// date shown, English, ask before installing updates. The script sets the opposite.
const Case CASES[] = {
    {L"StartAtSignIn", TAB_SETTINGS, IDC_S_RUN, IDC_S_MANAGED, false, 1, 0, nullptr, 0},
    {L"DisplayDueDate", TAB_SETTINGS, IDC_S_DUEDATE, IDC_S_MANAGED, false, 0, 1, L"DisplayDueDate", 1},
    {L"LockLanguage", TAB_SETTINGS, IDC_S_LANG, IDC_S_MANAGED, true, 0 /* Deutsch */, 1, L"Language", 1},
    {L"AutoUpdate", TAB_UPDATE, IDC_U_PREF, IDC_U_MANAGED, true, 2, 1, L"AutoUpdate", 1},
    {L"AllowOwnReminders", TAB_SETTINGS, IDC_S_IMPORT, -1, false, -1, -1, nullptr, 0},
};

} // namespace

TEST(PolicyPages, ShowWhatThePolicyHolds) {
    std::wstring name = env(L"TOLVA_POLICY_CASE");
    if (name.empty()) GTEST_SKIP() << "run by tests/tools/policy_pages.py";
    const Case* c = nullptr;
    for (const Case& row : CASES)
        if (name == row.name) c = &row;
    ASSERT_NE(nullptr, c) << "no case " << testing::PrintToString(std::string(name.begin(), name.end()));
    bool held = env(L"TOLVA_POLICY_HELD") == L"1";

    prepareStore(1);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN, L"Tolva");
    setUserDword(L"DisplayDueDate", 1);
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(1)));
    setUserDword(L"AutoUpdate", 1);
    {
        MainWindow win;
        HWND page = win.page(c->tab);
        ASSERT_TRUE(page);
        win.showTab(c->tab);
        EXPECT_EQ(!held, enabled(page, c->control));
        if (c->line >= 0) {
            EXPECT_EQ(held, visible(page, c->line));
            if (held) {
                EXPECT_EQ(lang(0x640), itemTextOf(page, c->line));
            }
        }
        if (c->held >= 0) {
            EXPECT_EQ(held ? c->held : c->own, shown(page, c->control, c->list));
        }
        if (held) {
            runPostedMessages(400);
            std::wstring shotName = std::wstring(L"\\manager-policy-") + c->name + L".bmp";
            EXPECT_TRUE(saveScreenshot(artifactsFolder() + shotName));
        }
    }
    if (c->stored) {
        EXPECT_EQ(c->storedValue, userDword(c->stored));
    }
    HKEY run = nullptr;
    if (!c->stored && c->held >= 0 && RegOpenKeyExW(HKEY_CURRENT_USER, RUN, 0, KEY_QUERY_VALUE, &run) == ERROR_SUCCESS) {
        EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(run, L"Tolva", nullptr, nullptr, nullptr, nullptr));
        RegCloseKey(run);
    }
}

// Windows announces a Group Policy refresh to every window: an open manager follows it at once.
TEST(PolicyPages, AnOpenWindowFollowsAPolicyRefresh) {
    prepareStore(1);
    setUserDword(L"AutoUpdate", 1);
    removePolicies();
    MainWindow win;
    HWND page = win.page(TAB_UPDATE);
    win.showTab(TAB_UPDATE);
    auto refresh = [&] { SendMessageW(win.dlg, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy")); };
    EXPECT_TRUE(enabled(page, IDC_U_PREF));

    setPolicyDword(true, L"AutoUpdate", 2);
    // Another setting's change is not a refresh.
    SendMessageW(win.dlg, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    EXPECT_TRUE(enabled(page, IDC_U_PREF));
    refresh();
    EXPECT_FALSE(enabled(page, IDC_U_PREF));
    EXPECT_EQ(2, shown(page, IDC_U_PREF, true));
    EXPECT_TRUE(visible(page, IDC_U_MANAGED));

    removePolicies();
    refresh();
    EXPECT_TRUE(enabled(page, IDC_U_PREF));
    EXPECT_EQ(1, shown(page, IDC_U_PREF, true));
    EXPECT_FALSE(visible(page, IDC_U_MANAGED));
    EXPECT_EQ(1u, userDword(L"AutoUpdate"));
}
