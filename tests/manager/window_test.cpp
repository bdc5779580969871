// The main window as a whole: whose boxes are whose, the title and captions in the chosen
// language, the help topic of each page, Escape from the text box.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mgr_support.h"
#include "oneinstance.h"
#include "reminderpage.h"

#include <functional>

namespace {

const DWORD ME = GetCurrentThreadId();

class MainWindowBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareStore();
        folder = makeTempFolder(L"owner");
    }
    std::wstring folder;
};

struct Seen {
    HWND window = nullptr, owner = nullptr, ownersOwner = nullptr; // noted while the box stands
    LONG_PTR exStyle = 0;
};

// Presses `press` after noting who owns the window.
ModalStep noteOwner(int press, std::vector<Seen>& seen) {
    return {press, [&seen](HWND w) {
                HWND owner = GetWindow(w, GW_OWNER);
                seen.push_back({w, owner, GetWindow(owner, GW_OWNER), GetWindowLongPtrW(w, GWL_EXSTYLE)});
            }};
}

} // namespace

// Every box the editor opens stays in front of it and waits with it; one without an owner went
// behind the window and looked lost. The name check inside a small dialog belongs to that dialog.
TEST_F(MainWindowBoxes, BoxesAndDialogsBelongToTheMainWindow) {
    std::wstring good = folder + L"\\good.tlm";
    {
        File f(_wfopen(good.c_str(), L"wb"));
        std::wstring line = L"Plants,1,Water them,3,05-03-2030_09-30-00,1, , ,Default\r\n";
        fwrite(line.data(), sizeof(wchar_t), line.size(), f);
    }
    MainWindow win;
    struct Case {
        const char* what;
        std::vector<int> presses; // one for each window in turn
        std::function<void()> act;
        bool inSmallDialog = false; // owned by the dialog the user is in, which the window owns
    } cases[] = {
        {"export result", {IDOK}, [&] { exportReminders((folder + L"\\out.tlm").c_str()); }},
        {"export failure", {IDOK}, [&] { exportReminders((folder + L"\\missing\\out.tlm").c_str()); }},
        {"import refused", {IDOK}, [&] { importReminders((folder + L"\\notes.txt").c_str()); }},
        {"import type, then result", {IDCANCEL}, [&] { importReminders(good.c_str()); }},
        {"an error reported without a window named", {IDOK}, [] { reportPlain(IDS_SELECT_REMINDER); }},
        {"name check in the name dialog", {IDOK, IDCANCEL, IDCANCEL},
         [&] { click(win.page(TAB_CUSTOM), IDC_R_NEWREM); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Seen> seen;
        std::vector<ModalStep> steps;
        for (int press : c.presses) steps.push_back(noteOwner(press, seen));
        // The name dialog: OK with no name brings the check's box, then Cancel closes the dialog.
        if (c.inSmallDialog) steps = {{IDOK}, noteOwner(IDOK, seen), {IDCANCEL}};
        ModalScript answers(ME, steps);
        c.act();
        answers.result();
        ASSERT_FALSE(seen.empty());
        for (const Seen& s : seen) {
            if (c.inSmallDialog) {
                EXPECT_NE(win.dlg, s.owner) << "in front of the dialog, not behind it";
                EXPECT_EQ(win.dlg, s.ownersOwner);
            } else {
                EXPECT_EQ(win.dlg, s.owner);
            }
            EXPECT_EQ(0, s.exStyle & WS_EX_APPWINDOW);
        }
        EXPECT_TRUE(IsWindowEnabled(win.dlg)) << "the window is given back once the box has gone";
    }
}

// Enter in Import Type takes the choice that loses nothing: Append.
TEST_F(MainWindowBoxes, EnterInImportTypeAppends) {
    storeCustom(L"Default", L"Kept", nowPlusMinutes(60));
    std::wstring file = folder + L"\\one.tlm";
    {
        File f(_wfopen(file.c_str(), L"wb"));
        std::wstring line = L"Added,1,Some text,3,05-03-2030_09-30-00,1, , ,Default\r\n";
        fwrite(line.data(), sizeof(wchar_t), line.size(), f);
    }
    MainWindow win;
    // Enter as the dialog's own loop sees it, on a control that is no button.
    auto enter = [](HWND d) { PostMessageW(GetDlgItem(d, IDC_IMPTYPE_TEXT), WM_KEYDOWN, VK_RETURN, 0); };
    ModalScript answers(ME, {{0, enter}, {IDOK}});
    importReminders(file.c_str());
    ASSERT_EQ(2u, answers.result().size());
    EXPECT_EQ(lang(0x2A7), answers.result()[0].caption);
    EXPECT_EQ(std::vector<std::wstring>({L"Added", L"Kept"}), storedNames(TRUE, L"Default"));
}

// The title and the captions come from the language, also right after it is changed.
TEST_F(MainWindowBoxes, TitleAndCaptionsFollowTheLanguage) {
    MainWindow win;
    wchar_t title[64] = L"";
    GetWindowTextW(win.dlg, title, 64);
    EXPECT_EQ(lang(IDS_MAIN_TITLE), title);
    installWithSecondLanguage({{L"2e8=Tolva Manager", L"2e8=Tolva-Verwaltung"}, {L"a00=Tolva", L"a00=Tolva (de)"}});
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(0)));
    loadStrings();
    GetWindowTextW(win.dlg, title, 64);
    EXPECT_STREQ(L"Tolva-Verwaltung", title);
    ModalAnswer box(ME, IDOK);
    exportReminders((folder + L"\\out.tlm").c_str());
    EXPECT_EQ(L"Tolva (de)", box.result().caption);
}

// F1 and the About page's button open the guide's topic of the page in front.
TEST_F(MainWindowBoxes, EachPageHasItsHelpTopic) {
    const wchar_t* const EXPECTED[NUM_TABS] = {L"builtin.html", L"my-reminders.html", L"updates.html",
                                               L"settings.html", L"manager.html"};
    for (int tab = 0; tab < NUM_TABS; ++tab) EXPECT_STREQ(EXPECTED[tab], pageHelpTopic(tab)) << tab;
    EXPECT_STREQ(L"manager.html", pageHelpTopic(-1));
    EXPECT_STREQ(L"manager.html", pageHelpTopic(NUM_TABS));
}

// Escape in the multi-line text box (which keeps the key from the dialog manager) closes the
// window as Escape does elsewhere, with the question about unsaved changes first.
TEST_F(MainWindowBoxes, EscapeInTheTextBoxAsksAndCloses) {
    storeCustom(L"Default", L"Plants", nowPlusMinutes(24 * 60), L"Water them");
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    HWND page = win.page(TAB_CUSTOM);
    ASSERT_TRUE(selectItem(page, IDC_R_TREE, lang(IDS_DEFAULT_GROUP).c_str(), L"Plants"));
    typeText(page, IDC_R_TEXT, L"Water them today");
    HWND box = GetDlgItem(page, IDC_R_TEXT);
    // Escape as the program's loop hands it on: the dialog manager first, then the control.
    auto escape = [&] {
        MSG m{box, WM_KEYDOWN, VK_ESCAPE, 0, static_cast<DWORD>(GetMessageTime()), {}};
        if (!IsDialogMessageW(win.dlg, &m)) DispatchMessageW(&m);
    };
    {
        ModalAnswer question(ME, IDCANCEL);
        SetFocus(box);
        escape();
        runPostedMessages(300);
        EXPECT_EQ(lang(IDS_UNSAVED_QUESTION), question.result().text);
    }
    EXPECT_TRUE(IsWindow(win.dlg));
    ModalAnswer question(ME, IDYES);
    escape();
    runPostedMessages(300);
    EXPECT_TRUE(question.result().found);
    EXPECT_FALSE(IsWindow(win.dlg));
    EXPECT_STREQ(L"Water them today", storedCustom(L"Default", L"Plants")->reminderText);
}

TEST(SecondStart, AsksForThePageOfItsCommandLine) {
    struct Case {
        const wchar_t* arg;
        int page;
    } cases[] = {{L"/about", TAB_ABOUT}, {L"/ABOUT", TAB_ABOUT}, {L"", NO_PAGE_ASKED}, {L"/reconfig", NO_PAGE_ASKED}};
    for (const Case& c : cases) EXPECT_EQ(c.page, pageAsked(c.arg)) << c.arg;
}

// The window's side of a second start: restored, and on the page asked for or the one it was on.
TEST_F(MainWindowBoxes, ASecondStartRestoresTheWindowOnThePageAsked) {
    MainWindow win;
    win.showTab(TAB_CUSTOM);
    struct Case {
        int asked, shown;
    } cases[] = {{TAB_ABOUT, TAB_ABOUT}, {NO_PAGE_ASKED, TAB_ABOUT}, {TAB_UPDATE, TAB_UPDATE}};
    for (const Case& c : cases) {
        ShowWindow(win.dlg, SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(win.dlg));
        SendMessageW(win.dlg, showRequestMessage(), static_cast<WPARAM>(c.asked), 0);
        EXPECT_FALSE(IsIconic(win.dlg)) << c.asked;
        EXPECT_EQ(c.shown, TabCtrl_GetCurSel(GetDlgItem(win.dlg, IDC_TABS))) << c.asked;
        EXPECT_TRUE(IsWindowVisible(win.page(c.shown))) << c.asked;
    }
}
