// Screenshots of every page and small dialog, for a person to look at (build/artifacts).
#include <gtest/gtest.h>

#include "fixture.h"
#include "mgr_support.h"

namespace {

std::wstring shot(const wchar_t* name) { return artifactsFolder() + L"\\manager-" + name + L".bmp"; }

ModalStep photograph(const wchar_t* name, int press = IDCANCEL) {
    return {press, [name](HWND) { saveScreenshot(shot(name)); }};
}

} // namespace

TEST(ManagerScreens, EveryPageAndDialog) {
    // Each call below fills the store first, so the trees, detail fields and dialogs in the
    // pictures show real entries rather than empty pages.
    prepareStore();
    makeGroup(L"Household");
    storeCustom(L"Household", L"Water the plants", nowPlusMinutes(3 * 24 * 60),
                L"Water the plants on the balcony & in the kitchen.", FREQ_3DAYS);
    storeCustom(L"Default", L"Back up photos", nowPlusMinutes(7 * 24 * 60), L"Copy the photos to the USB disk.",
                FREQ_WEEKLY);
    storeReminder({L"Disk Defragmentation", false, nowPlusMinutes(24 * 60), FREQ_MONTHLY, true, L":defrag", L"&Launch",
                   nullptr, L"Defragment your hard disks to keep your computer running smoothly."});
    MainWindow win;
    // Selecting one item on each tree fills that page's detail fields before its screenshot;
    // ASSERT stops the test if the item is missing, since every later picture would be misleading.
    ASSERT_TRUE(selectItem(win.page(TAB_BUILTIN), IDC_X_TREE, L"System", L"Disk Defragmentation"));
    ASSERT_TRUE(selectItem(win.page(TAB_CUSTOM), IDC_R_TREE, L"Household", L"Water the plants"));
    // Indexed by tab number, so the array length NUM_TABS keeps the names in step with the tabs
    // shown.
    const wchar_t* names[NUM_TABS] = {L"builtin", L"reminders", L"updates", L"settings", L"about"};
    for (int tab = 0; tab < NUM_TABS; ++tab) {
        win.showTab(tab);
        // Lets the messages that showTab posts run for up to 400 ms, so the page is painted before
        // it is captured.
        runPostedMessages(400);
        EXPECT_TRUE(saveScreenshot(shot(names[tab])));
    }
    // The dialogs are opened by buttons on the reminders page, so that page must be the visible
    // one.
    win.showTab(TAB_CUSTOM);
    runPostedMessages(200);
    HWND page = win.page(TAB_CUSTOM);
    struct Dialog {
        int button;
        const wchar_t* name;
    } dialogs[] = {{IDC_R_RENAME, L"rename"}, {IDC_R_EDITCMD, L"command"}, {IDC_R_NEWGROUP, L"newgroup"},
                   {IDC_R_CHGROUP, L"selgroup"}};
    for (const Dialog& d : dialogs) {
        // One step per dialog: a result size of 1 shows exactly one modal window appeared for the
        // button and was photographed and dismissed.
        ModalScript answers(GetCurrentThreadId(), {photograph(d.name)});
        click(page, d.button);
        EXPECT_EQ(1u, answers.result().size()) << d.name;
    }
    // Answering IDNO keeps the selected reminder, so nothing is deleted by the screenshot.
    ModalScript question(GetCurrentThreadId(), {photograph(L"delete-question", IDNO)});
    click(page, IDC_R_DELREM);
    EXPECT_EQ(1u, question.result().size());

    std::wstring file = artifactsFolder() + L"\\manager-sample.tlm";
    // A one-line file in UTF-16 with CRLF; importing it raises the import-type dialog, which is
    // photographed and cancelled so nothing is imported.
    writeFile(file, utf16(L"Sample,1,t,3,05-03-2026_09-30-00,1, , ,Default\r\n"));
    ModalScript import(GetCurrentThreadId(), {photograph(L"import-type", IDCANCEL)});
    importReminders(file.c_str());
    EXPECT_EQ(1u, import.result().size());
    // Removed afterwards so the artifacts folder holds only the pictures.
    DeleteFileW(file.c_str());
}

// The message about reminders whose commands were lost, in English and in German.
TEST(ManagerScreens, LostCommandsMessage) {
    // Two passes, each with a fresh store: language value 1 is the one the tests restore
    // afterwards, and 0 gives the "de-" picture.
    for (auto [language, name] : {std::pair{1, L"lost-commands"}, std::pair{0, L"de-lost-commands"}}) {
        prepareStore();
        setUserDword(L"Language", DWORD(language));
        storeCustom(L"Default", L"Back up photos", nowPlusMinutes(7 * 24 * 60));
        storeReminder({L"Defrag", false, nowPlusMinutes(24 * 60), FREQ_MONTHLY, true, L":defrag"});
        // Both reminders lose their commands, one custom and one built-in (the false argument), so
        // the message lists both kinds.
        loseCommand(L"Back up photos");
        loseCommand(L"Defrag", false);
        MainWindow win;
        ModalScript box(GetCurrentThreadId(), {photograph(name, IDOK)});
        // The message box comes up after the window starts, through posted messages, hence the
        // longer 1500 ms wait.
        runPostedMessages(1500);
        EXPECT_EQ(1u, box.result().size()) << testing::PrintToString(std::wstring(name));
    }
    // Restores Language to 1 so later tests start in the same language as the other suites expect.
    setUserDword(L"Language", 1);
}

// The five pages as a German user sees them.
TEST(ManagerScreens, EveryPageInGerman) {
    prepareStore();
    setUserDword(L"Language", 0);
    storeReminder({L"Defrag", false, nowPlusMinutes(24 * 60), FREQ_MONTHLY, true, L":defrag", L"&Ausf\u00fchren",
                   nullptr, L"Defragmentieren Sie Ihre Festplatten."});
    {
        // Inner scope destroys the window before the language is reset below.
        MainWindow win;
        const wchar_t* names[NUM_TABS] = {L"builtin", L"reminders", L"updates", L"settings", L"about"};
        for (int tab = 0; tab < NUM_TABS; ++tab) {
            win.showTab(tab);
            runPostedMessages(400);
            EXPECT_TRUE(saveScreenshot(artifactsFolder() + L"\\manager-de-" + names[tab] + L".bmp"));
        }
        // The main dialog's close button, outside the pages, is relabelled as well.
        EXPECT_EQ(L"&Schlie\u00dfen", itemTextOf(mainDlg, IDC_CLOSE));
    }
    setUserDword(L"Language", 1);
}
