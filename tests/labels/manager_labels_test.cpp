// The manager's window, its five pages and its small dialogs, filled by the manager's own
// procedures in each language the build made.
#include <gtest/gtest.h>

#include "fixture.h"
#include "labelcheck.h"
#include "impexp.h"
#include "mgr_support.h"

namespace {

// Gives each template id the name that its findings lines carry. An id not listed here still gets
// checked, but its lines then read only "manager dialog".
const wchar_t* templateName(int id) {
    switch (id) {
    case IDD_MAIN: return L"manager IDD_MAIN (main window)";
    case IDD_XREMTAB: return L"manager IDD_XREMTAB (Built-in Reminders page)";
    case IDD_REMTAB: return L"manager IDD_REMTAB (My Reminders page)";
    case IDD_UPDATETAB: return L"manager IDD_UPDATETAB (Updates page)";
    case IDD_SETTINGSTAB: return L"manager IDD_SETTINGSTAB (Settings page)";
    case IDD_ABOUTTAB: return L"manager IDD_ABOUTTAB (About page)";
    case IDD_RENAME: return L"manager IDD_RENAME";
    case IDD_EDITCMD: return L"manager IDD_EDITCMD";
    case IDD_NEWGROUP: return L"manager IDD_NEWGROUP";
    case IDD_SELGROUP: return L"manager IDD_SELGROUP";
    case IDD_IMPTYPE: return L"manager IDD_IMPTYPE";
    case IDD_IMPCMDS: return L"manager IDD_IMPCMDS";
    }
    return L"manager dialog";
}

// The base SetUp skips the test when the language was not built, and fails it when the font is
// missing. ready() stops here in either case, so the store and the language setting are prepared
// only for a test that will run.
struct ManagerLabels : LanguageTest {
    void SetUp() override {
        LanguageTest::SetUp();
        if (!ready()) return;
        prepareStore();
        chooseLanguage(GetParam());
    }
};

TEST_P(ManagerLabels, EveryTextFitsAndNoKeyIsUsedTwice) {
    Findings found{LANGUAGE_FILES[GetParam()]};
    // The templates are recorded under this module handle, and uncheckedTemplates later looks in
    // the same handle for any template left out.
    HMODULE self = GetModuleHandleW(nullptr);
    {
        // The inner block destroys the main window and its pages before the small dialogs are
        // created.
        MainWindow win;
        ASSERT_TRUE(win.dlg);
        // The news line is written by a thread of the page: here it explains why there is no news.
        HWND news = GetDlgItem(win.page(TAB_UPDATE), IDC_U_NEWS1);
        // Waits up to 10 s for the page's thread to post the news text. measureText returns
        // nothing for a control without text, so measuring sooner would pass the empty line
        // unchecked.
        EXPECT_TRUE(pumpUntil([&] { return GetWindowTextLengthW(news) > 0; }, 10000));
        found.checkDialog(self, IDD_MAIN, templateName(IDD_MAIN), win.dlg);
        for (int tab = 0; tab < NUM_TABS; ++tab) {
            ASSERT_TRUE(win.page(tab)) << tab;
            // Passing win.dlg as `around` reports a key on a page that is also used directly on
            // the main window.
            found.checkDialog(self, tab_ids[tab], templateName(tab_ids[tab]), win.page(tab), {win.dlg});
        }
    }
    struct Small {
        int id;
        DLGPROC proc;
    } const SMALL[] = {{IDD_RENAME, RenameProc},     {IDD_EDITCMD, EditCmdProc}, {IDD_NEWGROUP, NewGroupProc},
                       {IDD_SELGROUP, SelGroupProc}, {IDD_IMPTYPE, ImpTypeProc}, {IDD_IMPCMDS, ImpCmdsProc}};
    for (const Small& d : SMALL) {
        // Each small dialog is created modeless with no parent and lParam 0, filled by its own
        // procedure, then checked and destroyed.
        HWND dlg = CreateDialogParamW(hInst, MAKEINTRESOURCEW(d.id), nullptr, d.proc, 0);
        ASSERT_TRUE(dlg) << d.id;
        found.checkDialog(self, d.id, templateName(d.id), dlg);
        DestroyWindow(dlg);
    }
    // The findings are reported only after every dialog has been checked, so one failure lists all
    // the faults of the language.
    EXPECT_TRUE(found.misfits.empty()) << joined(found.misfits);
    EXPECT_TRUE(found.clashes.empty()) << joined(found.clashes);
    EXPECT_TRUE(found.overlaps.empty()) << joined(found.overlaps);
    // Fails with the "module: id" line of each template in the executable that no check above
    // reached.
    EXPECT_EQ(uncheckedTemplates(found, {self}), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(Languages, ManagerLabels, ::testing::Range(0, NUM_LANGUAGES), languageTestName);

} // namespace
