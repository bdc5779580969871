// What the administrator holds on the reminder pages: the managed group read-only, and the
// policies against reminders and commands of the user's own. Policies are set in the user's policy
// key as a Group Policy client leaves them.
#include <gtest/gtest.h>

#include "fixture.h"
#include "impexp.h"
#include "managed.h"
#include "mgr_support.h"
#include "policy.h"
#include "reminderpage.h"

namespace {

// The test thread's id, handed to every ModalAnswer and ModalScript. Clicks reach the pages
// through SendMessageW, so any dialog a handler opens runs on this thread.
const DWORD ME = GetCurrentThreadId();

// RegCreateKeyExW creates MANAGED_STATE_KEY under the current user if it is missing, so state can
// be written before anything else has made the key.
void setStateValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, MANAGED_STATE_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// Used as the policy value, as the group's mark and as the error file. sizeof counts the
// terminating null, which a REG_SZ size must include.
const wchar_t SHARE_FILE[] = L"\\\\server\\share\\office.tlm";

class Administered : public ::testing::Test {
  protected:
    // Each test starts with no policies and no managed state. The store holds one user-owned
    // reminder "Mine" in Default, due 3*24*60 = 4320 minutes from now, so its controls can be set
    // against the managed group's.
    void SetUp() override {
        prepareStore();
        removePolicies();
        RegDeleteTreeW(HKEY_CURRENT_USER, MANAGED_STATE_KEY);
        storeCustom(L"Default", L"Mine", nowPlusMinutes(3 * 24 * 60), L"My own");
    }
    // Policies and state live in HKCU and outlast the process, so they are removed again and later
    // tests are not affected.
    void TearDown() override {
        removePolicies();
        RegDeleteTreeW(HKEY_CURRENT_USER, MANAGED_STATE_KEY);
    }
    // The group as the notifier leaves it: marked with the file it came from.
    static void makeManagedGroup() {
        // The policy and the MANAGED_MARK value under the group's key both name SHARE_FILE. The
        // second test shows that removing the policy alone gives the group back to the user.
        setPolicyText(true, POLICY_MANAGED_FILE, SHARE_FILE);
        makeGroup(MANAGED_GROUP_NAME);
        HKEY key;
        // RegOpenKeyExW does not create keys, so the group must already exist, made on the line
        // before. The path is joined from string literals at compile time.
        RegOpenKeyExW(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\" MANAGED_GROUP_NAME, 0, KEY_SET_VALUE, &key);
        RegSetValueExW(key, MANAGED_MARK, 0, REG_SZ, reinterpret_cast<const BYTE*>(SHARE_FILE), sizeof SHARE_FILE);
        RegCloseKey(key);
        // "UPS" is due 2*24*60 = 2880 minutes from now. Its frequency comes from storeCustom's
        // default, which the first test expects to read back as FREQ_DAILY.
        storeCustom(MANAGED_GROUP_NAME, L"UPS", nowPlusMinutes(2 * 24 * 60), L"Check the UPS");
    }
};

bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
// A read-only edit stays enabled, so its state is read from the ES_READONLY style bit instead of
// IsWindowEnabled.
bool readOnly(HWND page, int id) { return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & ES_READONLY) != 0; }
// A hidden policy line gives an empty string, so "no note" compares equal to L"" whatever text the
// hidden control still holds.
std::wstring note(HWND page) {
    HWND line = GetDlgItem(page, IDC_R_POLICY);
    return IsWindowVisible(line) ? itemTextOf(page, IDC_R_POLICY) : std::wstring();
}

} // namespace

TEST_F(Administered, TheManagedGroupCanBeReadAndNotChanged) {
    makeManagedGroup();
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    HWND page = win.page(TAB_CUSTOM);
    // The due time is taken before any change is tried, so it can later show that the refused save
    // did not move it.
    const SYSTEMTIME due = *storedCustom(MANAGED_GROUP_NAME, L"UPS")->nextDue;

    ASSERT_TRUE(selectItem(page, IDC_R_TREE, MANAGED_GROUP_NAME));
    EXPECT_FALSE(enabled(page, IDC_R_DELGROUP));
    EXPECT_EQ(note(page), lang(0x680));
    {   // Pressed anyway (a message, a key): no question, and the group stays.
        ModalAnswer none(ME, IDYES, 600);
        // click sends WM_COMMAND straight to the page and ignores the disabled state, so this
        // checks that the handler itself refuses.
        click(page, IDC_R_DELGROUP);
        EXPECT_FALSE(none.result().found);
    }
    // storedNames reads the custom store, not the tree, so this proves the group and its one
    // reminder are still stored.
    EXPECT_EQ(storedNames(TRUE, MANAGED_GROUP_NAME), std::vector<std::wstring>{L"UPS"});

    ASSERT_TRUE(selectItem(page, IDC_R_TREE, MANAGED_GROUP_NAME, L"UPS"));
    for (int id : {IDC_R_RENAME, IDC_R_CHGROUP, IDC_R_EDITCMD, IDC_R_DELREM, IDC_R_FREQ, IDC_R_ACTIVE, IDC_R_DATE, IDC_R_TIME})
        EXPECT_FALSE(enabled(page, id)) << "control " << id;
    EXPECT_TRUE(readOnly(page, IDC_R_TEXT));
    EXPECT_EQ(note(page), lang(0x680));
    // Lets pending posted messages run for a moment, so the screenshot that follows shows the
    // settled page.
    runPostedMessages(400);
    EXPECT_TRUE(saveScreenshot(artifactsFolder() + L"\\manager-managed-group.bmp"));

    // Every change sent to it anyway is refused: no dialog opens, and the store keeps the record.
    for (int id : {IDC_R_RENAME, IDC_R_CHGROUP, IDC_R_EDITCMD, IDC_R_DELREM}) {
        ModalAnswer none(ME, IDCANCEL, 600);
        click(page, id);
        EXPECT_FALSE(none.result().found) << "control " << id;
    }
    // Text, frequency and Save go through the same WM_COMMAND paths as user input. The store must
    // still hold the old text, FREQ_DAILY and the same due minute, and isCUnsaved must report
    // nothing pending.
    typeText(page, IDC_R_TEXT, L"Changed by the user");
    chooseIndex(page, IDC_R_FREQ, FREQ_ONCE);
    click(page, IDC_R_SAVE);
    ReminderPtr kept = storedCustom(MANAGED_GROUP_NAME, L"UPS");
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::wstring(kept->reminderText), L"Check the UPS");
    EXPECT_EQ(kept->frequency, FREQ_DAILY);
    EXPECT_EQ(minutesBetween(due, *kept->nextDue), 0);
    EXPECT_FALSE(isCUnsaved());

    // The user's own reminder next to it is theirs to change, and no group choice offers the
    // administrator's group.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, lang(IDS_DEFAULT_GROUP).c_str(), L"Mine"));
    for (int id : {IDC_R_RENAME, IDC_R_CHGROUP, IDC_R_EDITCMD, IDC_R_DELREM})
        EXPECT_TRUE(enabled(page, id)) << "control " << id;
    EXPECT_FALSE(readOnly(page, IDC_R_TEXT));
    EXPECT_EQ(note(page), L"");
    std::vector<std::wstring> offered;
    {
        // One scripted step: when the group dialog opens, the lambda copies every
        // IDC_SELGROUP_LIST entry into offered, then answers IDCANCEL so nothing is moved.
        ModalScript answers(ME, {{IDCANCEL, [&](HWND dlg) {
                                      HWND list = GetDlgItem(dlg, IDC_SELGROUP_LIST);
                                      int n = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
                                      for (int i = 0; i < n; ++i) {
                                          wchar_t entry[64] = L"";
                                          SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
                                          offered.push_back(entry);
                                      }
                                  }}});
        click(page, IDC_R_CHGROUP);
        ASSERT_EQ(answers.result().size(), 1u);
    }
    // Only Default is offered, so the managed group is never a target for moving.
    EXPECT_EQ(offered, std::vector<std::wstring>{lang(IDS_DEFAULT_GROUP)});
}

TEST_F(Administered, ThePageSaysWhyTheCopyIsOld) {
    makeManagedGroup();
    const DWORD code = ERROR_BAD_NETPATH, line = 0;
    setStateValue(MANAGED_ERROR_CODE, REG_DWORD, &code, sizeof code);
    setStateValue(MANAGED_ERROR_LINE, REG_DWORD, &line, sizeof line);
    setStateValue(MANAGED_ERROR_FILE, REG_SZ, SHARE_FILE, sizeof SHARE_FILE);
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, MANAGED_GROUP_NAME, L"UPS"));
    std::wstring said = note(page);
    std::wstring format = lang(0x681);
    // Windows' words for the code, and the file last, where an ellipsis may take the end of it.
    EXPECT_EQ(said.rfind(format.substr(0, format.find(L"%s")), 0), 0u) << std::string(said.begin(), said.end());
    EXPECT_GT(said.size(), format.size());
    // The note must end with the whole SHARE_FILE. With a path this short, no ellipsis is expected
    // to cut it.
    EXPECT_EQ(said.substr(said.size() - wcslen(SHARE_FILE)), SHARE_FILE);
    runPostedMessages(400);
    EXPECT_TRUE(saveScreenshot(artifactsFolder() + L"\\manager-managed-unreadable.bmp"));

    // A line that is not a reminder is named by its number.
    const DWORD none = 0, third = 3;
    // The window stays open. The note must still change when the item is selected again, so the
    // page has to read the state at selection time.
    setStateValue(MANAGED_ERROR_CODE, REG_DWORD, &none, sizeof none);
    setStateValue(MANAGED_ERROR_LINE, REG_DWORD, &third, sizeof third);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, MANAGED_GROUP_NAME));
    EXPECT_NE(note(page).find(fillNumber(lang(0x682).c_str(), 3)), std::wstring::npos);

    // Without the policy the group is the user's: the line goes and it may be deleted.
    removePolicies();
    // Policies are removed while the page is open, and the next selection must already treat the
    // group as the user's.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, MANAGED_GROUP_NAME, L"UPS"));
    EXPECT_EQ(note(page), L"");
    EXPECT_TRUE(enabled(page, IDC_R_RENAME));
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, MANAGED_GROUP_NAME));
    EXPECT_TRUE(enabled(page, IDC_R_DELGROUP));
}

TEST_F(Administered, NoOwnRemindersAndNoCommands) {
    setPolicyDword(true, POLICY_ALLOW_OWN_REMINDERS, 0);
    setPolicyDword(true, POLICY_ALLOW_COMMANDS, 0);
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, lang(IDS_DEFAULT_GROUP).c_str(), L"Mine"));
    EXPECT_FALSE(enabled(page, IDC_R_NEWREM));
    EXPECT_FALSE(enabled(page, IDC_R_NEWGROUP));
    EXPECT_FALSE(enabled(page, IDC_R_EDITCMD));
    EXPECT_TRUE(enabled(page, IDC_R_RENAME)); // what the user has stays theirs
    // Both policy notes appear, joined by a single space, in this order.
    EXPECT_EQ(note(page), lang(0x683) + L" " + lang(0x684));
    runPostedMessages(400);
    EXPECT_TRUE(saveScreenshot(artifactsFolder() + L"\\manager-no-own-reminders.bmp"));
    for (int id : {IDC_R_NEWREM, IDC_R_NEWGROUP, IDC_R_EDITCMD}) {
        ModalAnswer none(ME, IDCANCEL, 600);
        click(page, id);
        EXPECT_FALSE(none.result().found) << "control " << id;
    }
    // Clicks sent to the disabled buttons added nothing, so Default still holds only "Mine".
    EXPECT_EQ(storedNames(TRUE, L"Default"), std::vector<std::wstring>{L"Mine"});

    // The built-in page's command editing too.
    win.showTab(TAB_BUILTIN);
    HWND builtin = win.page(TAB_BUILTIN);
    HWND tree = GetDlgItem(builtin, IDC_X_TREE);
    HTREEITEM group = TreeView_GetRoot(tree);
    // Command editing is checked only if the built-in tree has a root with a child. Otherwise this
    // part is skipped without a failure.
    HTREEITEM first = group ? TreeView_GetChild(tree, group) : nullptr;
    if (first) {
        TreeView_SelectItem(tree, first);
        EXPECT_FALSE(enabled(builtin, IDC_X_EDITCMD));
        ModalAnswer none(ME, IDCANCEL, 600);
        click(builtin, IDC_X_EDITCMD);
        EXPECT_FALSE(none.result().found);
    }

    // A reminder file is not imported either, and the user is told why.
    std::wstring file = makeTempFolder(L"own-import") + L"\\mine.tlm";
    // The file is written as UTF-16. importReminders must show one message box with the expected
    // text, answered IDOK, and the store must stay unchanged.
    writeFile(file, utf16(L"Other,1,Text,0,01-01-2030_09-00-00,1, , ,Default\r\n"));
    {
        ModalAnswer box(ME, IDOK, 5000);
        importReminders(file.c_str());
        EXPECT_EQ(box.result().text, lang(0x685));
    }
    EXPECT_EQ(storedNames(TRUE, L"Default"), std::vector<std::wstring>{L"Mine"});
}

TEST_F(Administered, AUsersImportLeavesTheManagedGroupAlone) {
    makeManagedGroup();
    FileContents contents;
    FileRecord theirs;
    theirs.name = L"Injected";
    theirs.text = L"From the user's file";
    theirs.due = nowPlusMinutes(60);
    theirs.group = MANAGED_GROUP_NAME;
    // A copy of theirs that differs only in name and in targeting Default, so the group is the
    // only reason one record is refused.
    FileRecord mine = theirs;
    mine.name = L"Fine";
    mine.group = L"Default";
    contents.records = {theirs, mine};
    // Each mode imports a fresh copy, so whatever importContents does to its argument cannot carry
    // into the next pass.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "append");
        FileContents copy = contents;
        ImportResult result = importContents(copy, replace, saveReminder);
        // Exactly one record is refused. Even when replacing, the managed group keeps only "UPS",
        // while "Fine" still lands in Default.
        EXPECT_EQ(result.refused, 1);
        EXPECT_EQ(storedNames(TRUE, MANAGED_GROUP_NAME), std::vector<std::wstring>{L"UPS"});
        ReminderPtr fine = storedCustom(L"Default", L"Fine");
        EXPECT_TRUE(fine);
    }
}
