/*
 * Helpers that let the manager tests drive the real main window and reminder store. Store helpers
 * wrap createReminder, getReminders and saveReminder, and free every list they read. MainWindow
 * builds the main dialog and tears it down, and input helpers fake user actions by sending the
 * page the same WM_COMMAND and WM_NOTIFY messages its controls would send. These messages are
 * sent, not posted, so each handler has finished before the helper returns. ModalStep builders say
 * how a dialog the test expects gets filled in and closed. runPostedMessages and dropQuit keep the
 * thread's queue usable, because the thread runs no loop of its own.
 */
#include "mgr_support.h"

#include "fixture.h"

void makeGroup(const wchar_t* group) { createGroup(TRUE, group); }

void storeCustom(const wchar_t* group, const wchar_t* name, const SYSTEMTIME& due, const wchar_t* text, int frequency) {
    // createReminder takes writable wchar_t pointers, so the name and text are copied into
    // wstrings whose data() gives a mutable buffer.
    std::wstring n = name, t = text;
    Reminder* rem = createReminder(n.data(), TRUE, t.data(), frequency, &due, TRUE, nullptr, L"", L"", group);
    saveReminder(rem);
    freeReminder(rem);
}

// Matches names without regard to case. Returns a clone of the first match owned by ReminderPtr,
// or an empty pointer when nothing matches.
ReminderPtr storedCustom(const wchar_t* group, const wchar_t* name) {
    ReminderList* list = getReminders(TRUE, group);
    Reminder* found = nullptr;
    for (ReminderList* n = list; n; n = n->next) {
        // The clone must be made before freeReminder runs on the same node. !found keeps the first
        // match, and the loop goes on only to free the rest.
        if (!found && _wcsicmp(n->reminder->name, name) == 0) found = cloneReminder(n->reminder);
        freeReminder(n->reminder);
    }
    // List nodes are freed apart from the reminders they point to, which the loop has already
    // freed.
    freeReminderList(list);
    return ReminderPtr(found);
}

// Names come back in getReminders' order. Tests compare whole vectors, so both order and count
// matter.
std::vector<std::wstring> storedNames(BOOL custom, const wchar_t* group) {
    std::vector<std::wstring> names;
    ReminderList* list = getReminders(custom, group);
    for (ReminderList* n = list; n; n = n->next) {
        names.push_back(n->reminder->name);
        freeReminder(n->reminder);
    }
    freeReminderList(list);
    return names;
}

MainWindow::MainWindow(BOOL onAbout) {
    hInst = GetModuleHandleW(nullptr);
    init(0x200);
    dlg = createMainWindow(onAbout);
    // The window is passed to modalIgnore here, and the destructor clears it again with nullptr.
    modalIgnore(dlg);
}

// The filter range WM_QUIT..WM_QUIT removes only quit messages and leaves the rest of the queue
// alone.
static void dropQuit() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

MainWindow::~MainWindow() {
    // Both tabs are closed while the page windows still exist, before DestroyWindow takes them
    // down.
    if (IsWindow(dlg)) {
        closeCRemTab();
        closeXRemTab();
        DestroyWindow(dlg);
    }
    // The window posts the quit message of the program's loop; the test thread has no such loop.
    dropQuit();
    modalIgnore(nullptr);
}

void MainWindow::showTab(int tab) const {
    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so the notification is built and sent by hand to
    // make the dialog switch pages.
    TabCtrl_SetCurSel(tabber, tab);
    NMHDR header{tabber, IDC_TABS, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(dlg, WM_NOTIFY, IDC_TABS, reinterpret_cast<LPARAM>(&header));
}

bool MainWindow::close() {
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_CLOSE, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_CLOSE)));
    dropQuit();
    // True only if the close handler destroyed the window.
    return !IsWindow(dlg);
}

// The buffer holds 63 characters plus the null. Longer item text comes back cut short and so
// cannot match in findItem.
static std::wstring textOf(HWND tree, HTREEITEM item) {
    wchar_t buf[64] = L"";
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = 64;
    TreeView_GetItem(tree, &tv);
    return buf;
}

// Matches roots by exact, case-sensitive text. A null name returns the group node itself. If the
// child is not found under one root, later roots with the same text are still searched. Returns
// null when nothing matches.
HTREEITEM findItem(HWND tree, const wchar_t* group, const wchar_t* name) {
    for (HTREEITEM g = TreeView_GetRoot(tree); g; g = TreeView_GetNextSibling(tree, g)) {
        if (textOf(tree, g) != group) continue;
        if (!name) return g;
        for (HTREEITEM c = TreeView_GetChild(tree, g); c; c = TreeView_GetNextSibling(tree, c))
            if (textOf(tree, c) == name) return c;
    }
    return nullptr;
}

bool selectItem(HWND page, int treeId, const wchar_t* group, const wchar_t* name) {
    HWND tree = GetDlgItem(page, treeId);
    HTREEITEM item = findItem(tree, group, name);
    // TreeView_SelectItem sends the selection notifications to the page, so its controls are
    // updated before this returns.
    return item && TreeView_SelectItem(tree, item);
}

std::vector<std::wstring> childNames(HWND tree, const wchar_t* group) {
    std::vector<std::wstring> names;
    HTREEITEM g = findItem(tree, group);
    // A missing group gives an empty vector.
    for (HTREEITEM c = g ? TreeView_GetChild(tree, g) : nullptr; c; c = TreeView_GetNextSibling(tree, c))
        names.push_back(textOf(tree, c));
    return names;
}

void click(HWND page, int id) {
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

void typeText(HWND page, int id, const wchar_t* text) {
    HWND edit = GetDlgItem(page, id);
    SetWindowTextW(edit, text);
    // The edit's handle goes in lParam, as a real control notification would carry it.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
}

void chooseIndex(HWND page, int id, int index) {
    HWND list = GetDlgItem(page, id);
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand.
    SendMessageW(list, CB_SETCURSEL, index, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void setPicker(HWND page, int id, const SYSTEMTIME& t) {
    HWND picker = GetDlgItem(page, id);
    // DTM_SETSYSTEMTIME raises no DTN_DATETIMECHANGE, so the notification is filled in with the
    // same time and sent to the page.
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    NMDATETIMECHANGE change{};
    change.nmhdr = {picker, static_cast<UINT_PTR>(id), static_cast<UINT>(DTN_DATETIMECHANGE)};
    change.dwFlags = GDT_VALID;
    change.st = t;
    SendMessageW(page, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&change));
}

SYSTEMTIME pickerTime(HWND page, int id) {
    SYSTEMTIME t{};
    SendDlgItemMessageW(page, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    return t;
}

// Gives CB_ERR (-1) when nothing is selected.
int selectedIndex(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }

std::wstring itemTextOf(HWND page, int id) {
    wchar_t buf[512] = L"";
    GetDlgItemTextW(page, id, buf, 512);
    return buf;
}

ModalStep typeAndOk(int editId, std::wstring text) {
    // The text is captured by value, so the step stays valid after the caller's string is gone.
    return {IDOK, [editId, text](HWND d) { SetDlgItemTextW(d, editId, text.c_str()); }};
}

ModalStep chooseAndOk(int listId, std::wstring text) {
    return {IDOK, [listId, text](HWND d) {
                // CB_SELECTSTRING with -1 searches the whole list and picks the first entry that
                // begins with the text, ignoring case.
                SendDlgItemMessageW(d, listId, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(text.c_str()));
            }};
}

std::wstring lang(int id) {
    HeapText text(getString(id));
    return text.get() ? std::wstring(text) : std::wstring();
}

// Builds a second language file from English.lng by replacing only the first occurrence of each
// "from" with its "to". It then installs the folder and returns its path.
std::wstring installWithSecondLanguage(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
    std::wstring folder = makeTempFolder(L"lang");
    std::wstring langDir = folder + L"\\lang";
    CreateDirectoryW(langDir.c_str(), nullptr);
    std::wstring english = exeFolder() + L"\\lang\\English.lng";
    CopyFileW(english.c_str(), (langDir + L"\\English.lng").c_str(), FALSE);
    std::string bytes = readFileBytes(english);
    // The bytes are taken as UTF-16 code units, so the size is halved. An odd last byte is
    // dropped.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    for (const auto& [from, to] : changes) {
        size_t at = text.find(from);
        if (at != std::wstring::npos) text.replace(at, from.size(), to);
    }
    writeFile(langDir + L"\\German.lng", utf16(text));
    installAt(folder);
    return folder;
}

std::wstring tabTitle(int tab) { return tabTitle(tabber, tab); }

// The unsigned subtraction stays right across a GetTickCount wrap. Every message except WM_QUIT is
// dispatched, with 10 ms sleeps between passes; 400 ms gives about 40 passes.
void runPostedMessages(DWORD ms) {
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        Sleep(10);
    }
}

// The user's current short date and time formats are saved before being overwritten, and the
// destructor writes them back.
TestLocale::TestLocale(const wchar_t* shortDate, const wchar_t* shortTime) {
    wchar_t text[80] = L"";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text, 80);
    date_ = text;
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, text, 80);
    time_ = text;
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, shortDate);
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, shortTime);
}

TestLocale::~TestLocale() {
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, date_.c_str());
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, time_.c_str());
}
