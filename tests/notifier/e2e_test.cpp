// The real Tolva.exe, started as a user would start it and answered through its own windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "datetext.h"
#include "fixture.h"
#include "modal.h"
#include "managed.h"
#include "ntf_support.h"

namespace {

std::wstring text(int id) {
    HeapText t(getString(id));
    return t.get() ? std::wstring(t) : std::wstring();
}

struct E2eEnvironment : ::testing::Environment {
    void SetUp() override {
        init(0x100);
        SetEnvironmentVariableW(L"TOLVA_PROBE_LOG", (testFolder() + L"\\probe.log").c_str());
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new E2eEnvironment);

bool keyExists(HKEY root, const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool readDword(const wchar_t* name, DWORD& value) {
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, TOLVA_KEY, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

std::wstring runValue() {
    wchar_t buf[MAX_PATH * 2] = L"";
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tolva",
                     RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return L"";
    return buf;
}

void freshUser() {
    removeUserSettings();
    installAt(binFolder());
    HKEY key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExW(key, L"DefaultLanguage", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"english"), 16);
    RegCloseKey(key);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tolva");
}

int countBuiltins(long long* minMinutes, long long* maxMinutes, const SYSTEMTIME& from) {
    int count = 0;
    *minMinutes = 1 << 30;
    *maxMinutes = -(1 << 30);
    StringList* groups = getGroups(FALSE);
    for (StringList* g = groups; g; g = g->next) {
        ReminderList* list = getReminders(FALSE, g->string);
        for (ReminderList* n = list; n; n = n->next) {
            ++count;
            long long m = minutesBetween(from, *n->reminder->nextDue);
            *minMinutes = std::min(*minMinutes, m);
            *maxMinutes = std::max(*maxMinutes, m);
            freeReminder(n->reminder);
        }
        freeReminderList(list);
    }
    freeStringList(groups);
    return count;
}

std::wstring shotPath(const wchar_t* name) { return artifactsFolder() + L"\\" + name; }

} // namespace

// First start for a new user: "No" writes nothing, Cancel in the preference dialog keeps only the
// language, OK builds the whole store and leaves the notifier running in the tray.
TEST(FirstRun, NoWritesNothing) {
    freshUser();
    Notifier tolva;
    ModalWindow question = answerWindowOf(tolva.pid(), IDNO);
    DWORD code = 1;
    EXPECT_TRUE(tolva.waitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(question.pressed);
    EXPECT_EQ(question.caption, L"Tolva");
    EXPECT_EQ(question.text, text(0x100));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, TOLVA_KEY));
    EXPECT_EQ(runValue(), L"");
}

TEST(FirstRun, CancelKeepsTheLanguageOnly) {
    freshUser();
    Notifier tolva;
    EXPECT_TRUE(answerWindowOf(tolva.pid(), IDYES).pressed);
    ModalWindow preference = answerWindowOf(tolva.pid(), IDCANCEL);
    ModalWindow cancelled = answerWindowOf(tolva.pid(), IDOK);
    DWORD code = 1;
    EXPECT_TRUE(tolva.waitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(preference.caption, text(0x115));
    EXPECT_EQ(cancelled.text, text(0x104));
    DWORD language = 99, autoUpdate = 99;
    EXPECT_TRUE(readDword(L"Language", language));
    EXPECT_EQ(language, 1u);
    EXPECT_FALSE(readDword(L"AutoUpdate", autoUpdate));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, REMINDERS_KEY));
}

TEST(FirstRun, OkStoresThePreferenceAndTheBuiltInReminders) {
    freshUser();
    Notifier tolva;
    SYSTEMTIME started = nowPlusMinutes(0);
    EXPECT_TRUE(answerWindowOf(tolva.pid(), IDYES).pressed);
    EXPECT_TRUE(answerWindowOf(tolva.pid(), IDOK).pressed);         // preference dialog, default entry
    ModalWindow detect = answerWindowOf(tolva.pid(), IDNO);         // look for security programs?
    ModalWindow selection = answerWindowOf(tolva.pid(), IDOK);      // reminder selection
    ModalWindow openManager = answerWindowOf(tolva.pid(), IDNO);
    EXPECT_TRUE(detect.pressed && selection.pressed && openManager.pressed);
    EXPECT_EQ(openManager.text, text(0x10C));

    EXPECT_TRUE(tolva.hiddenWindow());
    DWORD autoUpdate = 99, language = 99;
    EXPECT_TRUE(readDword(L"AutoUpdate", autoUpdate));
    EXPECT_EQ(autoUpdate, 2u);
    EXPECT_TRUE(readDword(L"Language", language));
    EXPECT_EQ(language, 1u);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\Default"));
    long long earliest, latest;
    EXPECT_EQ(countBuiltins(&earliest, &latest, started), 8);
    EXPECT_GE(earliest, 59);
    EXPECT_LE(latest, 62);
    EXPECT_EQ(runValue(), L"\"" + binFolder() + L"\\Tolva.exe\" /signin");
    EXPECT_TRUE(tolva.exitFromMenu());
}

// A running notifier: one instance only, its icon survives an Explorer restart, its menu opens at
// the icon, and the first check shows the due reminders and stores the user's answers.
TEST(Running, ShowsDueRemindersAndStoresTheAnswers) {
    prepareStore(0);
    setUserDword(L"DisplayDueDate", 1);
    std::wstring log = testFolder() + L"\\probe.log";
    DeleteFileW(log.c_str());
    SYSTEMTIME due = nowPlusMinutes(-10);
    std::wstring launch = L"\"" + testFolder() + L"\\probe.exe\" from-tolva";
    storeReminder({.name = L"A Done", .due = due, .text = L"Empty the kitchen bin."});
    storeReminder({.name = L"B Launch", .due = due, .cmd = launch.c_str(), .yesText = L"Run it"});
    storeReminder({.name = L"C Later", .due = due});
    storeReminder({.name = L"D Inactive", .due = due, .active = false});
    storeReminder({.name = L"Defrag", .custom = false, .due = nowPlusMinutes(3 * 24 * 60), .frequency = FREQ_WEEKLY});

    Notifier tolva;
    HWND hidden = tolva.hiddenWindow();
    ASSERT_TRUE(hidden);

    {   // A second start, even asking for set-up, leaves at once and shows nothing.
        Notifier second(L"/reconfig");
        DWORD code = 1;
        EXPECT_TRUE(second.waitExit(10000, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(findWindowOf(second.pid(), L"#32770", 300));
    }

    {   // Explorer restarted: the icon is gone until the notifier hears TaskbarCreated.
        NOTIFYICONDATAW probe{};
        probe.cbSize = sizeof probe;
        probe.hWnd = hidden;
        probe.uID = 42;
        probe.uFlags = NIF_TIP;
        wcscpy_s(probe.szTip, L"Tolva");
        EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));
        EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &probe));
        EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &probe));
        SendMessageW(hidden, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));
    }

    {   // Right-click on the icon opens the menu where the shell says (version 4: the event in the low
        // word, the place in wParam).
        SetCursorPos(1180, 770);
        PostMessageW(hidden, WM_USER, MAKEWPARAM(1180, 770), MAKELPARAM(WM_CONTEXTMENU, 42));
        HWND menu = findWindowOf(tolva.pid(), L"#32768", 5000);
        ASSERT_TRUE(menu);
        Sleep(300);
        RECT r{};
        GetWindowRect(menu, &r);
        EXPECT_EQ(r.bottom, 770);
        EXPECT_GT(r.bottom - r.top, 80); // five entries and two separators
        EXPECT_TRUE(saveScreenshot(shotPath(L"notifier-tray-menu.bmp")));
        PostMessageW(hidden, WM_KEYDOWN, VK_ESCAPE, 0);
        for (int i = 0; i < 100 && IsWindowVisible(menu); ++i) Sleep(20);
        EXPECT_FALSE(IsWindowVisible(menu));
    }

    // The first check comes a minute after the start, with the time read at the start.
    const std::map<std::wstring, int> ANSWERS = {
        {L"A Done", 1004}, {L"B Launch", 1005}, {L"C Later", 1003}};
    std::vector<ModalWindow> seen;
    HWND previous = nullptr;
    for (size_t i = 0; i < ANSWERS.size(); ++i) {
        HWND popup = findWindowOf(tolva.pid(), L"#32770", i == 0 ? 90000 : 10000, previous);
        ASSERT_TRUE(popup) << "popup " << i;
        Sleep(800); // the slide-in
        ModalWindow w = readWindow(popup);
        if (i == 0) {
            EXPECT_TRUE(saveScreenshot(shotPath(L"notifier-popup.bmp")));
        }
        std::wstring name = w.text.substr(0, w.text.find(L'\n'));
        auto answer = ANSWERS.find(name);
        ASSERT_NE(answer, ANSWERS.end()) << "unexpected popup";
        seen.push_back(w);
        PostMessageW(popup, WM_COMMAND, answer->second, reinterpret_cast<LPARAM>(GetDlgItem(popup, answer->second)));
        for (int k = 0; k < 250 && IsWindow(popup); ++k) Sleep(20);
        previous = popup;
    }
    // Neither the inactive reminder nor the built-in one that is not due yet comes up.
    EXPECT_FALSE(findWindowOf(tolva.pid(), L"#32770", 2500, previous));

    // The due date the user's way; each of the three due together says which it is.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, L"A Done\nEmpty the kitchen bin.\n" + shortDateTime(due) + L"\n1 of 3");
    for (size_t i = 1; i < seen.size(); ++i) {
        std::wstring place = L"\n" + std::to_wstring(i + 1) + L" of 3";
        EXPECT_EQ(seen[i].text.substr(seen[i].text.size() - std::min(seen[i].text.size(), place.size())), place);
    }
    EXPECT_EQ(seen[1].text.substr(0, 8), L"B Launch");
    ASSERT_TRUE(seen[1].button(1005));
    EXPECT_EQ(seen[1].button(1005)->caption, L"Run it");
    EXPECT_EQ(seen[2].text.substr(0, 7), L"C Later");

    SYSTEMTIME now = nowPlusMinutes(0);
    ReminderPtr done = loadReminder(L"A Done"), launched = loadReminder(L"B Launch"), later = loadReminder(L"C Later"),
                inactive = loadReminder(L"D Inactive");
    ASSERT_TRUE(done && launched && later && inactive);
    EXPECT_EQ(minutesBetween(due, *done->nextDue), 24 * 60);
    EXPECT_EQ(done->remindLater, nullptr);
    EXPECT_EQ(minutesBetween(due, *launched->nextDue), 24 * 60);
    ASSERT_NE(later->remindLater, nullptr);
    EXPECT_NEAR(static_cast<double>(minutesBetween(now, *later->remindLater)), 60.0, 2.0);
    EXPECT_EQ(minutesBetween(due, *later->nextDue), 0);
    EXPECT_EQ(minutesBetween(due, *inactive->nextDue), 0);
    EXPECT_FALSE(inactive->active);
    std::wstring probeSaid;
    for (int i = 0; i < 100 && probeSaid.empty(); ++i, Sleep(50)) probeSaid = readUtf8(log);
    EXPECT_EQ(probeSaid, L"probe.exe|from-tolva\n");

    EXPECT_TRUE(tolva.exitFromMenu());
}

// ---- Reminders the administrator hands out ------------------------------------------------------

namespace {

std::wstring fileLine(const wchar_t* name, const wchar_t* text, const SYSTEMTIME& due, const std::wstring& cmd = L"") {
    wchar_t when[32];
    swprintf(when, 32, L"%02u-%02u-%u_%02u-%02u-%02u", due.wDay, due.wMonth, due.wYear, due.wHour, due.wMinute,
             due.wSecond);
    std::wstring escaped; // the file's form of a backslash
    for (wchar_t c : cmd) escaped += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    return std::wstring(name) + L",1," + text + L",0," + when + L",1," + (cmd.empty() ? L" , " : L"Run it," + escaped) +
           L",Office\r\n";
}

template <typename Check> bool within(DWORD timeoutMs, Check check) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50))
        if (check()) return true;
    return check();
}

bool stateDword(const wchar_t* name, DWORD& value) {
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Ondrel\\Tolva\\ManagedReminders", name, RRF_RT_REG_DWORD,
                        nullptr, &value, &size) == ERROR_SUCCESS;
}

} // namespace

// A file in a folder that stands for the office's share, named by the user's policy: the notifier
// takes it at its start, the user answers in the popups, the administrator edits the file, and each
// re-read (asked for by the notifier's message instead of waiting for the hour) keeps the user's
// answers, follows the file, and leaves the group as it was when the file can't be read.
TEST(Managed, FollowsTheAdministratorsFileAndKeepsTheUsersAnswers) {
    prepareStore(0);
    PoliciesCleared policies;
    std::wstring log = testFolder() + L"\\probe.log";
    DeleteFileW(log.c_str());
    const SYSTEMTIME mineDue = nowPlusMinutes(3 * 24 * 60);
    storeReminder({.name = L"Mine", .due = mineDue, .text = L"My own reminder"});
    std::wstring path = makeTempFolder(L"office-share") + L"\\office.tlm";
    const SYSTEMTIME due = nowPlusMinutes(-10), future = nowPlusMinutes(3 * 24 * 60);
    std::wstring probe = L"\"" + testFolder() + L"\\probe.exe\" from-managed";
    std::wstring backup = fileLine(L"Backup", L"Back up the office files", due),
                 tool = fileLine(L"Tool", L"Run the cleaning tool", due, probe);
    writeFile(path, utf16(backup + tool + fileLine(L"UPS", L"Check the UPS", future) +
                          fileLine(L"Toner", L"Order toner", future)));
    setPolicyText(true, L"ManagedReminderFile", path);
    setPolicyDword(true, L"TrustManagedCommands", 1);
    setPolicyDword(true, L"AllowCommands", 0);

    Notifier tolva;
    HWND hidden = tolva.hiddenWindow();
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(within(10000, [] { return remindersOf(L"Managed").size() == 4; })) << "not taken at the start";
    EXPECT_TRUE(isManagedGroup(L"Managed"));

    // The check at once instead of a minute on: Backup (Done) and Tool, whose Launch starts nothing.
    PostMessageW(hidden, WM_APP + 2, 0, 0);
    HWND previous = nullptr;
    for (int i = 0; i < 2; ++i) {
        HWND popup = findWindowOf(tolva.pid(), L"#32770", 15000, previous);
        ASSERT_TRUE(popup) << "popup " << i;
        Sleep(800); // the slide-in
        ModalWindow w = readWindow(popup);
        std::wstring name = w.text.substr(0, w.text.find(L'\n'));
        if (name == L"Tool") {
            ASSERT_TRUE(w.button(1005));
            EXPECT_EQ(w.button(1005)->caption, L"Run it");
            EXPECT_TRUE(saveScreenshot(shotPath(L"notifier-managed-popup.bmp")));
            PostMessageW(popup, WM_COMMAND, 1005, reinterpret_cast<LPARAM>(GetDlgItem(popup, 1005)));
            HWND box = findWindowOf(tolva.pid(), L"#32770", 10000, popup);
            ASSERT_TRUE(box) << "no word on why nothing started";
            Sleep(500);
            ModalWindow why = readWindow(box);
            EXPECT_TRUE(saveScreenshot(shotPath(L"notifier-commands-off.bmp")));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            for (int k = 0; k < 250 && IsWindow(box); ++k) Sleep(20);
            EXPECT_NE(why.text.find(text(0x190)), std::wstring::npos) << "box said: " << std::string(why.text.begin(), why.text.end());
            EXPECT_TRUE(IsWindow(popup)) << "the popup stays for an answer";
        } else {
            EXPECT_EQ(name, L"Backup");
        }
        PostMessageW(popup, WM_COMMAND, 1004, reinterpret_cast<LPARAM>(GetDlgItem(popup, 1004)));
        for (int k = 0; k < 250 && IsWindow(popup); ++k) Sleep(20);
        previous = popup;
    }
    ASSERT_TRUE(within(5000, [&] { return minutesBetween(due, *remindersOf(L"Managed")[L"Backup"]->nextDue) == 24 * 60; }));
    SYSTEMTIME answered = *remindersOf(L"Managed")[L"Backup"]->nextDue;
    Sleep(500);
    EXPECT_EQ(readUtf8(log), L"") << "a command ran although the administrator switched them off";

    // The administrator changes a text, removes Toner and adds Printer.
    writeFile(path, utf16(backup + tool + fileLine(L"UPS", L"Check the UPS battery", future) +
                          fileLine(L"Printer", L"Clean the printer", future)));
    PostMessageW(hidden, WM_APP + 2, 0, 0);
    ASSERT_TRUE(within(10000, [] { return remindersOf(L"Managed").count(L"Printer") == 1; }));
    {
        auto managed = remindersOf(L"Managed");
        EXPECT_EQ(managed.size(), 4u);
        EXPECT_EQ(managed.count(L"Toner"), 0u);
        EXPECT_EQ(std::wstring(managed[L"UPS"]->reminderText), L"Check the UPS battery");
        EXPECT_EQ(minutesBetween(answered, *managed[L"Backup"]->nextDue), 0) << "the answer was undone";
    }

    struct Unreadable {
        const char* what;
        std::function<HANDLE()> make; // a handle held while the notifier looks, or null
        DWORD code, line;
    } CASES[] = {
        // Changed and still being written: a file that did not change is not even opened.
        {"still being copied over", [&] {
             writeFile(path, utf16(backup + tool));
             return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         }, ERROR_SHARING_VIOLATION, 0},
        {"gone, as with a share that is away", [&] {
             DeleteFileW(path.c_str());
             return HANDLE(nullptr);
         }, ERROR_FILE_NOT_FOUND, 0},
        {"a damaged line", [&] {
             writeFile(path, utf16(backup + L"Tool,1,no more fields\r\n"));
             return HANDLE(nullptr);
         }, 0, 2},
    };
    for (const Unreadable& c : CASES) {
        SCOPED_TRACE(c.what);
        HANDLE held = c.make();
        PostMessageW(hidden, WM_APP + 2, 0, 0);
        DWORD code = 99, line = 99;
        EXPECT_TRUE(within(10000, [&] { return stateDword(L"ErrorCode", code) && code == c.code; }));
        EXPECT_TRUE(stateDword(L"ErrorLine", line) && line == c.line);
        if (held && held != INVALID_HANDLE_VALUE) CloseHandle(held);
        auto managed = remindersOf(L"Managed");
        EXPECT_EQ(managed.size(), 4u) << "the group changed";
        EXPECT_EQ(managed.count(L"Printer"), 1u);
    }
    // Put right, the line about it goes.
    writeFile(path, utf16(backup + tool));
    PostMessageW(hidden, WM_APP + 2, 0, 0);
    DWORD code = 0;
    EXPECT_TRUE(within(10000, [&] { return !stateDword(L"ErrorCode", code); }));
    EXPECT_TRUE(within(5000, [] { return remindersOf(L"Managed").size() == 2; }));

    auto mine = remindersOf(L"Default");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(std::wstring(mine[L"Mine"]->reminderText), L"My own reminder");
    EXPECT_EQ(minutesBetween(mineDue, *mine[L"Mine"]->nextDue), 0);
    EXPECT_TRUE(tolva.exitFromMenu());
}
