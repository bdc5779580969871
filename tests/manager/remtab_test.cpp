// The Reminders page driven by messages in the test's own thread; the store and reg.exe tell
// what was written.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mgr_support.h"
#include "actionnames.h"
#include "reminderpage.h"

#include <cwctype>

namespace {

// Read once, when the test program's statics are set up; every ModalAnswer and ModalScript below
// is given this id, so they look for boxes on this thread, which is also the thread MainWindow
// creates the window on.
const DWORD ME = GetCurrentThreadId();

// Each test starts from prepareStore() with no argument, so no test sees another test's groups or
// reminders.
class RemindersPage : public ::testing::Test {
  protected:
    void SetUp() override { prepareStore(); }
    HWND tree(HWND page) const { return GetDlgItem(page, IDC_R_TREE); }
};

// Starts from nowPlusMinutes for the whole days, then overwrites the time of day and drops the
// milliseconds. For example, daysAhead(3, 10, 37, 45) is three days from now at 10:37:45, and
// daysAhead(-2, 9, 0) is two days ago at 09:00, which is how the tests make an overdue reminder.
SYSTEMTIME daysAhead(int days, WORD hour, WORD minute, WORD second = 0) {
    SYSTEMTIME t = nowPlusMinutes(days * 24 * 60);
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = 0;
    return t;
}

// A looked-up text with a name in its field.
std::wstring named(int id, const wchar_t* name) {
    // Only the first %s is replaced. A text without one makes find return npos, and replace then
    // throws std::out_of_range, which fails the test.
    std::wstring text = lang(id);
    text.replace(text.find(L"%s"), 2, name);
    return text;
}

// Compares through minutesBetween instead of field by field, and holds only when it reports 0.
bool sameMinute(const SYSTEMTIME& a, const SYSTEMTIME& b) { return minutesBetween(a, b) == 0; }


// The box the window shows once its loop runs, answered; not found when none came.
ModalWindow startMessage() {
    // The answer is set up before the loop runs, so a box that a posted message opens during the
    // two seconds is caught and closed with OK. result() reports the box, with found false when
    // none appeared.
    ModalAnswer box(ME, IDOK, 2000);
    runPostedMessages(2000);
    return box.result();
}

// Every reminder item of the tree must point at a live record carrying the item's name.
void expectTreeConsistent(HWND tree) {
    // Roots are groups and carry no record; each child must carry one whose name matches its
    // label. A failed ASSERT_NE returns only from this helper, and the calling test carries on.
    for (HTREEITEM g = TreeView_GetRoot(tree); g; g = TreeView_GetNextSibling(tree, g)) {
        EXPECT_EQ(nullptr, itemRecord(tree, g));
        for (HTREEITEM c = TreeView_GetChild(tree, g); c; c = TreeView_GetNextSibling(tree, c)) {
            Reminder* rem = itemRecord(tree, c);
            ASSERT_NE(nullptr, rem);
            EXPECT_EQ(itemText(tree, c), rem->name);
        }
    }
}

} // namespace

// Walks one user session: a new group, two new reminders through the name and group dialogs, then
// an edit of every field, a save, and a check of the registry.
TEST_F(RemindersPage, NewGroupNewRemindersEditAndSave) {
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    HWND page = win.page(TAB_CUSTOM);
    {
        // One scripted step: type "Work" into the group box and press OK. result() lists the
        // windows the script answered, in order.
        ModalScript answers(ME, {typeAndOk(IDC_GROUP_EDIT, L"Work")});
        click(page, IDC_R_NEWGROUP);
        ASSERT_EQ(1u, answers.result().size());
        EXPECT_EQ(lang(IDS_NEW_GROUP), answers.result()[0].caption);
        EXPECT_EQ(lang(IDS_GROUP_LABEL), answers.result()[0].text);
    }
    ASSERT_TRUE(findItem(tree(page), L"Work"));
    // getGroups hands back a linked list that the caller frees with freeStringList, which is done
    // before the check.
    StringList* groups = getGroups(TRUE);
    bool stored = false;
    for (StringList* g = groups; g; g = g->next) stored |= wcscmp(g->string, L"Work") == 0;
    freeStringList(groups);
    EXPECT_TRUE(stored);

    // Taken before the reminder is made; a new reminder is expected to fall due about an hour on,
    // within one minute of this time.
    SYSTEMTIME before = nowPlusMinutes(60);
    {
        // Two dialogs in turn: the name, then the group choice, so result()[1] is the group
        // dialog.
        ModalScript answers(ME, {typeAndOk(IDC_RENAME_EDIT, L"Backup"), chooseAndOk(IDC_SELGROUP_LIST, L"Work")});
        click(page, IDC_R_NEWREM);
        ASSERT_EQ(2u, answers.result().size());
        EXPECT_EQ(lang(IDS_SELGROUP_TITLE), answers.result()[1].caption);
    }
    {
        // The group is chosen under the language's name for Default, and the reminder is stored
        // under "Default", as the check below shows.
        ModalScript answers(ME, {typeAndOk(IDC_RENAME_EDIT, L"Call the bank"),
                                 chooseAndOk(IDC_SELGROUP_LIST, lang(IDS_DEFAULT_GROUP))});
        click(page, IDC_R_NEWREM);
        // The answered windows are not checked here; result() is still called before the store is
        // read.
        answers.result();
    }
    auto backup = storedCustom(L"Work", L"Backup");
    ASSERT_TRUE(backup);
    EXPECT_EQ(lang(IDS_NEW_TEXT), backup->reminderText);
    EXPECT_EQ(FREQ_DAILY, backup->frequency);
    EXPECT_TRUE(backup->active);
    // A tolerance of one minute either way, because the reminder's due time is set while the test
    // runs.
    EXPECT_LE(std::abs(minutesBetween(before, *backup->nextDue)), 1);
    ASSERT_TRUE(storedCustom(L"Default", L"Call the bank"));
    EXPECT_EQ((std::vector<std::wstring>{L"Call the bank"}), childNames(tree(page), lang(IDS_DEFAULT_GROUP).c_str()));
    // The new reminder is current, with its text selected for typing over.
    EXPECT_EQ(L"Call the bank", itemTextOf(page, IDC_R_NAME));
    // The new reminder's text box has the focus, as the comment above says.
    EXPECT_EQ(GetDlgItem(page, IDC_R_TEXT), GetFocus());
    EXPECT_FALSE(isCUnsaved());

    // It carries 45 seconds on purpose: the time picker shows 0 seconds, and the saved time has 0
    // seconds too.
    SYSTEMTIME due = daysAhead(3, 10, 37, 45);
    // The ampersand must come back unchanged from the store and from reg.exe.
    typeText(page, IDC_R_TEXT, L"Ask about the & fees");
    chooseIndex(page, IDC_R_FREQ, FREQ_WEEKLY);
    chooseIndex(page, IDC_R_ACTIVE, 0);
    setPicker(page, IDC_R_DATE, due);
    setPicker(page, IDC_R_TIME, due);
    EXPECT_EQ(0, pickerTime(page, IDC_R_TIME).wSecond);
    EXPECT_TRUE(isCUnsaved());
    // Nothing is written before Save: the store still holds the text that a new reminder starts
    // with.
    EXPECT_EQ(lang(IDS_NEW_TEXT), storedCustom(L"Default", L"Call the bank")->reminderText);

    click(page, IDC_R_SAVE);
    EXPECT_FALSE(isCUnsaved());
    auto call = storedCustom(L"Default", L"Call the bank");
    ASSERT_TRUE(call);
    EXPECT_STREQ(L"Ask about the & fees", call->reminderText);
    EXPECT_EQ(FREQ_WEEKLY, call->frequency);
    EXPECT_FALSE(call->active);
    EXPECT_EQ(due.wDay, call->nextDue->wDay);
    EXPECT_EQ(10, call->nextDue->wHour);
    EXPECT_EQ(37, call->nextDue->wMinute);
    EXPECT_EQ(0, call->nextDue->wSecond);
    // Save writes only the reminder that was edited; Backup keeps its first text.
    EXPECT_EQ(lang(IDS_NEW_TEXT), storedCustom(L"Work", L"Backup")->reminderText);

    // Reads the value through reg.exe as an outside program would. The text has to be found as
    // typed, and at least one value of the key has to be REG_BINARY.
    std::wstring out = runCapture(L"reg query \"HKCU\\" REMINDERS_KEY L"\\Custom\\Default\\Call the bank\"");
    EXPECT_NE(std::wstring::npos, out.find(L"Ask about the & fees")) << out;
    EXPECT_NE(std::wstring::npos, out.find(L"REG_BINARY")) << out;

    // A group item shows no reminder: the panel empties and locks, and nothing counts as an edit.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work"));
    // Selecting a group empties the name, disables the reminder-only controls, and leaves nothing
    // unsaved.
    EXPECT_EQ(L"", itemTextOf(page, IDC_R_NAME));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_R_FREQ)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_R_RENAME)));
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work", L"Backup"));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_R_FREQ)));
    EXPECT_FALSE(isCUnsaved());
}

// A pending "remind me later" decides when the reminder comes: the details say so, in the user's
// own short date and time, and say nothing for a reminder that is not postponed.
TEST_F(RemindersPage, APendingPostponementIsShown) {
    // Sets the user's short formats for this test only and puts them back when the test ends, so
    // the expected string comes out in day.month.year order.
    TestLocale locale(L"dd.MM.yyyy", L"HH:mm:ss");
    storeCustom(L"Default", L"Later", daysAhead(1, 9, 0));
    storeCustom(L"Default", L"Plain", daysAhead(1, 9, 0));
    // Fields in SYSTEMTIME order: year, month, day of week (0, not used here), day, hour, minute,
    // second, milliseconds.
    SYSTEMTIME later{2026, 12, 0, 24, 18, 5, 0, 0};
    {
        ReminderPtr r = storedCustom(L"Default", L"Later");
        // remindLater is a pointer. Giving it a fresh heap block here makes the saved record carry
        // a pending postponement.
        r->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
        *r->remindLater = later;
        ASSERT_TRUE(saveReminder(r.get()));
    }
    wchar_t date[128], time[128];
    // The expected text is built with the same user-locale formatting. TIME_NOSECONDS drops the
    // seconds, even though the set time format has ss.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &later, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &later, nullptr, time, 128);
    std::wstring expected = lang(0x2DC);
    expected.replace(expected.find(L"%s"), 2, std::wstring(date) + L" " + time);
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Later"));
    EXPECT_EQ(expected, itemTextOf(page, IDC_POSTPONED));
    // Checks the literal as well, which proves the TestLocale formats were actually applied and
    // the expected text did not just follow some other locale.
    EXPECT_EQ(named(0x2DC, L"24.12.2026 18:05"), itemTextOf(page, IDC_POSTPONED)) << "the user's short date";
    // Brings the Reminders page to the front before the screenshot; whether the screenshot was
    // saved is not checked.
    SendDlgItemMessageW(win.dlg, IDC_TABS, TCM_SETCURFOCUS, TAB_CUSTOM, 0);
    runPostedMessages(300);
    saveScreenshot(artifactsFolder() + L"\\manager-postponed.bmp");
    EXPECT_TRUE(*date && *time) << "the user's own formats gave a date and a time";
    // A reminder without a postponement must clear the line the previous reminder filled.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Plain"));
    EXPECT_EQ(L"", itemTextOf(page, IDC_POSTPONED));
}

// Each refused name shows a box, answered OK, and the rename dialog opens again with the next
// name. That gives nine windows: rename, box, rename, box, rename, box, rename, box, then the
// accepted "Gamma".
TEST_F(RemindersPage, NamesAreCheckedBeforeTheStoreSeesThem) {
    makeGroup(L"Work");
    storeCustom(L"Default", L"Alpha", daysAhead(1, 9, 0));
    storeCustom(L"Work", L"Beta", daysAhead(1, 9, 0));
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Alpha"));
    // Typed before the rename and not yet saved: it must survive the rename.
    typeText(page, IDC_R_TEXT, L"typed before the rename");

    ModalScript answers(ME, {typeAndOk(IDC_RENAME_EDIT, L"ALPHA"), {IDOK}, typeAndOk(IDC_RENAME_EDIT, L"beta"), {IDOK},
                             typeAndOk(IDC_RENAME_EDIT, L"a\\b"), {IDOK}, typeAndOk(IDC_RENAME_EDIT, L" lead"), {IDOK},
                             typeAndOk(IDC_RENAME_EDIT, L"Gamma")});
    click(page, IDC_R_RENAME);
    const auto& w = answers.result();
    ASSERT_EQ(9u, w.size());
    EXPECT_EQ(lang(IDS_RENAME_TITLE), w[0].caption);
    EXPECT_EQ(lang(IDS_NAME_TAKEN), w[1].text);   // case-only: the reminder itself holds the name
    EXPECT_EQ(lang(IDS_NAME_TAKEN), w[3].text);   // in another group
    EXPECT_EQ(lang(IDS_NAME_BACKSLASH), w[5].text);
    EXPECT_EQ(lang(IDS_NAME_LEADING_SPACE), w[7].text);

    // The accepted rename reaches both the store and the tree at once, with no save.
    EXPECT_EQ((std::vector<std::wstring>{L"Gamma"}), storedNames(TRUE, L"Default"));
    EXPECT_EQ((std::vector<std::wstring>{L"Gamma"}), childNames(GetDlgItem(page, IDC_R_TREE), L"Default"));
    EXPECT_EQ(L"Gamma", itemTextOf(page, IDC_R_NAME));
    // The rename keeps the unsaved text on screen and still counts it as an edit; the save below
    // stores it under the new name.
    EXPECT_EQ(L"typed before the rename", itemTextOf(page, IDC_R_TEXT));
    EXPECT_TRUE(isCUnsaved());
    click(page, IDC_R_SAVE);
    EXPECT_STREQ(L"typed before the rename", storedCustom(L"Default", L"Gamma")->reminderText);
    EXPECT_EQ((std::vector<std::wstring>{L"Gamma"}), storedNames(TRUE, L"Default"));

    // Group names: a backslash keeps the dialog open; "Default" in any case is refused.
    {
        // After a backslash, the group dialog opens again. After "dEFAULT", the OK box closes the
        // process, so exactly four windows are seen. find(...) == 0 only requires the box to begin
        // with the refusal text.
        ModalScript groups(ME, {typeAndOk(IDC_GROUP_EDIT, L"Home\\Office"), {IDOK}, typeAndOk(IDC_GROUP_EDIT, L"dEFAULT"),
                                {IDOK}});
        click(page, IDC_R_NEWGROUP);
        ASSERT_EQ(4u, groups.result().size());
        EXPECT_EQ(lang(IDS_NAME_BACKSLASH), groups.result()[1].text);
        EXPECT_EQ(0u, groups.result()[3].text.find(lang(IDS_NO_NEW_GROUP))) << groups.result()[3].text;
    }
    // Default and Work only; neither refused name was added.
    StringList* list = getGroups(TRUE);
    int count = 0;
    for (StringList* g = list; g; g = g->next) ++count;
    freeStringList(list);
    EXPECT_EQ(2, count);
}

// Two records share the name "Twin" in different groups, so a lookup by name alone could act on
// the wrong one. The checks look at the tree and at each group's store separately.
TEST_F(RemindersPage, ChangeGroupAndDeleteWorkOnTheRecordNotItsName) {
    makeGroup(L"Work");
    storeCustom(L"Default", L"Alpha", daysAhead(1, 9, 0));
    // An import can put one name into two groups; the page must keep the two apart.
    storeCustom(L"Default", L"Twin", daysAhead(1, 9, 0), L"the default one");
    storeCustom(L"Work", L"Twin", daysAhead(1, 9, 0), L"the work one");
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    HWND t = tree(page);

    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Alpha"));
    {
        // Choosing the group the reminder is already in is answered by the same-group box, and
        // nothing moves.
        ModalScript same(ME, {chooseAndOk(IDC_SELGROUP_LIST, L"Default"), {IDOK}});
        click(page, IDC_R_CHGROUP);
        ASSERT_EQ(2u, same.result().size());
        EXPECT_EQ(lang(IDS_SAME_GROUP), same.result()[1].text);
    }
    // The unsaved text typed here has to travel with the move: the moved record in Work carries
    // it.
    typeText(page, IDC_R_TEXT, L"moved with its edit");
    {
        ModalScript move(ME, {chooseAndOk(IDC_SELGROUP_LIST, L"Work")});
        click(page, IDC_R_CHGROUP);
        move.result();
    }
    EXPECT_FALSE(storedCustom(L"Default", L"Alpha"));
    auto moved = storedCustom(L"Work", L"Alpha");
    ASSERT_TRUE(moved);
    EXPECT_STREQ(L"moved with its edit", moved->reminderText);
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Twin"}), childNames(t, L"Work"));
    EXPECT_EQ(L"", itemTextOf(page, IDC_R_NAME)); // the moved reminder is not selected
    expectTreeConsistent(t);

    // Moving onto a same-named reminder is refused by the store and changes nothing.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Twin"));
    {
        // The store refuses the move, and the box only has to begin with the no-move text. The
        // tree and Work's Twin stay as they were.
        ModalScript clash(ME, {chooseAndOk(IDC_SELGROUP_LIST, L"Work"), {IDOK}});
        click(page, IDC_R_CHGROUP);
        ASSERT_EQ(2u, clash.result().size());
        EXPECT_EQ(0u, clash.result()[1].text.find(lang(IDS_NO_MOVE)));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Twin"}), childNames(t, L"Default"));
    EXPECT_STREQ(L"the work one", storedCustom(L"Work", L"Twin")->reminderText);

    // The page reads the later group first, so "the first Twin by name" is the other one.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Twin"));
    {
        // One confirmation, naming the reminder. Yes removes only the Default Twin; Work's Twin
        // keeps its own text, as the last two checks show.
        ModalScript yes(ME, {{IDYES}});
        click(page, IDC_R_DELREM);
        ASSERT_EQ(1u, yes.result().size());
        EXPECT_EQ(named(IDS_DELETE_NAMED, L"Twin"), yes.result()[0].text);
    }
    EXPECT_TRUE(storedNames(TRUE, L"Default").empty());
    EXPECT_TRUE(childNames(t, L"Default").empty());
    expectTreeConsistent(t);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work", L"Twin"));
    EXPECT_EQ(L"the work one", itemTextOf(page, IDC_R_TEXT));
}

TEST_F(RemindersPage, DeletingOneReminderKeepsTheEditsOfOthers) {
    storeCustom(L"Default", L"A", daysAhead(1, 9, 0));
    storeCustom(L"Default", L"B", daysAhead(1, 9, 0));
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    {
        // Delete with nothing selected shows the select-a-reminder box instead of a question.
        ModalAnswer none(ME, IDOK);
        click(page, IDC_R_DELREM);
        EXPECT_EQ(lang(IDS_SELECT_REMINDER), none.result().text);
    }
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"A"));
    typeText(page, IDC_R_TEXT, L"A edited");
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"B"));
    {
        // No keeps both reminders in the store.
        ModalAnswer no(ME, IDNO);
        click(page, IDC_R_DELREM);
        no.result();
    }
    EXPECT_EQ(2u, storedNames(TRUE, L"Default").size());
    {
        ModalAnswer yes(ME, IDYES);
        click(page, IDC_R_DELREM);
        yes.result();
    }
    EXPECT_EQ((std::vector<std::wstring>{L"A"}), storedNames(TRUE, L"Default"));
    // Deleting B leaves A's unsaved edit in place; the save then stores it and clears the unsaved
    // state.
    EXPECT_TRUE(isCUnsaved());
    click(page, IDC_R_SAVE);
    EXPECT_STREQ(L"A edited", storedCustom(L"Default", L"A")->reminderText);
    EXPECT_FALSE(isCUnsaved());
}

// Work can be deleted outright. Odd holds a subkey with no values that the store cannot read, so
// its deletion can only partly succeed.
TEST_F(RemindersPage, DeleteGroupRefusalsAndAPartialFailure) {
    makeGroup(L"Work");
    makeGroup(L"Odd");
    storeCustom(L"Work", L"Beta", daysAhead(1, 9, 0));
    storeCustom(L"Odd", L"Gamma", daysAhead(1, 9, 0));
    // A key the store can't read: it stays, and so must its group.
    HKEY broken;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\Odd\\Broken", 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &broken, nullptr));
    RegCloseKey(broken);
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    HWND t = tree(page);
    // A reminder selected, or the Default group selected, each gets its own refusal box and no
    // question.
    struct Case {
        const wchar_t* group;
        const wchar_t* name;
        int text;
    } refusals[] = {{L"Work", L"Beta", IDS_GROUP_NOT_REMINDER}, {L"Default", nullptr, IDS_DEFAULT_UNDELETABLE}};
    for (const Case& c : refusals) {
        // A null name selects the root item, meaning the group itself.
        ASSERT_TRUE(selectItem(page, IDC_R_TREE, c.group, c.name));
        ModalAnswer box(ME, IDOK);
        click(page, IDC_R_DELGROUP);
        EXPECT_EQ(lang(c.text), box.result().text);
    }
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work"));
    {
        ModalAnswer no(ME, IDNO);
        click(page, IDC_R_DELGROUP);
        EXPECT_EQ(lang(IDS_DELETE_GROUP_QUESTION), no.result().text);
    }
    EXPECT_TRUE(findItem(t, L"Work"));
    {
        ModalAnswer yes(ME, IDYES);
        click(page, IDC_R_DELGROUP);
        yes.result();
    }
    EXPECT_FALSE(findItem(t, L"Work"));
    EXPECT_TRUE(storedNames(TRUE, L"Work").empty());
    HKEY gone;
    // The group's key is gone as well. The open is expected to fail, so there is no handle to
    // close.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\Work", 0, KEY_READ, &gone));

    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Odd"));
    {
        // Yes to the question, then an OK box that must begin with the no-delete-group text.
        ModalScript answers(ME, {{IDYES}, {IDOK}});
        click(page, IDC_R_DELGROUP);
        ASSERT_EQ(2u, answers.result().size());
        EXPECT_EQ(0u, answers.result()[1].text.find(lang(IDS_NO_DELETE_GROUP)));
    }
    // Gamma went from the store, so it went from the page; the group is still there.
    EXPECT_TRUE(storedNames(TRUE, L"Odd").empty());
    EXPECT_TRUE(findItem(t, L"Odd"));
    EXPECT_TRUE(childNames(t, L"Odd").empty());
    expectTreeConsistent(t);
}

// Undo asks first. No keeps the edit unsaved; Yes drops it and shows the stored text again.
TEST_F(RemindersPage, UndoAsksThenRereadsTheStore) {
    storeCustom(L"Default", L"A", daysAhead(1, 9, 0), L"stored");
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"A"));
    typeText(page, IDC_R_TEXT, L"changed");
    {
        ModalAnswer no(ME, IDNO);
        click(page, IDC_R_UNDO);
        EXPECT_EQ(lang(IDS_UNDO_QUESTION), no.result().text);
    }
    EXPECT_TRUE(isCUnsaved());
    {
        ModalAnswer yes(ME, IDYES);
        click(page, IDC_R_UNDO);
        yes.result();
    }
    EXPECT_FALSE(isCUnsaved());
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"A"));
    EXPECT_EQ(L"stored", itemTextOf(page, IDC_R_TEXT));
}

// The notifier advances the reminder on its own while the manager is open. A later save of another
// reminder, or of all of them, must not write back the old due date the page read at start.
TEST_F(RemindersPage, SavingDoesNotUndoWhatTheNotifierDid) {
    SYSTEMTIME due = daysAhead(-2, 9, 0);
    storeCustom(L"Default", L"Daily", due);
    storeCustom(L"Default", L"Other", daysAhead(1, 9, 0));
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Daily")); // looked at, not edited

    // Done in the popup, behind the manager's back.
    ReminderPtr daily = storedCustom(L"Default", L"Daily");
    // FALSE advances nextDue; TRUE would set remindLater instead, as answerElsewhere below shows.
    incrementReminder(daily.get(), FALSE);
    ASSERT_TRUE(saveReminder(daily.get()));
    SYSTEMTIME advanced = *daily->nextDue;
    ASSERT_GT(minutesBetween(due, advanced), 0);

    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Other"));
    typeText(page, IDC_R_TEXT, L"edited");
    // The save runs while the page still holds Daily as it was first read.
    click(page, IDC_R_SAVE);
    EXPECT_TRUE(sameMinute(advanced, *storedCustom(L"Default", L"Daily")->nextDue));
    EXPECT_STREQ(L"edited", storedCustom(L"Default", L"Other")->reminderText);
    // The same through the closing question.
    typeText(page, IDC_R_TEXT, L"edited again");
    // The answer is set up before close(): the unsaved question comes up, Yes saves, and the
    // window goes, so close() returns true.
    ModalAnswer yes(ME, IDYES);
    EXPECT_TRUE(win.close());
    EXPECT_EQ(lang(IDS_UNSAVED_QUESTION), yes.result().text);
    EXPECT_TRUE(sameMinute(advanced, *storedCustom(L"Default", L"Daily")->nextDue));
    EXPECT_STREQ(L"edited again", storedCustom(L"Default", L"Other")->reminderText);
}

// The edited reminder's group is removed under the page, so Save fails. The failure is reported,
// and the edit stays unsaved and on screen.
TEST_F(RemindersPage, AFailedSaveIsReportedAndKeepsTheEdit) {
    makeGroup(L"Work");
    storeCustom(L"Work", L"Beta", daysAhead(1, 9, 0));
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work", L"Beta"));
    typeText(page, IDC_R_TEXT, L"not to be lost");
    // Another program removes the group meanwhile.
    RegDeleteTreeW(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\Work");
    RegDeleteKeyW(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\Work");
    {
        ModalAnswer box(ME, IDOK);
        click(page, IDC_R_SAVE);
        EXPECT_EQ(0u, box.result().text.find(lang(IDS_NOT_SAVED)));
        EXPECT_NE(std::wstring::npos, box.result().text.find(L"2")) << box.result().text;
    }
    EXPECT_TRUE(isCUnsaved());
    // Closing with Yes fails the same way: the window stays, with the edit.
    {
        // Yes to the closing question tries the save, the failure box is answered OK, and the
        // window stays open.
        ModalScript answers(ME, {{IDYES}, {IDOK}});
        EXPECT_FALSE(win.close());
        EXPECT_EQ(2u, answers.result().size());
    }
    EXPECT_EQ(L"not to be lost", itemTextOf(page, IDC_R_TEXT));
}

// Reminders whose commands no longer unprotect are on both pages; each start of the manager names
// them once, and saving one from a page stores a command it can read again, while one that is not
// edited keeps its stored bytes.
TEST_F(RemindersPage, LostCommandsAreNamedOnceAndSavedReadableAgain) {
    makeGroup(L"Work");
    storeCustom(L"Default", L"Backup", daysAhead(1, 9, 0));
    storeCustom(L"Work", L"Report", daysAhead(2, 9, 0));
    storeCustom(L"Default", L"Fine", daysAhead(3, 9, 0));
    // A built-in (custom = false) reminder with a command, so the lost-command list spans both
    // pages.
    storeReminder({.name = L"Defrag", .custom = false, .due = daysAhead(4, 9, 0), .cmd = L":defrag"});
    loseCommand(L"Backup");
    loseCommand(L"Report", true, L"Work");
    loseCommand(L"Defrag", false);
    // The stored bytes of Defrag before any start, so the last check can show that a reminder
    // nobody edited is not rewritten.
    const std::string defragBytes = storedCmdBytes(L"Defrag", false);
    ASSERT_FALSE(defragBytes.empty());
    {
        MainWindow win;
        // The first start shows one box naming the three in order, one per line, after a blank
        // line. A second wait finds nothing, so the names are given once per start.
        ModalWindow told = startMessage();
        ASSERT_TRUE(told.found);
        EXPECT_EQ(lang(0xA00), told.caption);
        EXPECT_EQ(lang(IDS_COMMANDS_LOST) + L"\n\nBackup\nReport\nDefrag", told.text);
        EXPECT_FALSE(startMessage().found);

        HWND page = win.page(TAB_CUSTOM);
        EXPECT_EQ((std::vector<std::wstring>{L"Backup", L"Fine"}), childNames(GetDlgItem(page, IDC_R_TREE), lang(IDS_DEFAULT_GROUP).c_str()));
        ASSERT_TRUE(selectItem(page, IDC_R_TREE, lang(IDS_DEFAULT_GROUP).c_str(), L"Backup"));
        // A lost command shows as empty. Backup is then changed only by its frequency, and Report
        // only by its command.
        EXPECT_EQ(L"", itemTextOf(page, IDC_R_CMD));
        chooseIndex(page, IDC_R_FREQ, FREQ_WEEKLY);
        ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work", L"Report"));
        {
            ModalScript answers(ME, {typeAndOk(IDC_CMD_EDIT, L"notepad.exe report.txt")});
            click(page, IDC_R_EDITCMD);
            EXPECT_EQ(1u, answers.result().size());
        }
        click(page, IDC_R_SAVE);
        EXPECT_FALSE(isCUnsaved());
    }
    // After the save, neither custom record is marked lost any more. Backup stores an empty
    // command, and Report stores the new one.
    ReminderPtr backup = storedCustom(L"Default", L"Backup"), report = storedCustom(L"Work", L"Report");
    ASSERT_TRUE(backup && report);
    EXPECT_FALSE(backup->cmdLost);
    EXPECT_STREQ(L"", backup->cmd);
    EXPECT_EQ(FREQ_WEEKLY, backup->frequency);
    EXPECT_FALSE(report->cmdLost);
    EXPECT_STREQ(L"notepad.exe report.txt", report->cmd);
    EXPECT_TRUE(storedCmdBytes(L"Defrag", false) == defragBytes);

    // A fresh start names only Defrag, the lost command nobody saved.
    MainWindow again;
    ModalWindow told = startMessage();
    ASSERT_TRUE(told.found);
    EXPECT_EQ(lang(IDS_COMMANDS_LOST) + L"\n\nDefrag", told.text);
}

// A store without lost commands starts without the message.
TEST_F(RemindersPage, NoMessageWithoutLostCommands) {
    storeCustom(L"Default", L"Backup", daysAhead(1, 9, 0));
    MainWindow win;
    EXPECT_FALSE(startMessage().found);
}

TEST_F(RemindersPage, AnOverdueReminderShowsItsOwnDate) {
    // An overdue due date, years back. The picker must show it as it is, and a save of an
    // unrelated edit must store it unchanged.
    SYSTEMTIME late{2020, 1, 0, 5, 8, 15, 0, 0};
    storeCustom(L"Default", L"Late", late, L"late");
    storeCustom(L"Default", L"Soon", daysAhead(2, 9, 0));
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    // Another reminder is shown first, so the date picker has to be refilled when Late is
    // selected.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Soon"));
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Late"));
    SYSTEMTIME shown = pickerTime(page, IDC_R_DATE);
    EXPECT_EQ(2020, shown.wYear);
    EXPECT_EQ(5, shown.wDay);
    typeText(page, IDC_R_TEXT, L"still late");
    click(page, IDC_R_SAVE);
    auto stored = storedCustom(L"Default", L"Late");
    EXPECT_EQ(2020, stored->nextDue->wYear);
    EXPECT_EQ(1, stored->nextDue->wMonth);
    EXPECT_EQ(5, stored->nextDue->wDay);
    EXPECT_EQ(8, stored->nextDue->wHour);
}

TEST_F(RemindersPage, TreeKeysAndLanguageRefresh) {
    storeCustom(L"Default", L"A", daysAhead(1, 9, 0), L"a", FREQ_3DAYS);
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    HWND t = tree(page);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"A"));
    // A relabel must keep the chosen frequency and the active choice, and it must give the buttons
    // the current language's words.
    SendMessageW(page, WM_COMMAND, CMD_RELABEL, 0);
    EXPECT_EQ(FREQ_3DAYS, selectedIndex(page, IDC_R_FREQ));
    EXPECT_EQ(1, selectedIndex(page, IDC_R_ACTIVE));
    EXPECT_EQ(lang(IDS_RENAME), itemTextOf(page, IDC_R_RENAME));
    {
        // F2 in the tree opens the rename dialog, which is cancelled. Delete asks the named
        // question, and Yes removes A from the store.
        ModalScript f2(ME, {{IDCANCEL}});
        SendMessageW(t, WM_KEYDOWN, VK_F2, 0);
        ASSERT_EQ(1u, f2.result().size());
        EXPECT_EQ(lang(IDS_RENAME_TITLE), f2.result()[0].caption);
    }
    {
        ModalScript del(ME, {{IDYES}});
        SendMessageW(t, WM_KEYDOWN, VK_DELETE, 0);
        ASSERT_EQ(1u, del.result().size());
        EXPECT_EQ(named(IDS_DELETE_NAMED, L"A"), del.result()[0].text);
    }
    EXPECT_TRUE(storedNames(TRUE, L"Default").empty());
}

// The store's group "Default" is shown and typed under the language's name for it, and keeps that
// name across a language change. A second language made from English shows it.
TEST_F(RemindersPage, TheDefaultGroupGoesByTheLanguagesName) {
    // Language index 0 is the copy whose entry reads Standard, as the findItem checks below show;
    // index 1 is English.
    installWithSecondLanguage({{L"a40=Default", L"a40=Standard"}});
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(0)));
    storeCustom(L"Default", L"A", daysAhead(1, 9, 0));

    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    HWND t = tree(page);
    EXPECT_TRUE(findItem(t, L"Standard", L"A"));
    EXPECT_FALSE(findItem(t, L"Default"));
    {
        ModalScript answers(ME, {typeAndOk(IDC_RENAME_EDIT, L"B"), chooseAndOk(IDC_SELGROUP_LIST, L"Standard")});
        click(page, IDC_R_NEWREM);
        answers.result();
    }
    // A reminder made in the group shown as "Standard" is stored under "Default".
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), storedNames(TRUE, L"Default"));
    {
        // The translated name in other capitals is refused as a new group, just as "Default" is.
        ModalScript answers(ME, {typeAndOk(IDC_GROUP_EDIT, L"STANDARD"), {IDOK}});
        click(page, IDC_R_NEWGROUP);
        ASSERT_EQ(2u, answers.result().size());
        EXPECT_EQ(0u, answers.result()[1].text.find(lang(IDS_NO_NEW_GROUP)));
    }
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Standard", L"A"));
    {
        ModalScript same(ME, {chooseAndOk(IDC_SELGROUP_LIST, L"Standard"), {IDOK}});
        click(page, IDC_R_CHGROUP);
        ASSERT_EQ(2u, same.result().size());
        EXPECT_EQ(lang(IDS_SAME_GROUP), same.result()[1].text);
    }
    // Switching the stored language and reloading the strings relabels the tree root in place, and
    // the shown reminder stays selected.
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(1)));
    loadStrings();
    EXPECT_TRUE(findItem(t, L"Default", L"A"));
    EXPECT_FALSE(findItem(t, L"Standard"));
    EXPECT_EQ(L"A", itemTextOf(page, IDC_R_NAME)); // the refresh keeps the reminder on show
    // Points the installation back at the program's own folder for the tests that follow.
    installAt(binFolder());
}

namespace {

// Waits, letting the page's messages run, until `done` holds (the page follows the store once its
// watch has seen a change settle); false after two seconds.
template <typename F> bool within2s(F done) {
    // Forty checks 50 ms apart give the two seconds, and one last check comes after the final
    // wait.
    for (int i = 0; i < 40; ++i) {
        if (done()) return true;
        runPostedMessages(50);
    }
    return done();
}

// What the notifier's answer writes: the record as stored now, advanced or postponed an hour.
SYSTEMTIME answerElsewhere(const wchar_t* name, bool later) {
    // Reads the record as stored now, applies the answer, and saves it. It returns the
    // postponement time for later and the new due date otherwise, or an empty time when there is
    // no record.
    ReminderPtr stored = storedCustom(L"Default", name);
    EXPECT_TRUE(stored);
    if (!stored) return {};
    incrementReminder(stored.get(), later);
    EXPECT_TRUE(saveReminder(stored.get()));
    return later ? *stored->remindLater : *stored->nextDue;
}

// Only the date parts; the time of day is ignored.
bool sameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

} // namespace

// Done pressed in the popup while the page shows the reminder: the page shows the new due date,
// and an edit of the text saved afterwards keeps it; what the user typed meanwhile stays typed.
TEST_F(RemindersPage, AnAnswerGivenWhileThePageShowsTheReminderIsKept) {
    SYSTEMTIME due = daysAhead(-2, 9, 0);
    storeCustom(L"Default", L"Daily", due);
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Daily"));

    // The reminder was due two days ago, so the advance has to land on another day, and the page's
    // date picker must catch up within two seconds.
    SYSTEMTIME advanced = answerElsewhere(L"Daily", false);
    ASSERT_FALSE(sameDay(due, advanced));
    EXPECT_TRUE(within2s([&] { return sameDay(advanced, pickerTime(page, IDC_R_DATE)); }));
    EXPECT_FALSE(isCUnsaved()); // following the store is no edit

    // Typing, then Remind Later elsewhere: the typed text stays, the postponement is shown.
    typeText(page, IDC_R_TEXT, L"edited while postponed");
    // The postponement arrives while typed text is pending; the page shows it but keeps the text
    // and the unsaved state.
    SYSTEMTIME later = answerElsewhere(L"Daily", true);
    EXPECT_TRUE(within2s([&] { return !itemTextOf(page, IDC_POSTPONED).empty(); }));
    EXPECT_EQ(L"edited while postponed", itemTextOf(page, IDC_R_TEXT));
    EXPECT_TRUE(isCUnsaved());

    click(page, IDC_R_SAVE);
    ReminderPtr stored = storedCustom(L"Default", L"Daily");
    ASSERT_TRUE(stored);
    EXPECT_STREQ(L"edited while postponed", stored->reminderText);
    // The save merges both parts: the text typed on the page, and the due date and postponement
    // written elsewhere.
    EXPECT_TRUE(sameMinute(advanced, *stored->nextDue));
    ASSERT_NE(nullptr, stored->remindLater);
    EXPECT_TRUE(sameMinute(later, *stored->remindLater));
    EXPECT_TRUE(sameDay(advanced, pickerTime(page, IDC_R_DATE)));
    EXPECT_FALSE(isCUnsaved());
}

// A date the user set wins over an answer given before the save, and ends a pending postponement.
TEST_F(RemindersPage, TheUsersOwnDueDateWinsOverAnOlderAnswer) {
    storeCustom(L"Default", L"Weekly", daysAhead(-1, 9, 0), L"Text", FREQ_WEEKLY);
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Weekly"));
    // The user's date is set before the answers, so it counts as an edit that is still pending.
    SYSTEMTIME chosen = daysAhead(3, 0, 0);
    setPicker(page, IDC_R_DATE, chosen);

    // Postponed, then advanced. The wait below checks that the store no longer holds a
    // postponement after the advance.
    answerElsewhere(L"Weekly", true);
    SYSTEMTIME advanced = answerElsewhere(L"Weekly", false);
    EXPECT_TRUE(within2s([&] { return storedCustom(L"Default", L"Weekly")->remindLater == nullptr; }));
    runPostedMessages(400);
    EXPECT_TRUE(sameDay(chosen, pickerTime(page, IDC_R_DATE))); // the user's date stays on screen
    chooseIndex(page, IDC_R_FREQ, FREQ_MONTHLY);
    // A postponement that comes after the user chose a date. The save must still end with no
    // postponement and the chosen date.
    answerElsewhere(L"Weekly", true); // postponed again after the date was chosen
    runPostedMessages(400);

    click(page, IDC_R_SAVE);
    ReminderPtr stored = storedCustom(L"Default", L"Weekly");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(sameDay(chosen, *stored->nextDue));
    EXPECT_FALSE(sameDay(advanced, *stored->nextDue));
    EXPECT_EQ(FREQ_MONTHLY, stored->frequency);
    EXPECT_EQ(nullptr, stored->remindLater);
    EXPECT_TRUE(itemTextOf(page, IDC_POSTPONED).empty());
}

// Reminders and groups made or removed by another program appear and go; one with edits stays for
// its save; the tree never points at a freed record.
TEST_F(RemindersPage, RemindersMadeOrRemovedElsewhereAppearAndGo) {
    storeCustom(L"Default", L"Kept", daysAhead(1, 9, 0));
    storeCustom(L"Default", L"Untouched", daysAhead(1, 9, 0));
    MainWindow win;
    HWND page = win.page(TAB_CUSTOM);
    HWND tree = GetDlgItem(page, IDC_R_TREE);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Kept"));
    typeText(page, IDC_R_TEXT, L"my edit");
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Default", L"Untouched"));

    // Changes made straight through the store while the window is open, standing for another
    // program.
    makeGroup(L"Work");
    storeCustom(L"Work", L"Arrived", daysAhead(2, 8, 0));
    for (const wchar_t* name : {L"Kept", L"Untouched"}) {
        ReminderPtr rem = storedCustom(L"Default", name);
        ASSERT_TRUE(rem);
        ASSERT_TRUE(deleteReminder(rem.get()));
    }
    EXPECT_TRUE(within2s([&] { return findItem(tree, L"Work", L"Arrived") != nullptr; }));
    EXPECT_TRUE(within2s([&] { return findItem(tree, lang(IDS_DEFAULT_GROUP).c_str(), L"Untouched") == nullptr; }));
    // Kept was deleted from the store but has unsaved edits, so it stays in the tree, and the save
    // below writes it back with them.
    EXPECT_NE(nullptr, findItem(tree, lang(IDS_DEFAULT_GROUP).c_str(), L"Kept"));
    EXPECT_TRUE(itemTextOf(page, IDC_R_NAME).empty()); // the shown one went: nothing is shown
    expectTreeConsistent(tree);

    click(page, IDC_R_SAVE);
    ReminderPtr kept = storedCustom(L"Default", L"Kept");
    ASSERT_TRUE(kept);
    EXPECT_STREQ(L"my edit", kept->reminderText);

    // A group removed elsewhere goes with its reminders.
    ASSERT_TRUE(deleteGroup(TRUE, L"Work"));
    EXPECT_TRUE(within2s([&] { return findItem(tree, L"Work") == nullptr; }));
    expectTreeConsistent(tree);
}

// The details show only a reminder, and what they show is what it holds: the name and command
// dialogs open on the current values, a built-in action goes by its name, the text box says how
// much room is left, and nothing that changes a reminder is offered without one.
TEST_F(RemindersPage, TheDetailsTellTheTruth) {
    makeGroup(L"Work");
    storeCustom(L"Default", L"Plants", daysAhead(1, 9, 0), L"Water them");
    storeCustom(L"Work", L"Tidy", daysAhead(1, 9, 0));
    {
        ReminderPtr tidy = storedCustom(L"Work", L"Tidy");
        // The command is replaced with a heap copy of a built-in form in capitals. It is still
        // shown under the action's name.
        free(tidy->cmd);
        tidy->cmd = wcsdupHeap(L":DEFRAG");
        ASSERT_TRUE(saveReminder(tidy.get()));
    }
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    HWND page = win.page(TAB_CUSTOM);
    HWND t = tree(page);
    const std::wstring def = lang(IDS_DEFAULT_GROUP);
    // Controls that act on a reminder; they must be enabled only while a reminder is shown.
    const int REMINDER_ONLY[] = {IDC_R_DELREM, IDC_R_CHGROUP, IDC_R_RENAME, IDC_R_EDITCMD, IDC_R_TEXT, IDC_R_FREQ};
    auto expectDetails = [&](bool shown, const char* when) {
        for (int id : REMINDER_ONLY) EXPECT_EQ(shown, IsWindowEnabled(GetDlgItem(page, id)) != FALSE) << when << " " << id;
        if (!shown) {
            EXPECT_EQ(L"", itemTextOf(page, IDC_R_NAME)) << when;
            EXPECT_EQ(L"", itemTextOf(page, IDC_R_TEXT)) << when;
            EXPECT_EQ(L"", itemTextOf(page, IDC_R_TEXT_COUNT)) << when;
        }
    };
    expectDetails(false, "nothing selected");
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, def.c_str(), L"Plants"));
    expectDetails(true, "a reminder");
    // Counts characters against 200: "Water them" is 10, and 57 x's give "57 / 200".
    EXPECT_EQ(L"10 / 200", itemTextOf(page, IDC_R_TEXT_COUNT));
    typeText(page, IDC_R_TEXT, std::wstring(57, L'x').c_str());
    EXPECT_EQ(L"57 / 200", itemTextOf(page, IDC_R_TEXT_COUNT));
    typeText(page, IDC_R_TEXT, L"Water them");
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work"));
    expectDetails(false, "a group");
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, def.c_str(), L"Plants"));
    // A click on the group's minus box: the tree collapses and tells its page.
    NMTREEVIEWW collapsed{};
    collapsed.hdr = {t, IDC_R_TREE, static_cast<UINT>(TVN_ITEMEXPANDEDW)};
    collapsed.action = TVE_COLLAPSE;
    collapsed.itemNew.hItem = findItem(t, def.c_str());
    collapsed.itemNew.mask = TVIF_HANDLE;
    TreeView_Expand(t, collapsed.itemNew.hItem, TVE_COLLAPSE);
    SendMessageW(page, WM_NOTIFY, IDC_R_TREE, reinterpret_cast<LPARAM>(&collapsed));
    expectDetails(false, "collapsed to its group");

    // Rename and Edit Command open on what the reminder holds; the action is named, not coded.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, L"Work", L"Tidy"));
    EXPECT_EQ(lang(0x2E1), itemTextOf(page, IDC_R_CMD));
    std::wstring renameShown, commandShown;
    std::vector<std::wstring> choices;
    {
        // A step with a callback reads the dialog before it is answered. Here it shows the rename
        // box opens on the current name.
        ModalScript answers(ME, {{IDCANCEL, [&](HWND d) { renameShown = itemTextOf(d, IDC_RENAME_EDIT); }}});
        click(page, IDC_R_RENAME);
        answers.result();
    }
    EXPECT_EQ(L"Tidy", renameShown);
    {
        // Records the command box's text and list entries, then types the first action's name in
        // capitals with blanks around it. After OK and Save, the stored form is ":temp".
        ModalScript answers(ME, {{IDOK, [&](HWND d) {
                                      commandShown = itemTextOf(d, IDC_CMD_EDIT);
                                      HWND box = GetDlgItem(d, IDC_CMD_EDIT);
                                      for (int i = 0; i < SendMessageW(box, CB_GETCOUNT, 0, 0); ++i) {
                                          wchar_t entry[128] = L"";
                                          SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
                                          choices.push_back(entry);
                                      }
                                      // Typed by name, in other capitals, with blanks around it.
                                      std::wstring typed = L"  " + lang(0x2E0) + L" ";
                                      for (wchar_t& c : typed) c = static_cast<wchar_t>(towupper(c));
                                      SetDlgItemTextW(d, IDC_CMD_EDIT, typed.c_str());
                                  }}});
        click(page, IDC_R_EDITCMD);
        answers.result();
    }
    EXPECT_EQ(lang(0x2E1), commandShown);
    EXPECT_EQ((std::vector<std::wstring>{lang(0x2E0), lang(0x2E1), lang(0x2E2)}), choices);
    EXPECT_EQ(lang(0x2E0), itemTextOf(page, IDC_R_CMD));
    click(page, IDC_R_SAVE);
    EXPECT_STREQ(L":temp", storedCustom(L"Work", L"Tidy")->cmd);

    // The delete question names what would go.
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, def.c_str(), L"Plants"));
    {
        ModalAnswer question(ME, IDNO);
        click(page, IDC_R_DELREM);
        // The question names the reminder in quotes; No keeps it in the store.
        EXPECT_NE(std::wstring::npos, question.result().text.find(L"\"Plants\"")) << question.result().text;
    }
    EXPECT_TRUE(storedCustom(L"Default", L"Plants"));
}

TEST(BuiltinActionNames, StoredFormsAndNamesMapBothWays) {
    // init is run first, before lang and the action-name functions are used.
    init(0x200);
    struct Case {
        std::wstring entered, stored;
    } const CASES[] = {
        {lang(0x2E0), L":temp"},
        {L"  " + lang(0x2E1) + L"\t", L":defrag"},
        {L":WUpdate", L":wupdate"},
        {lang(0x2E2), L":wupdate"},
        {L"notepad.exe", L"notepad.exe"},
        {L"  spaced out  ", L"  spaced out  "},
        {L"", L""},
        {L":other", L":other"},
    };
    // Names and stored forms of built-in actions are matched without regard to case or surrounding
    // blanks. Anything else, even an unknown ":" form or text with spaces, is stored exactly as
    // entered.
    for (const Case& c : CASES) EXPECT_EQ(c.stored, commandStored(c.entered)) << c.entered;
    EXPECT_EQ(lang(0x2E1), commandShown(L":Defrag"));
    EXPECT_EQ(L"cmd /c dir", commandShown(L"cmd /c dir"));
    EXPECT_EQ(L"", commandShown(nullptr));
    struct Quote {
        const wchar_t *path, *command;
    } const QUOTES[] = {
        {L"C:\\Tools\\scan.exe", L"C:\\Tools\\scan.exe"},
        {L"C:\\Program Files\\Scan\\scan.exe", L"\"C:\\Program Files\\Scan\\scan.exe\""},
        {L"\"C:\\Program Files\\x.cmd\"", L"\"C:\\Program Files\\x.cmd\""},
        {L"", L""},
    };
    // A path containing a space is wrapped in quotes. A path without one, one already quoted, or
    // an empty string stays as it is.
    for (const Quote& q : QUOTES) EXPECT_EQ(q.command, quotedCommand(q.path)) << q.path;
}
