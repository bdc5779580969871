// The real manager.exe from the build's bin folder, installed (InstallDir) in a folder of its own
// whose Tolva.exe is the probe, so a first-run hand-over is seen without starting the notifier.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mgr_support.h"

#include <shellapi.h>

#include <algorithm>

namespace {

// Builds a drive Z: path from the build's Unix bin path. Each '/' becomes a backslash and every
// other byte is widened as it is, so /b/bin becomes Z:\b\bin.
std::wstring standIn() {
    std::wstring path = L"Z:";
    for (const char* p = MGR_TEST_BIN_UNIX; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

// SetUp deletes this file and names it in TOLVA_PROBE_LOG. Each test then reads it to learn which
// program the manager started and with what command line.
std::wstring probeLog() { return standIn() + L"\\probe.log"; }

// The real manager from the build's bin folder.
struct Manager {
    // The started process, through which pid() and waitExit() work.
    Program process;
    // Starting happens in the constructor, so each Manager object is exactly one run of
    // manager.exe. An empty args means no command line arguments.
    explicit Manager(const std::wstring& args = L"") : process(binFolder() + L"\\manager.exe", args) {}
    DWORD pid() const { return process.pid(); }
    bool waitExit(DWORD timeoutMs, DWORD* code = nullptr) const { return process.waitExit(timeoutMs, code); }
    // Polls up to timeoutMs for a dialog-class window of this process titled "Tolva Manager". A
    // dialog with another title, such as a question box, is passed as skip to the next search so
    // the loop moves past it. Only the most recent such window is skipped.
    HWND mainWindow(DWORD timeoutMs = 15000) const {
        DWORD start = GetTickCount();
        HWND skip = nullptr;
        do {
            HWND w = findWindowOf(pid(), L"#32770", 200, skip);
            wchar_t title[64] = L"";
            if (w) GetWindowTextW(w, title, 64);
            // The title is read into 64 characters, which is enough for the one title compared
            // here.
            if (w && wcscmp(title, L"Tolva Manager") == 0) return w;
            if (w) skip = w;
        } while (GetTickCount() - start < timeoutMs);
        // nullptr when time ran out; every caller turns that into a failed ASSERT.
        return nullptr;
    }
};

// Turns the real window to its Reminders page and selects the page's first reminder.
HWND showFirstReminder(HWND main) {
    // TCM_SETCURFOCUS on a tab control without button style also changes the selection and sends
    // the change notifications. That makes the window itself show the Reminders page.
    HWND tabs = GetDlgItem(main, IDC_TABS);
    SendMessageW(tabs, TCM_SETCURFOCUS, TAB_CUSTOM, 0);
    HWND page = nullptr;
    // The pages are children of the tab control. The Reminders page is the one holding
    // IDC_R_NEWREM; if several did, the last one found would win.
    for (HWND child = GetWindow(tabs, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgItem(child, IDC_R_NEWREM)) page = child;
    // nullptr tells the caller the page was not found, which the tests ASSERT against.
    if (!page) return nullptr;
    HWND tree = GetDlgItem(page, IDC_R_TREE);
    // The tests store exactly one reminder beforehand, so the first child of the first root, its
    // group, is that reminder.
    auto group = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(group)));
    // Selecting with TVGN_CARET makes the page load the reminder into its fields, which the tests
    // then read through IDC_R_NAME.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    return page;
}

// What typing into the text box does: the text changes and the page hears of it.
void typeIntoRealPanel(HWND page, const wchar_t* text) {
    // The EN_CHANGE is sent by hand after WM_SETTEXT, so the page handles the change whatever the
    // edit control reports itself. The later closing question shows that the page then counts the
    // edit as unsaved.
    HWND box = GetDlgItem(page, IDC_R_TEXT);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_R_TEXT, EN_CHANGE), reinterpret_cast<LPARAM>(box));
}

// Answers a box or dialog of `pid` other than `skip`.
ModalWindow answerOf(DWORD pid, HWND skip, int press) {
    // An empty ModalWindow, with pressed false, comes back when no box shows within 15 seconds.
    ModalWindow w;
    HWND dlg = findWindowOf(pid, L"#32770", 15000, skip);
    if (!dlg) return w;
    // The short pause gives the box time to finish filling its text before readWindow reads it.
    Sleep(300);
    w = readWindow(dlg);
    HWND button = GetDlgItem(dlg, press);
    // pressed is true only if the dialog has a control with that ID and readWindow found it among
    // its buttons. The click is posted either way.
    w.pressed = button && w.button(press);
    // The click is posted, not sent. A sent WM_COMMAND would hold this thread until the handler
    // returned, and a handler that opens another box would then wait for a test that cannot answer
    // it.
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    DWORD start = GetTickCount();
    while (IsWindow(dlg) && GetTickCount() - start < 10000) Sleep(20);
    return w;
}

// Every test here starts with a prepared store and the manager installed at the Z: path of the bin
// folder. The probe log is empty and named in the environment.
class ManagerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareStore();
        installAt(standIn());
        // Deleted first so that each test reads only the lines of its own runs.
        DeleteFileW(probeLog().c_str());
        SetEnvironmentVariableW(L"TOLVA_PROBE_LOG", probeLog().c_str());
    }
    // Points the installation back at the real bin folder, so later tests do not find the probe as
    // the installation's notifier.
    void TearDown() override { installAt(binFolder()); }
};

} // namespace

TEST_F(ManagerProgram, WithoutAStoreItHandsTheSetUpToTheNotifier) {
    // Without user settings the manager treats the start as a first run and asks the IDS_FIRST_RUN
    // question before anything else.
    removeUserSettings();
    // installAt runs again after removeUserSettings, so the manager still finds the probe's folder
    // as its installation.
    installAt(standIn());
    struct Case {
        const wchar_t* args;
        int answer;
        const wchar_t* started;
    } cases[] = {{L"", IDNO, L""}, {L"/about", IDYES, L"Tolva.exe|/reconfig\n"}};
    // No starts nothing and leaves the log empty. Yes starts the installation's Tolva.exe with
    // /reconfig, which the probe logs as "Tolva.exe|/reconfig". With /about on the command line
    // the question still comes first.
    for (const Case& c : cases) {
        DeleteFileW(probeLog().c_str());
        Manager m(c.args);
        ModalWindow question = answerOf(m.pid(), nullptr, c.answer);
        EXPECT_TRUE(question.pressed) << c.args;
        EXPECT_EQ(lang(IDS_FIRST_RUN), question.text);
        EXPECT_EQ(L"Tolva", question.caption);
        // 99 serves as a sentinel, so a waitExit that never writes the code cannot pass as exit
        // code 0.
        DWORD code = 99;
        ASSERT_TRUE(m.waitExit(10000, &code));
        EXPECT_EQ(0u, code);
        Sleep(500); // the probe writes its line and exits
        EXPECT_EQ(c.started, readUtf8(probeLog())) << c.args;
    }
    // The notifier missing from the installation: its error box with the code, and still no window.
    std::wstring notifier = standIn() + L"\\Tolva.exe", away = notifier + L".away";
    // Renaming Tolva.exe makes the Yes answer fail to start it. It is moved back before the
    // EXPECTs, so the checks below cannot leave the installation without it.
    ASSERT_TRUE(MoveFileW(notifier.c_str(), away.c_str()));
    Manager m;
    // The first box is the first-run question, and Yes tries to start the missing notifier.
    EXPECT_TRUE(answerOf(m.pid(), nullptr, IDYES).pressed);
    // The second box of the same process is the error; OK ends it.
    ModalWindow failure = answerOf(m.pid(), nullptr, IDOK);
    MoveFileW(away.c_str(), notifier.c_str());
    EXPECT_EQ(0u, failure.text.find(lang(IDS_NO_NOTIFIER))) << failure.text;
    // 2 is ERROR_FILE_NOT_FOUND, the code that starting a missing file gives.
    EXPECT_NE(std::wstring::npos, failure.text.find(L": 2")) << failure.text;
    EXPECT_TRUE(m.waitExit(10000));
}

TEST_F(ManagerProgram, OneWindowAboutPageAndFilePathsWithoutAWindow) {
    // The switch in mixed case checks that it is matched without regard to case.
    Manager first(L"/AbOuT");
    HWND main = first.mainWindow();
    ASSERT_TRUE(main);
    HWND tabs = GetDlgItem(main, IDC_TABS);
    EXPECT_EQ(TAB_ABOUT, SendMessageW(tabs, TCM_GETCURSEL, 0, 0));

    // A second start opens no window of its own: it brings the open one forward, restored, on the
    // page its command line asks for, or on the page the user left it on.
    SendMessageW(tabs, TCM_SETCURFOCUS, TAB_UPDATE, 0);
    // Sentinel again, reset before each run below.
    DWORD code = 99;
    struct Start {
        const wchar_t* args;
        int page;
    } starts[] = {{L"", TAB_UPDATE}, {L"/about", TAB_ABOUT}};
    for (const Start& s : starts) {
        // Minimized first, so the checks can see the second start restore it.
        ShowWindow(main, SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(main));
        Manager second(s.args);
        code = 99;
        // The second process hands over to the first and exits by itself with code 0.
        EXPECT_TRUE(second.waitExit(10000, &code)) << s.args;
        EXPECT_EQ(0u, code);
        // A timeout of 0 looks only once. The exited second process must have left no dialog of
        // its own.
        EXPECT_FALSE(findWindowOf(second.pid(), L"#32770", 0));
        DWORD start = GetTickCount();
        while (IsIconic(main) && GetTickCount() - start < 5000) Sleep(50);
        EXPECT_FALSE(IsIconic(main)) << s.args;
        EXPECT_TRUE(IsWindowVisible(main)) << s.args;
        // An empty command line keeps TAB_UPDATE, the page set before the loop. /about moves the
        // window to TAB_ABOUT.
        EXPECT_EQ(s.page, SendMessageW(tabs, TCM_GETCURSEL, 0, 0)) << s.args;
    }

    // A reminder file runs the import even while a window is open; a bad one gets its box only.
    struct Case {
        const wchar_t* args;
        int text;
    } cases[] = {{L"notes.txt", IDS_NOT_REMINDER_FILE},
                 {L"/reconfig", IDS_NOT_REMINDER_FILE},
                 {L"\"", IDS_NOT_REMINDER_FILE},
                 {L"\"C:\\nowhere\\missing.tlm\"", IDS_NO_OPEN_FILE},
                 {L"C:\\nowhere\\missing.tlm", IDS_NO_OPEN_FILE}};
    // Any argument that is not a .tlm path gets the IDS_NOT_REMINDER_FILE box, including /reconfig
    // and a lone quote. A .tlm path that does not exist, quoted or not, gets IDS_NO_OPEN_FILE. In
    // every case the process then exits with the first window still open.
    for (const Case& c : cases) {
        Manager import(c.args);
        ModalWindow box = answerOf(import.pid(), nullptr, IDOK);
        // find() == 0 means the box text begins with that string; details such as the path may
        // follow.
        EXPECT_EQ(0u, box.text.find(lang(c.text))) << c.args << L": " << box.text;
        EXPECT_TRUE(import.waitExit(10000)) << c.args;
    }
    // Posted, so the test does not wait inside the window's closing; the exit code is checked
    // after.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(first.waitExit(10000, &code));
    EXPECT_EQ(0u, code);
}

TEST_F(ManagerProgram, ClosingWithAnEditTypedIntoTheRealWindow) {
    // 24 * 60 minutes puts the due time one day after now.
    storeCustom(L"Default", L"Plants", nowPlusMinutes(24 * 60), L"Water them");
    Manager m;
    HWND main = m.mainWindow();
    ASSERT_TRUE(main);
    HWND page = showFirstReminder(main);
    ASSERT_TRUE(page);
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_EQ(L"Plants", itemTextOf(page, IDC_R_NAME));
    typeIntoRealPanel(page, L"Water them on Sunday");

    PostMessageW(main, WM_CLOSE, 0, 0);
    // The main window is passed as skip, so answerOf finds the unsaved question rather than the
    // manager's own dialog.
    ModalWindow cancel = answerOf(m.pid(), main, IDCANCEL);
    EXPECT_EQ(lang(IDS_UNSAVED_QUESTION), cancel.text);
    // Cancel keeps the window open, so the process must still be running half a second later.
    EXPECT_FALSE(m.waitExit(500));
    PostMessageW(main, WM_CLOSE, 0, 0);
    // This time Yes saves the edit before closing, as the stored text then shows.
    EXPECT_TRUE(answerOf(m.pid(), main, IDYES).pressed);
    EXPECT_TRUE(m.waitExit(10000));
    EXPECT_STREQ(L"Water them on Sunday", storedCustom(L"Default", L"Plants")->reminderText);
}

namespace {

// Every key goes down in the given order and comes up in reverse, all in one SendInput call, so
// Ctrl stays held while S is pressed. SendInput types into whichever window has the focus, which
// is why callers bring the window forward first.
void pressKeys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> input;
    for (WORD k : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        input.push_back(i);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = *--it;
        i.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(i);
    }
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

} // namespace

TEST_F(ManagerProgram, KeyboardShortcutsOfTheEditor) {
    storeCustom(L"Default", L"Plants", nowPlusMinutes(24 * 60), L"Water them");
    Manager m;
    HWND main = m.mainWindow();
    ASSERT_TRUE(main);
    HWND page = showFirstReminder(main);
    ASSERT_TRUE(page);
    HWND tree = GetDlgItem(page, IDC_R_TREE);
    typeIntoRealPanel(page, L"saved by Ctrl+S");

    // The pause lets the window take the foreground before the keys arrive.
    SetForegroundWindow(main);
    Sleep(300);
    pressKeys({VK_CONTROL, 'S'});
    DWORD start = GetTickCount();
    // The save runs in the manager process, so the store is polled for up to 5 seconds until it
    // shows the new text.
    while (GetTickCount() - start < 5000 && wcscmp(storedCustom(L"Default", L"Plants")->reminderText, L"saved by Ctrl+S"))
        Sleep(100);
    EXPECT_STREQ(L"saved by Ctrl+S", storedCustom(L"Default", L"Plants")->reminderText);

    // Ctrl+N opens a name box whose caption is IDS_RENAME_TITLE; Cancel closes it without change.
    pressKeys({VK_CONTROL, 'N'});
    ModalWindow name = answerOf(m.pid(), main, IDCANCEL);
    EXPECT_EQ(lang(IDS_RENAME_TITLE), name.caption);

    // Escape goes through the closing question while an edit is unsaved.
    typeIntoRealPanel(page, L"not yet saved");
    // Escape is posted to the tree as a key press. With an edit unsaved it leads to the same
    // question as closing.
    PostMessageW(tree, WM_KEYDOWN, VK_ESCAPE, 0);
    ModalWindow question = answerOf(m.pid(), main, IDCANCEL);
    EXPECT_EQ(lang(IDS_UNSAVED_QUESTION), question.text);
    EXPECT_FALSE(m.waitExit(500));
    PostMessageW(main, WM_CLOSE, 0, 0);
    // No closes without saving, so the store keeps the text saved by Ctrl+S.
    EXPECT_TRUE(answerOf(m.pid(), main, IDNO).pressed);
    EXPECT_TRUE(m.waitExit(10000));
    EXPECT_STREQ(L"saved by Ctrl+S", storedCustom(L"Default", L"Plants")->reminderText);
}

// The notifier's menu entries start this manager from the installation folder.
TEST(ManagerFromTheNotifier, MenuEntriesOpenTheEditorAndItsAboutPage) {
    prepareStore();
    Notifier tray;
    HWND hidden = tray.hiddenWindow();
    ASSERT_TRUE(hidden);
    struct Case {
        WPARAM command;
        int tab;
    } cases[] = {{1, TAB_BUILTIN}, {3, TAB_ABOUT}};
    for (const Case& c : cases) {
        PostMessageW(hidden, WM_COMMAND, c.command, 0);
        HWND main = nullptr;
        // The notifier starts this process, not the test, so the window is found by class and
        // title. It must also be visible, so a window still being created does not count.
        for (DWORD start = GetTickCount(); !main && GetTickCount() - start < 15000; Sleep(50))
            if (HWND w = FindWindowW(L"#32770", L"Tolva Manager"); w && IsWindowVisible(w)) main = w;
        ASSERT_TRUE(main) << c.command;
        EXPECT_EQ(c.tab, SendMessageW(GetDlgItem(main, IDC_TABS), TCM_GETCURSEL, 0, 0));
        DWORD pid = 0;
        GetWindowThreadProcessId(main, &pid);
        // The handle is opened before closing, so the wait follows that very process to its end.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
        CloseHandle(process);
    }
    EXPECT_TRUE(tray.exitFromMenu());
}

namespace {

// Polls every 50 ms, up to the timeout, for a visible dialog with exactly this caption in any
// process.
HWND waitForDialog(const std::wstring& caption, DWORD timeoutMs = 20000) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50))
        if (HWND w = FindWindowW(L"#32770", caption.c_str()); w && IsWindowVisible(w)) return w;
    return nullptr;
}

// Posts the click and waits up to 10 seconds for the dialog to close.
void press(HWND dlg, int id) {
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    for (DWORD start = GetTickCount(); IsWindow(dlg) && GetTickCount() - start < 10000;) Sleep(20);
}

// Returns the first page under the tab control that holds controlId, or nullptr if none does.
HWND pageWith(HWND main, int controlId) {
    HWND tabs = GetDlgItem(main, IDC_TABS);
    for (HWND child = GetWindow(tabs, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgItem(child, controlId)) return child;
    return nullptr;
}

// The names on the real window's Reminders page, read the way a user sees them: one by one.
std::vector<std::wstring> namesOnPage(HWND page) {
    std::vector<std::wstring> names;
    HWND tree = GetDlgItem(page, IDC_R_TREE);
    auto next = [&](UINT how, HTREEITEM from) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
    };
    for (HTREEITEM g = next(TVGN_ROOT, nullptr); g; g = next(TVGN_NEXT, g))
        for (HTREEITEM c = next(TVGN_CHILD, g); c; c = next(TVGN_NEXT, c)) {
            // Each child is selected so that the page loads it and the name field shows it. This
            // leaves the last reminder selected.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(c));
            names.push_back(itemTextOf(page, IDC_R_NAME));
        }
    return names;
}

} // namespace

TEST_F(ManagerProgram, ADoubleClickedFileImportsBesideAnOpenWindow) {
    // Also makes the association command written below point at binFolder()'s manager.exe, as the
    // command check shows.
    installAt(binFolder()); // the association starts the installed manager
    // Removed first, so the key read below is the one the settings page writes.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\TolvaReminders");
    storeCustom(L"Default", L"Mine", nowPlusMinutes(24 * 60), L"stored");
    Manager window;
    HWND main = window.mainWindow();
    ASSERT_TRUE(main);
    // The settings page is found by its IDC_S_DUEDATE control.
    HWND settings = pageWith(main, IDC_S_DUEDATE);
    ASSERT_TRUE(settings);
    HWND box = GetDlgItem(settings, IDC_S_ASSOC);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    // The check is set and then BN_CLICKED is sent as a real click would send it. The page then
    // writes the association under HKEY_CURRENT_USER.
    SendMessageW(settings, WM_COMMAND, MAKEWPARAM(IDC_S_ASSOC, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    HWND page = showFirstReminder(main);
    ASSERT_TRUE(page);
    typeIntoRealPanel(page, L"edited in the window");

    // Wine 8 does not merge the user's classes into HKEY_CLASSES_ROOT as Windows does, so its shell
    // finds the association only machine-wide: the test copies there what the page wrote.
    wchar_t command[1024] = L"";
    // RegGetValueW takes and returns the size in bytes, not characters.
    DWORD size = sizeof command;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\TolvaReminders\\shell\\open\\command",
                                          nullptr, RRF_RT_REG_SZ, nullptr, command, &size));
    // Both the manager's path and %1 are quoted, so paths with spaces such as "From a friend.tlm"
    // arrive as one argument.
    EXPECT_EQ(L"\"" + binFolder() + L"\\manager.exe\" \"%1\"", command);
    auto machineText = [](const wchar_t* key, const wchar_t* text) {
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr));
        // The byte count includes the terminating NUL, at two bytes per wchar_t.
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>((wcslen(text) + 1) * 2));
        RegCloseKey(k);
    };
    machineText(L"Software\\Classes\\.tlm", L"TolvaReminders");
    machineText(L"Software\\Classes\\TolvaReminders\\shell\\open\\command", command);
    // The destructor of this local object removes the machine-wide keys even when an ASSERT below
    // returns early.
    struct Cleanup {
        ~Cleanup() {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\TolvaReminders");
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\TolvaReminders");
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.tlm");
        }
    } cleanup;

    std::wstring file = makeTempFolder(L"shell") + L"\\From a friend.tlm";
    // utf16 gives the record its UTF-16 bytes, the form the reader takes, as the byte-for-byte
    // test shows.
    writeFile(file, utf16(L"Imported,1,Sent by a friend,5,01-04-2027_18-00-00,1, , ,Default\r\n"));
    // ShellExecuteW returns a value above 32 on success.
    auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    ASSERT_GT(rc, 32);
    // The type dialog, found by its lang(0x2A7) caption, is answered with Append.
    HWND type = waitForDialog(lang(0x2A7));
    ASSERT_TRUE(type);
    press(type, IDC_APPEND);
    HWND result = waitForDialog(lang(0xA00));
    ASSERT_TRUE(result);
    // The result box, captioned lang(0xA00), must start with the lang(0x221) text. The imported
    // record is then already in the store, while the window still holds its own unsaved edit.
    EXPECT_EQ(0u, readWindow(result).text.find(lang(0x221))) << readWindow(result).text;
    press(result, IDOK);
    ASSERT_TRUE(storedCustom(L"Default", L"Imported"));
    EXPECT_STREQ(L"Sent by a friend", storedCustom(L"Default", L"Imported")->reminderText);

    // The open window saves its own edit without undoing the import, and shows it after a reload.
    click(page, IDC_R_SAVE);
    // The save writes only the window's edited reminder: Mine gets the new text and Imported
    // stays.
    EXPECT_STREQ(L"edited in the window", storedCustom(L"Default", L"Mine")->reminderText);
    ASSERT_TRUE(storedCustom(L"Default", L"Imported"));
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_R_UNDO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_R_UNDO)));
    // Undo asks before reloading, and Yes reloads the page from the store.
    EXPECT_TRUE(answerOf(window.pid(), main, IDYES).pressed);
    std::vector<std::wstring> names = namesOnPage(page);
    // Sorted because only the names are checked, not the order of the tree.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"Imported", L"Mine"}), names);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.waitExit(10000));
}
