/*
 * Test helpers that build a scratch reminder store in the current user's registry, start the
 * notifier from the build's bin folder as a child process, and find and answer its windows.
 * prepareStore comes first: it removes user settings, installs the bin folder and creates the
 * Custom\Default and Built-in\System groups that storeReminder, loadReminder and the Cmd helpers
 * address. The time helpers go through FILETIME and count whole minutes. Program owns the child's
 * handles and ends a still-running child when destroyed. Notifier wraps one Program and finds its
 * hidden window by process id, class and title.
 */
#include "ntf_support.h"

#include <wincrypt.h>

#include <vector>

#include "fixture.h"

namespace {

// Prefixes "Z:" and turns each '/' into '\', so "/a/b" becomes "Z:\a\b"; each char is widened one
// to one, with no UTF-8 decoding.
std::wstring fromUnix(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

void createKeyWithDefault(const std::wstring& path, const wchar_t* defaultValue) {
    HKEY key;
    // A failure to create or open the key returns silently; an existing key is opened, and its
    // default value is overwritten only when one is given.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return;
    // The size is in bytes and includes the terminating null: (wcslen + 1) × 2.
    if (defaultValue)
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(defaultValue),
                       static_cast<DWORD>((wcslen(defaultValue) + 1) * 2));
    RegCloseKey(key);
}

struct Hidden {
    DWORD pid;
    HWND hwnd = nullptr;
};

// Returning FALSE stops EnumWindows at the first match. Class names and titles are read into
// 64-character buffers.
BOOL CALLBACK findHidden(HWND hwnd, LPARAM param) {
    auto* h = reinterpret_cast<Hidden*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = L"", title[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 64);
    if (pid == h->pid && wcscmp(cls, L"WindowsApp") == 0 && wcscmp(title, L"Tolva") == 0) {
        h->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::wstring binFolder() { return fromUnix(TOLVA_BIN_UNIX); }
std::wstring artifactsFolder() {
    std::wstring folder = fromUnix(TOLVA_ARTIFACTS_UNIX);
    // Only the last folder level is created; an error, such as the folder already existing, is
    // ignored.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}
std::wstring testFolder() { return exeFolder(); }

SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    // Seconds, milliseconds and day of week stay zero.
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

static long long toMinutes(const SYSTEMTIME& t) {
    SYSTEMTIME copy = t;
    copy.wSecond = copy.wMilliseconds = 0;
    copy.wDayOfWeek = 0;
    FILETIME ft;
    SystemTimeToFileTime(&copy, &ft);
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // FILETIME counts 100 ns ticks, and 600,000,000 ticks make one minute. With seconds zeroed,
    // 10:00 to 11:30 on the same day gives 90.
    return static_cast<long long>(u.QuadPart / 600000000ULL);
}

long long minutesBetween(const SYSTEMTIME& a, const SYSTEMTIME& b) { return toMinutes(b) - toMinutes(a); }

SYSTEMTIME nowPlusMinutes(int minutes) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wSecond = now.wMilliseconds = 0;
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // A negative count turns into a subtraction when the signed product is added to the unsigned
    // total.
    u.QuadPart += static_cast<long long>(minutes) * 600000000LL;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    SYSTEMTIME out;
    FileTimeToSystemTime(&ft, &out);
    return out;
}

void prepareStore(DWORD autoUpdate) {
    removeUserSettings();
    installAt(binFolder());
    setUserDword(L"Language", 1);
    setUserDword(L"AutoUpdate", autoUpdate);
    createKeyWithDefault(REMINDERS_KEY L"\\Custom\\Default", nullptr);
    createKeyWithDefault(REMINDERS_KEY L"\\Built-in\\System", L"System");
}

void storeReminder(const StoredReminder& s) {
    // Copies are made because createReminder takes non-const strings.
    std::wstring name = s.name, text = s.text;
    Reminder* rem = createReminder(name.data(), s.custom, text.data(), s.frequency, &s.due, s.active, s.later,
                                   s.yesText, s.cmd, s.custom ? L"Default" : L"System");
    if (!rem) return;
    // Built-in reminders are found by id in loadReminder, so the id is set to a copy of the name.
    if (!s.custom) rem->id = wcsdupHeap(s.name);
    saveReminder(rem);
    freeReminder(rem);
}

static std::wstring reminderKey(const wchar_t* key, bool custom, const wchar_t* group) {
    return std::wstring(REMINDERS_KEY) + (custom ? L"\\Custom\\" + std::wstring(group) : std::wstring(L"\\Built-in\\System")) +
           L"\\" + key;
}

std::string storedCmdBytes(const wchar_t* key, bool custom, const wchar_t* group) {
    HKEY k;
    // Empty when the key can't be opened, the value is missing, or the second read fails. The
    // first query only fetches the size.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, reminderKey(key, custom, group).c_str(), 0, KEY_QUERY_VALUE, &k)) return {};
    DWORD size = 0;
    std::string bytes;
    if (RegQueryValueExW(k, L"Cmd", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        if (RegQueryValueExW(k, L"Cmd", nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size)) bytes.clear();
    }
    RegCloseKey(k);
    return bytes;
}

void loseCommand(const wchar_t* key, bool custom, const wchar_t* group) {
    static wchar_t command[] = L"notepad.exe lost.txt";
    static char entropy[] = "another account";
    // Both sizes include the terminating null. The data can only be unprotected again with this
    // same entropy.
    DATA_BLOB in{sizeof command, reinterpret_cast<BYTE*>(command)}, extra{sizeof entropy, reinterpret_cast<BYTE*>(entropy)}, out{};
    // On failure the stored Cmd is left untouched.
    if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, 0, &out)) return;
    HKEY k;
    if (!RegOpenKeyExW(HKEY_CURRENT_USER, reminderKey(key, custom, group).c_str(), 0, KEY_SET_VALUE, &k)) {
        RegSetValueExW(k, L"Cmd", 0, REG_BINARY, out.pbData, out.cbData);
        RegCloseKey(k);
    }
    LocalFree(out.pbData);
}

ReminderPtr loadReminder(const wchar_t* name, bool custom) {
    ReminderList* list = getReminders(custom, custom ? L"Default" : L"System");
    Reminder* found = nullptr;
    for (ReminderList* n = list; n; n = n->next) {
        // Custom reminders match by name and built-in ones by id, ignoring case. Only the first
        // match is cloned; every listed reminder is then freed, and the list itself after that.
        const wchar_t* key = custom ? n->reminder->name : n->reminder->id;
        if (!found && key && _wcsicmp(key, name) == 0) found = cloneReminder(n->reminder);
        freeReminder(n->reminder);
    }
    freeReminderList(list);
    return ReminderPtr(found);
}

std::wstring readUtf8(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buf[4096];
    DWORD got;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
    CloseHandle(f);
    // An empty or unreadable file gives n = 0 and an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}


ModalWindow answerWindowOf(DWORD pid, int press, DWORD timeoutMs, const std::function<void(HWND)>& before) {
    ModalWindow w;
    HWND dlg = findWindowOf(pid, L"#32770", timeoutMs);
    if (!dlg) return w;
    // Captions are set when a window first activates, and popups slide in first.
    Sleep(700);
    w = readWindow(dlg);
    if (before) before(dlg);
    // The click carries the button's handle only when the button exists and the read window lists
    // it. Otherwise the bare id is posted as a command.
    if (HWND button = GetDlgItem(dlg, press); button && w.button(press)) {
        w.pressed = true;
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    } else {
        PostMessageW(dlg, WM_COMMAND, press, 0);
    }
    DWORD start = GetTickCount();
    while (IsWindow(dlg) && GetTickCount() - start < 10000) Sleep(20);
    return w;
}

Program::Program(const std::wstring& exe, const std::wstring& args, const wchar_t* folder) {
    // The path is quoted so that one containing spaces stays a single first argument.
    std::wstring line = L"\"" + exe + L"\"";
    if (!args.empty()) line += L" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // If creation fails, pi stays zeroed: pid() is 0, and waitExit and the destructor return
    // early.
    CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi);
}

Program::~Program() {
    if (!pi.hProcess) return;
    // A child that has already exited is not terminated; otherwise the destructor waits up to 5 s
    // for the termination.
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

bool Program::waitExit(DWORD timeoutMs, DWORD* code) const {
    // Returns false on timeout or when there is no process, and then leaves *code unchanged.
    if (!pi.hProcess || WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    if (code) GetExitCodeProcess(pi.hProcess, code);
    return true;
}

// The bin folder's temporary string lives until the whole construction is done.
Notifier::Notifier(const wchar_t* args)
    : process(binFolder() + L"\\Tolva.exe", args ? args : L"", binFolder().c_str()) {}

HWND Notifier::hiddenWindow(DWORD timeoutMs) const {
    DWORD start = GetTickCount();
    do {
        Hidden h{pid()};
        EnumWindows(findHidden, reinterpret_cast<LPARAM>(&h));
        if (h.hwnd) return h.hwnd;
        Sleep(25);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

bool Notifier::exitFromMenu() {
    HWND window = hiddenWindow(2000);
    if (!window) return false;
    PostMessageW(window, WM_COMMAND, 5, 0);
    // The code starts at nonzero, so only an exit within 10 s with code 0 counts as success.
    DWORD code = 1;
    return waitExit(10000, &code) && code == 0;
}

std::map<std::wstring, ReminderPtr> remindersOf(const wchar_t* group) {
    std::map<std::wstring, ReminderPtr> out;
    ReminderList* list = getReminders(TRUE, group);
    // The map owns each reminder. A later duplicate name replaces the earlier entry, and the
    // deleter frees the earlier one.
    for (ReminderList* n = list; n; n = n->next) out[n->reminder->name] = ReminderPtr(n->reminder);
    freeReminderList(list);
    return out;
}
