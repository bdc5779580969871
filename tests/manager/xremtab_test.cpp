// The Built-in reminders page and the main window's closing question, in the test's own thread.
#include <gtest/gtest.h>

#include "mgr_support.h"

namespace {

// The scripted answers watch this thread for boxes, because the page, its dialogs and its message
// boxes all run in the test's own thread.
const DWORD ME = GetCurrentThreadId();

// Each test starts from a fresh store holding two built-in reminders due a day ahead. They differ
// in frequency, so a save of one can be checked against the other left as it was.
class BuiltinPage : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareStore();
        storeReminder({L"Defrag", false, nowPlusMinutes(24 * 60), FREQ_MONTHLY, true, L":defrag", L"&Defragment"});
        storeReminder({L"Scan", false, nowPlusMinutes(24 * 60), FREQ_WEEKLY, true, L"scan.exe", L"&Scan"});
    }
};

} // namespace

// A schedule edit is held on the page until Save writes it. The fields the user may not change
// stay disabled however the reminder is selected.
TEST_F(BuiltinPage, ScheduleEditsAreSavedAndNamesStayReadOnly) {
    MainWindow win;
    HWND page = win.page(TAB_BUILTIN);
    EXPECT_TRUE(IsWindowVisible(page)); // the first page shown
    ASSERT_TRUE(selectItem(page, IDC_X_TREE, L"System", L"Defrag"));
    EXPECT_EQ(L"Defrag", itemTextOf(page, IDC_X_NAME));
    EXPECT_EQ(lang(0x2E1), itemTextOf(page, IDC_X_CMD)); // the action by name, not its stored form
    EXPECT_EQ(FREQ_MONTHLY, selectedIndex(page, IDC_X_FREQ));
    for (int id : {IDC_X_NAME, IDC_X_TEXT, IDC_X_CMD}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id)));
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(page, IDC_X_TEXT), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(isXUnsaved());

    chooseIndex(page, IDC_X_FREQ, FREQ_YEARLY);
    chooseIndex(page, IDC_X_ACTIVE, 0);
    // The new due time is five days ahead at 07:05:30. The seconds are chosen non-zero so that the
    // check after saving shows they come back as 0.
    SYSTEMTIME due = nowPlusMinutes(5 * 24 * 60);
    due.wHour = 7;
    due.wMinute = 5;
    due.wSecond = 30;
    setPicker(page, IDC_X_DATE, due);
    setPicker(page, IDC_X_TIME, due);
    EXPECT_TRUE(isXUnsaved());
    // Selecting the group instead of a reminder turns the schedule controls off. The edits made
    // for Defrag stay pending, and Save still writes them.
    ASSERT_TRUE(selectItem(page, IDC_X_TREE, L"System"));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_X_FREQ)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_X_EDITCMD)));
    click(page, IDC_X_SAVE);
    EXPECT_FALSE(isXUnsaved());
    auto defrag = loadReminder(L"Defrag", false);
    ASSERT_TRUE(defrag);
    EXPECT_EQ(FREQ_YEARLY, defrag->frequency);
    EXPECT_FALSE(defrag->active);
    EXPECT_EQ(due.wDay, defrag->nextDue->wDay);
    EXPECT_EQ(7, defrag->nextDue->wHour);
    EXPECT_EQ(5, defrag->nextDue->wMinute);
    EXPECT_EQ(0, defrag->nextDue->wSecond);
    // Scan keeps its weekly frequency, so Save wrote only the reminder that was edited.
    EXPECT_EQ(FREQ_WEEKLY, loadReminder(L"Scan", false)->frequency);
}

TEST_F(BuiltinPage, EditCommandSetsTheLaunchTextOnlyForAnEmptyCommand) {
    MainWindow win;
    HWND page = win.page(TAB_BUILTIN);
    struct Case {
        const wchar_t* reminder;
        const wchar_t* command;
        std::wstring yesText;
    } cases[] = {{L"Scan", L"other.exe /quick", L"&Scan"}, {L"Defrag", L"", lang(IDS_LAUNCH)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(selectItem(page, IDC_X_TREE, L"System", c.reminder));
        // Exactly one box is expected, the command dialog, whose edit box is filled and then
        // confirmed with OK.
        ModalScript answers(ME, {typeAndOk(IDC_CMD_EDIT, c.command)});
        click(page, IDC_X_EDITCMD);
        ASSERT_EQ(1u, answers.result().size());
        EXPECT_EQ(lang(IDS_CMD_TITLE), answers.result()[0].caption);
        EXPECT_EQ(c.command, itemTextOf(page, IDC_X_CMD));
    }
    // Edits to both reminders survive switching the selection between them without any question,
    // and a single Save writes both.
    EXPECT_TRUE(isXUnsaved());
    click(page, IDC_X_SAVE);
    for (const Case& c : cases) {
        auto stored = loadReminder(c.reminder, false);
        ASSERT_TRUE(stored);
        EXPECT_STREQ(c.command, stored->cmd);
        EXPECT_EQ(c.yesText, stored->yesText);
    }
    // Cancel changes nothing.
    ASSERT_TRUE(selectItem(page, IDC_X_TREE, L"System", L"Scan"));
    // Cancel leaves the unsaved flag false and the command shown as it was saved.
    ModalScript cancel(ME, {{IDCANCEL}});
    click(page, IDC_X_EDITCMD);
    cancel.result();
    EXPECT_FALSE(isXUnsaved());
    EXPECT_EQ(L"other.exe /quick", itemTextOf(page, IDC_X_CMD));
}

TEST_F(BuiltinPage, RestoreDefaultsRebuildsTheSet) {
    MainWindow win;
    HWND page = win.page(TAB_BUILTIN);
    HWND tree = GetDlgItem(page, IDC_X_TREE);
    // A reminder is selected first, so the final check can show that the restore cleared the
    // selection.
    ASSERT_TRUE(selectItem(page, IDC_X_TREE, L"System", L"Scan"));
    {
        // No asks the question and keeps the current set.
        ModalAnswer no(ME, IDNO);
        click(page, IDC_X_RESTORE);
        EXPECT_EQ(lang(IDS_RESTORE_QUESTION), no.result().text);
    }
    EXPECT_TRUE(findItem(tree, L"System", L"Scan"));
    // Yes, then no security-program search, then keep every offered reminder.
    ModalScript answers(ME, {{IDYES}, {IDNO}, {IDOK}});
    click(page, IDC_X_RESTORE);
    // The three boxes are the question, the search offer and the list of offered reminders.
    EXPECT_EQ(3u, answers.result().size());
    // The count walks every group and its children. Eight reminders in three groups is the default
    // set, which replaces what was stored, so the fixture's Scan is gone.
    int groups = 0, reminders = 0;
    for (HTREEITEM g = TreeView_GetRoot(tree); g; g = TreeView_GetNextSibling(tree, g), ++groups)
        for (HTREEITEM c = TreeView_GetChild(tree, g); c; c = TreeView_GetNextSibling(tree, c)) ++reminders;
    EXPECT_EQ(3, groups);
    EXPECT_EQ(8, reminders);
    EXPECT_FALSE(findItem(tree, L"System", L"Scan"));
    EXPECT_EQ(L"", itemTextOf(page, IDC_X_NAME));
    EXPECT_FALSE(isXUnsaved());
}

// Each block opens its own window, so every close starts from the store as the previous block left
// it.
TEST_F(BuiltinPage, ClosingAsksOnlyWithEditsAndHonoursTheAnswer) {
    storeCustom(L"Default", L"Mine", nowPlusMinutes(24 * 60), L"stored");
    // One edit on each page, so a single answer must cover both.
    auto editBoth = [](MainWindow& win) {
        HWND custom = win.page(TAB_CUSTOM), builtin = win.page(TAB_BUILTIN);
        ASSERT_TRUE(selectItem(custom, IDC_R_TREE, L"Default", L"Mine"));
        typeText(custom, IDC_R_TEXT, L"edited");
        ASSERT_TRUE(selectItem(builtin, IDC_X_TREE, L"System", L"Scan"));
        chooseIndex(builtin, IDC_X_FREQ, FREQ_ONCE);
    };
    {
        MainWindow win;
        EXPECT_TRUE(win.close()); // nothing edited: no question
    }
    {
        MainWindow win;
        editBoth(win);
        // Cancel keeps the window open with both edits still on screen and still unsaved.
        ModalAnswer cancel(ME, IDCANCEL);
        EXPECT_FALSE(win.close());
        EXPECT_EQ(lang(IDS_UNSAVED_CAPTION), cancel.result().caption);
        EXPECT_TRUE(isCUnsaved());
        EXPECT_TRUE(isXUnsaved());
        EXPECT_EQ(L"edited", itemTextOf(win.page(TAB_CUSTOM), IDC_R_TEXT));
        // No closes the window and drops both edits, as the store checks after the block show.
        ModalAnswer no(ME, IDNO);
        EXPECT_TRUE(win.close());
        no.result();
    }
    EXPECT_STREQ(L"stored", storedCustom(L"Default", L"Mine")->reminderText);
    EXPECT_EQ(FREQ_WEEKLY, loadReminder(L"Scan", false)->frequency);
    {
        MainWindow win;
        editBoth(win);
        // Yes saves both pages before the window closes.
        ModalAnswer yes(ME, IDYES);
        EXPECT_TRUE(win.close());
        yes.result();
    }
    EXPECT_STREQ(L"edited", storedCustom(L"Default", L"Mine")->reminderText);
    EXPECT_EQ(FREQ_ONCE, loadReminder(L"Scan", false)->frequency);
}

// A plain test with no fixture, so it prepares the store itself.
TEST(MainWindowPages, TabsTitlesAndTheAboutStart) {
    prepareStore();
    {
        MainWindow win;
        ASSERT_TRUE(win.dlg);
        for (int i = 0; i < NUM_TABS; ++i) {
            ASSERT_TRUE(win.page(i)) << i;
            EXPECT_EQ(lang(IDS_TAB_FIRST + i), tabTitle(i));
            // Only the built-in page is visible on a fresh start.
            EXPECT_EQ(i == TAB_BUILTIN, IsWindowVisible(win.page(i)) != FALSE) << i;
        }
        EXPECT_EQ(lang(IDS_CLOSE), itemTextOf(win.dlg, IDC_CLOSE));
        win.showTab(TAB_SETTINGS);
        EXPECT_TRUE(IsWindowVisible(win.page(TAB_SETTINGS)));
        EXPECT_FALSE(IsWindowVisible(win.page(TAB_BUILTIN)));
        EXPECT_EQ(lang(0x2A4), itemTextOf(win.page(TAB_SETTINGS), IDC_S_RUN));
        EXPECT_EQ(lang(0x2C4), itemTextOf(win.page(TAB_UPDATE), IDC_U_CHECK));
        EXPECT_EQ(lang(0x2B0), itemTextOf(win.page(TAB_ABOUT), IDC_A_TITLE));
    }
    // Passing TRUE opens the window on the About page rather than the built-in one.
    MainWindow onAbout(TRUE);
    EXPECT_EQ(TAB_ABOUT, TabCtrl_GetCurSel(tabber));
    EXPECT_TRUE(IsWindowVisible(onAbout.page(TAB_ABOUT)));
}

// The built-in page follows the store too: a command changed elsewhere shows, and a schedule edit
// saved afterwards writes the frequency alone into the record as stored now.
TEST_F(BuiltinPage, FollowsTheStoreAndSavesOnlyWhatWasChanged) {
    MainWindow win;
    HWND page = win.page(TAB_BUILTIN);
    ASSERT_TRUE(selectItem(page, IDC_X_TREE, L"System", L"Scan"));
    chooseIndex(page, IDC_X_FREQ, FREQ_DAILY);

    // The record is rewritten outside the page with a new command, while the page still holds the
    // unsaved daily frequency.
    auto scan = loadReminder(L"Scan", false);
    ASSERT_TRUE(scan);
    free(scan->cmd);
    scan->cmd = wcsdupHeap(L"other-scanner.exe /quick");
    incrementReminder(scan.get(), TRUE);
    ASSERT_TRUE(saveReminder(scan.get()));
    bool shown = false;
    // The page picks up the change on its own, so posted messages are pumped for up to 40 rounds
    // of 50 ms, about two seconds.
    for (int i = 0; i < 40 && !shown; ++i) {
        runPostedMessages(50);
        shown = itemTextOf(page, IDC_X_CMD) == L"other-scanner.exe /quick";
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(FREQ_DAILY, selectedIndex(page, IDC_X_FREQ)); // the user's choice stays on screen

    click(page, IDC_X_SAVE);
    // The saved record combines both sources: the page's frequency, and the command and
    // postponement that the outside write left in the store.
    auto saved = loadReminder(L"Scan", false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(FREQ_DAILY, saved->frequency);
    EXPECT_STREQ(L"other-scanner.exe /quick", saved->cmd);
    EXPECT_NE(nullptr, saved->remindLater);
}
