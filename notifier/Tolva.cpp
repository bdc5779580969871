// The notifier: first-run set-up, the tray icon and its menu, the check thread with its popup, and
// the update checks. Everything runs on two threads: the window thread (icon, menu, on-demand
// update check) and the check thread, which owns every popup it shows.
#include "Tolva.h"

#include <commctrl.h>
#include <objbase.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>

#include "datetext.h"
#include "policy.h"
#include "update.h"
#include "managedfile.h"
#include "policy.h"

HINSTANCE hInst = nullptr;
HWND hwnd = nullptr;
NOTIFYICONDATAW tnd{};
BOOL admin = FALSE;
Reminder* target = nullptr;
PopupPlace targetPlace{0, 0};
const wchar_t className[] = L"WindowsApp";

namespace {

// Opens or creates `name` below `parent`; a failure is reported with `failText` and its own code.
bool createKey(HKEY parent, const wchar_t* name, RegKey& key, int failText) {
    LONG rc = RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr);
    if (rc == ERROR_SUCCESS) return true;
    key.h = nullptr;
    reportError(failText, rc);
    return false;
}

bool setDword(HKEY key, const wchar_t* name, DWORD value, int failText) {
    LONG rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc == ERROR_SUCCESS) return true;
    reportError(failText, rc);
    return false;
}

DWORD defaultLanguageIndex() {
    // An administrator's default language is the one a new user starts in.
    DWORD code = 0;
    if (getPolicyDword(POLICY_LANGUAGE, &code) != POLICY_NONE && getLangIndex(static_cast<int>(code)) >= 0)
        return static_cast<DWORD>(getLangIndex(static_cast<int>(code)));
    HeapText language(getStringSetting(L"DefaultLanguage"));
    if (language.get())
        for (int i = 0; i < NUM_LANGUAGES; ++i)
            if (_wcsicmp(language, LANGUAGE_FILES[i]) == 0) return static_cast<DWORD>(i);
    // 7 is no language at all, which every reader shows in English.
    return NUM_LANGUAGES;
}

// False only when the Run key itself is out of reach; set-up stops there.
bool writeRunValue() {
    RegKey run;
    // A fresh profile may lack the Run key; creating it is what the user asked for by setting up.
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr,
                              0, KEY_SET_VALUE, nullptr, run.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        run.h = nullptr;
        reportError(IDS_NO_RUN_VALUE, rc);
        return false;
    }
    HeapText dir(getStringSetting(L"InstallDir"));
    if (!dir.get()) {
        reportError(IDS_NO_INSTALLDIR, GetLastError());
        return true;
    }
    // Quoted: unquoted, a folder with a blank would start "C:\Program.exe" if someone put one there.
    std::wstring path = runCommand(dir);
    rc = RegSetValueExW(run, L"Tolva", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) reportError(IDS_NO_RUN_VALUE, rc);
    return true;
}

// Path of one of the suite's programs in the installation folder, or empty after reporting 0xA02.
std::wstring installedProgram(const wchar_t* file) {
    HeapText dir(getStringSetting(L"InstallDir"));
    if (!dir.get()) {
        reportError(IDS_NO_INSTALLDIR, GetLastError());
        return {};
    }
    return std::wstring(dir) + L"\\" + file;
}

void trimArguments(std::wstring& args) {
    while (!args.empty() && iswspace(args.back())) args.pop_back();
    size_t start = 0;
    while (start < args.size() && iswspace(args[start])) ++start;
    args.erase(0, start);
}

// ---- Popups -------------------------------------------------------------------------------------

const wchar_t PICTURE_PROP[] = L"Tolva.Picture";
const wchar_t FONT_PROP[] = L"Tolva.BoldFont";

// The update prompt while it is open: it has a thread of its own, so a reminder can come up beside it.
std::atomic<HWND> openPrompt{nullptr};

// Bottom-right corner of the work area, above every other window, without taking the focus. A
// reminder stands on an open update prompt rather than hiding it.
void placeInCorner(HWND dlg) {
    RECT area = taskbarWorkArea(), own{}, prompt{};
    HWND under = openPrompt.load();
    if (under && under != dlg && IsWindowVisible(under) && GetWindowRect(under, &prompt) && prompt.top > area.top)
        area.bottom = std::min(area.bottom, prompt.top);
    GetWindowRect(dlg, &own);
    SetWindowPos(dlg, HWND_TOPMOST, area.right - (own.right - own.left), area.bottom - (own.bottom - own.top), 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
}

// The picture behind the controls, drawn for the popup's size in pixels at its scaling.
void setPicture(HWND dlg, PopupKind kind, int width, int height, int band = 0, int strip = 0) {
    HBITMAP picture = drawPopupPicture(width, height, popupDpi(dlg), kind, band, strip);
    if (!picture) return;
    auto old = static_cast<HBITMAP>(GetPropW(dlg, PICTURE_PROP));
    SetPropW(dlg, PICTURE_PROP, picture);
    auto shown = reinterpret_cast<HBITMAP>(
        SendDlgItemMessageW(dlg, IDC_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
    // Version 6 statics keep a copy of some bitmaps; that copy is ours to free as well.
    if (shown && shown != old && shown != picture) DeleteObject(shown);
    if (old) DeleteObject(old);
}

void roundCorners(HWND dlg) {
    RECT own{};
    GetWindowRect(dlg, &own);
    int corner = MulDiv(4, static_cast<int>(popupDpi(dlg)), 96);
    // The window owns the region from here on and frees it itself.
    SetWindowRgn(dlg, CreateRoundRectRgn(0, 0, own.right - own.left + 1, own.bottom - own.top + 1, corner, corner),
                 IsWindowVisible(dlg));
}

void slideIn(HWND dlg) {
    // Without the slide the popup must still be seen, or its answer would be one nobody gave.
    if (!AnimateWindow(dlg, 500, AW_SLIDE | AW_VER_NEGATIVE)) ShowWindow(dlg, SW_SHOWNA);
}

void releasePopupResources(HWND dlg) {
    if (auto picture = static_cast<HBITMAP>(RemovePropW(dlg, PICTURE_PROP))) {
        // Version 6 statics keep a copy of some bitmaps; that copy is ours to free as well.
        auto shown = reinterpret_cast<HBITMAP>(
            SendDlgItemMessageW(dlg, IDC_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, 0));
        if (shown && shown != picture) DeleteObject(shown);
        DeleteObject(picture);
    }
    if (auto font = static_cast<HFONT>(RemovePropW(dlg, FONT_PROP))) {
        SendDlgItemMessageW(dlg, IDC_NAME, WM_SETFONT, 0, FALSE);
        DeleteObject(font);
    }
}

void setBoldName(HWND dlg) {
    // The dialog's font, which the system makes anew for each scaling the dialog moves to.
    auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (!font || !GetObjectW(font, sizeof lf, &lf)) return;
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    if (!bold) return;
    auto old = static_cast<HFONT>(GetPropW(dlg, FONT_PROP));
    SetPropW(dlg, FONT_PROP, bold);
    SendDlgItemMessageW(dlg, IDC_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    if (old) DeleteObject(old);
}

// Everything the code sizes itself, for the scaling the popup has now; the template's controls the
// system has scaled already.
void layOut(HWND dlg, PopupKind kind) {
    if (kind == PopupKind::Reminder) {
        setBoldName(dlg);
        RECT area = taskbarWorkArea();
        PopupRows rows = fitReminderPopup(dlg, area.bottom - area.top);
        // The title band stays the template's; the strip behind the buttons goes down with them.
        PopupRows layout = templateRows(dlg);
        int stripAbove = layout.buttonsTop - MulDiv(layout.height, 130, 168);
        RECT own{};
        GetWindowRect(dlg, &own);
        setPicture(dlg, kind, own.right - own.left, rows.height, MulDiv(layout.height, 30, 168),
                   rows.buttonsTop - stripAbove);
    } else {
        RECT size{0, 0, 196, 88};
        MapDialogRect(dlg, &size);
        setPicture(dlg, kind, size.right, size.bottom);
    }
    placeInCorner(dlg);
    roundCorners(dlg);
}

// A popup moved to a display of another scaling (or the scaling changed under it): the system
// rescales the template first, then the posted message lays out what is ours.
constexpr UINT WM_POPUP_RELAYOUT = WM_APP + 2;

INT_PTR transparentStatic(WPARAM wParam) {
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
}

} // namespace

bool onlyIntegerFields(const wchar_t* format, int most) {
    int fields = 0;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') continue;
        if (p[1] == L'%') {
            ++p;
            continue;
        }
        ++p;
        while (*p && wcschr(L"-+ 0#123456789", *p)) ++p;
        if (*p != L'd' && *p != L'i' && *p != L'u') return false;
        ++fields;
    }
    return fields <= most;
}

// ---- Start-up -----------------------------------------------------------------------------------

bool firstRunSetup() {
    RegKey settings;
    if (!createKey(HKEY_CURRENT_USER, TOLVA_KEY, settings, IDS_NO_SETTINGS_KEY)) return false;
    if (!setDword(settings, L"Language", defaultLanguageIndex(), IDS_NO_LANGUAGE)) return false;

    INT_PTR choice = DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_AUTOUPDATE), nullptr, AUProc, 0);
    if (choice < 0 || choice > 2) {
        reportPlain(IDS_SETUP_CANCELLED);
        return false;
    }
    if (!setDword(settings, L"AutoUpdate", static_cast<DWORD>(choice), IDS_NO_AUTOUPDATE)) return false;

    RegKey reminders, builtin;
    if (!createKey(settings, L"Reminders", reminders, IDS_NO_REMINDERS_KEY)) return false;
    if (!createKey(reminders, BUILTIN_CLASS, builtin, IDS_NO_BUILTIN_KEY)) return false;
    if (!restoreDefaultReminders()) {
        reportError(IDS_NO_BUILTINS, GetLastError());
        return false;
    }
    RegKey custom, defaultGroup;
    if (!createKey(reminders, CUSTOM_CLASS, custom, IDS_NO_CUSTOM_KEY)) return false;
    if (!createKey(custom, DEFAULT_GROUP, defaultGroup, IDS_NO_DEFAULT_GROUP)) return false;

    if (!writeRunValue()) return false;
    if (ask(nullptr, IDS_OPEN_MANAGER, L"Tolva", MB_YESNO | MB_ICONQUESTION) == IDYES) launchManager();
    return true;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    init(0x100);
    std::wstring args = commandLine ? commandLine : L"";
    trimArguments(args);
    // Before the single-instance mutex and any question: a start the policy turns away leaves no
    // trace, so the other Run entry (or the user) starts the notifier that stays.
    SignInStart how = signInStartOf(args);
    if (!keepStarting(how, startAtSignInPolicy())) return 0;
    if (isAlreadyRunning(L"Tolva SysTray")) return 0;
    upgradeRunValue();
    admin = isAdmin();
    hInst = instance;
    // Both threads start programs through the shell, which wants its callers in an apartment
    // (shell extensions, "ms-settings:" links). Left to the end of the process, like the thread.
    initShellThread();

    bool setup = _wcsicmp(args.c_str(), L"/reconfig") == 0;
    if (!setup) {
        HKEY store = openRemindersKey(TRUE, nullptr, KEY_READ);
        DWORD rc = GetLastError();
        if (store != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            RegCloseKey(store);
        } else if (rc == ERROR_FILE_NOT_FOUND) {
            HeapText question(getString(IDS_SETUP_QUESTION));
            if (MessageBoxW(nullptr, question, L"Tolva", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL) != IDYES)
                return 0;
            setup = true;
        } else {
            reportError(IDS_STORE_FAILED, rc);
            return 0;
        }
    }
    if (setup && !firstRunSetup()) return 0;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProcedure;
    wc.hInstance = hInst;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc)) {
        reportError(IDS_NO_WINDOW_CLASS, GetLastError());
        return 0;
    }
    hwnd = CreateWindowExW(0, className, L"Tolva", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr,
                           nullptr, hInst, nullptr);
    // Without its window the program could never be reached or ended by the user: leave instead.
    if (!hwnd) return 0;

    startTrayIcon(hwnd);

    recheckNow = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (HANDLE thread = CreateThread(nullptr, 0, mainThread, hwnd, 0, nullptr)) CloseHandle(thread);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// ---- Tray window --------------------------------------------------------------------------------

HMENU buildTrayMenu() {
    static const struct {
        UINT command;
        int text; // 0: separator
    } ITEMS[] = {{CMD_EXIT, IDS_MENU_EXIT}, {0, 0},
                 {CMD_HELP, IDS_MENU_HELP}, {CMD_ABOUT, IDS_MENU_ABOUT}, {0, 0},
                 {CMD_UPDATE, IDS_MENU_UPDATE}, {CMD_MANAGER, IDS_MENU_MANAGER}};
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    // Each item goes in at the top, so the table reads bottom-up.
    for (const auto& item : ITEMS) {
        if (!item.text) {
            InsertMenuW(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            continue;
        }
        HeapText label(getString(item.text));
        InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, item.command, label);
    }
    // Bold, as Windows marks what a double click on the icon does.
    SetMenuDefaultItem(menu, CMD_MANAGER, FALSE);
    return menu;
}

static void showTrayMenu(HWND window, POINT at) {
    HMENU menu = buildTrayMenu();
    if (!menu) return;
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_BOTTOMALIGN, at.x, at.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (isTaskbarCreated(msg)) {
        onTaskbarCreated(window);
        return 0;
    }
    switch (msg) {
    case TRAY_CALLBACK: {
        // Version 4 puts the event in the low word and sends the menu's place in wParam.
        UINT event = LOWORD(lParam);
        if (event == WM_LBUTTONDBLCLK || event == NIN_KEYSELECT) launchManager();
        else if (event == WM_CONTEXTMENU || (!trayVersion4 && event == WM_RBUTTONDOWN)) {
            POINT at{};
            if (trayVersion4) at = {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
            else GetCursorPos(&at);
            showTrayMenu(window, at);
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == TRAY_RETRY_TIMER) retryTrayIcon(window);
        return 0;
    case WM_WAITING_CHANGED:
        showWaitingInTip();
        return 0;
    case WM_COMMAND:
        switch (wParam) {
        case CMD_MANAGER: launchManager(); break;
        case CMD_UPDATE: checkUpdatesNow(); break;
        case CMD_ABOUT: launchAbout(); break;
        case CMD_HELP: openHelp(); break;
        case CMD_EXIT:
            PostQuitMessage(0);
            removeTrayIcon();
            break;
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        removeTrayIcon();
        return 0;
    case WM_MANAGED_REREAD:
        // Whoever changed the file need not wait for the hour (an administrator's tools, the tests).
        InterlockedExchange(&managedRereadAsked, 1);
        if (recheckNow) SetEvent(recheckNow);
        return 0;
    case WM_TIMECHANGE:
        // The clock or the zone moved: reminders that fell due in a skipped stretch come up now.
        if (recheckNow) SetEvent(recheckNow);
        return 0;
    case WM_POWERBROADCAST:
        // Back from sleep: whatever fell due meanwhile appears right away, not at the next minute.
        if ((wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) && recheckNow) SetEvent(recheckNow);
        return TRUE;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

void launchManager() {
    std::wstring path = installedProgram(L"manager.exe");
    if (path.empty()) return;
    if (!startProcess(path.c_str(), (L"\"" + path + L"\"").c_str())) reportError(IDS_NO_MANAGER, GetLastError());
}

void launchAbout() {
    std::wstring path = installedProgram(L"manager.exe");
    if (path.empty()) return;
    if (!startProcess(nullptr, (L"\"" + path + L"\" /about").c_str())) reportError(IDS_NO_MANAGER, GetLastError());
}

HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int height) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm)) return nullptr;
    if (bm.bmWidth == width && bm.bmHeight == height) return bitmap;
    HBITMAP scaled = CreateBitmap(width, height, bm.bmPlanes, bm.bmBitsPixel, nullptr);
    if (!scaled) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HGDIOBJ oldFrom = SelectObject(from, bitmap);
    HGDIOBJ oldTo = SelectObject(to, scaled);
    SetStretchBltMode(to, COLORONCOLOR);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(nullptr, screen);
    return scaled;
}

// ---- Check cycle --------------------------------------------------------------------------------

int showReminderPopup(HWND owner, Reminder* rem) {
    // Remind Later is a split button, which only the version 6 controls draw and report.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    target = rem;
    auto result = static_cast<int>(DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_REMINDER), owner, RemProc, 0));
    target = nullptr;
    return result;
}

int postponementMinutes(int answer) {
    switch (answer) {
    case IDC_LATER_5MIN: return 5;
    case IDC_LATER_15MIN: return 15;
    case IDC_LATER_30MIN: return 30;
    case IDC_LATER: // the button itself
    case IDC_LATER_1HOUR: return 60;
    case IDC_LATER_4HOURS: return 4 * 60;
    case IDC_LATER_TOMORROW: return 24 * 60;
    }
    return 0;
}

// Writes what the answer changed (due date, postponement, active) into the record as it is now, so
// an edit the manager made meanwhile survives and a reminder it removed does not come back.
static void saveAnswer(const Reminder* answered) {
    Reminder* current = storedNow(answered);
    if (!current) return;
    *current->nextDue = *answered->nextDue;
    if (answered->remindLater) {
        if (!current->remindLater) current->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
        // Out of memory: better unwritten (the reminder comes up again) than written without its postponement.
        if (!current->remindLater) {
            freeReminder(current);
            return;
        }
        *current->remindLater = *answered->remindLater;
        current->remindLaterUtc = answered->remindLaterUtc;
    } else {
        free(current->remindLater);
        current->remindLater = nullptr;
        current->remindLaterUtc = 0;
    }
    current->active = answered->active;
    saveReminder(current);
    freeReminder(current);
}

HRESULT(WINAPI* queryNotificationState)(QUERY_USER_NOTIFICATION_STATE* state) = nullptr;

bool userIsBusy() {
    if (!queryNotificationState) {
        // Vista and later; bound here so the program still starts where the shell lacks it.
        queryNotificationState = reinterpret_cast<decltype(queryNotificationState)>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHQueryUserNotificationState")));
        if (!queryNotificationState) return false;
    }
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(queryNotificationState(&state))) return false;
    switch (static_cast<int>(state)) {
    case QUNS_NOT_PRESENT:             // locked, screen saver, another user's session: nobody to see it
    case QUNS_BUSY:                    // a full-screen program
    case QUNS_RUNNING_D3D_FULL_SCREEN: // a game or a film
    case QUNS_PRESENTATION_MODE:
    case QUNS_QUIET_TIME:              // focus assist, and the first hour after a new account's sign-in
    case 7:                            // QUNS_APP: a full-screen app of Windows 8
        return true;
    }
    return false;
}

void checkRemindersWith(const SYSTEMTIME* time, PopupAnswer answer, ULONGLONG utc) {
    // Every list is read first, so each popup can say which of how many due reminders it is.
    std::vector<ReminderList*> lists;
    // Own reminders first, then the built-in ones.
    for (BOOL custom : {TRUE, FALSE}) {
        StringList* groups = getGroups(custom);
        for (StringList* group = groups; group; group = group->next)
            if (ReminderList* list = getReminders(custom, group->string)) lists.push_back(list);
        freeStringList(groups);
    }
    auto isDue = [time, utc](const Reminder* rem) { return rem->active && isRemDueAt(rem, time, utc); };
    int due = 0;
    for (ReminderList* list : lists)
        for (ReminderList* node = list; node; node = node->next) due += isDue(node->reminder);

    int waiting = 0, place = 0;
    for (ReminderList* list : lists) {
        for (ReminderList* node = list; node; node = node->next) {
            Reminder* rem = node->reminder;
            if (!isDue(rem)) continue;
            ++place;
            // Asked before each popup: the user may have started a game while the last one
            // was open. A waiting reminder stays due as it is, and the next minute looks again.
            if (userIsBusy()) {
                ++waiting;
                continue;
            }
            targetPlace = {place, due};
            int result = answer(hwnd, rem);
            targetPlace = {0, 0};
            // A popup that could not open was never seen: the next check shows it again.
            if (result <= 0) continue;
            // No to Windows' elevation prompt: the user wants it later, not done.
            // An administrator who switched commands off gets none started, whatever answered.
            if (result == IDC_LAUNCH && rem->cmd && *rem->cmd && policyAllows(POLICY_ALLOW_COMMANDS) &&
                doCommand(rem->cmd) == LaunchResult::Cancelled)
                result = IDC_LATER;
            int later = postponementMinutes(result);
            if (later) postponeReminder(rem, later);
            else incrementReminder(rem, FALSE);
            saveAnswer(rem);
        }
    }
    // The lists own nothing, but this pass owns every record it read.
    for (ReminderList* list : lists) {
        for (ReminderList* node = list; node; node = node->next) freeReminder(node->reminder);
        freeReminderList(list);
    }
    setWaitingReminders(waiting);
}

void checkReminders(const SYSTEMTIME* time, ULONGLONG utc) {
    // Out of memory, this minute's check is lost rather than the notifier: the next minute looks again.
    try {
        checkRemindersWith(time, showReminderPopup, utc);
    } catch (const std::bad_alloc&) {
    }
}

void initShellThread() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); }

HANDLE recheckNow = nullptr;
volatile LONG managedRereadAsked = 0;

namespace {

constexpr ULONGLONG TICKS_PER_MINUTE = 60ULL * 10000000ULL;

ULONGLONG utcNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Every time zone is a whole number of minutes from UTC, so the next whole minute of UTC is the
// next whole minute of local time, summer time or not.
ULONGLONG nextWholeMinute() { return (utcNow() / TICKS_PER_MINUTE + 1) * TICKS_PER_MINUTE; }

SYSTEMTIME localTimeAt(ULONGLONG utc) {
    FILETIME ft{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME universal{}, local{};
    FileTimeToSystemTime(&ft, &universal);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) GetLocalTime(&local);
    return local;
}

} // namespace

void checkLoop(DWORD firstDelayMs, HANDLE stop) {
    ULONGLONG started = utcNow();
    SYSTEMTIME t = localTimeAt(started);
    {
        // A clock change, a resume or a managed re-read asked for in the first minute checks at once.
        HANDLE first[2];
        DWORD firstCount = 0;
        if (stop) first[firstCount++] = stop;
        if (recheckNow) first[firstCount++] = recheckNow;
        DWORD woke = firstCount ? WaitForMultipleObjects(firstCount, first, FALSE, firstDelayMs)
                                : (Sleep(firstDelayMs), WAIT_TIMEOUT);
        if (stop && woke == WAIT_OBJECT_0) return;
        if (recheckNow && woke == WAIT_OBJECT_0 + firstCount - 1) {
            started = utcNow();
            t = localTimeAt(started);
        }
    }
    if (InterlockedExchange(&managedRereadAsked, 0)) refreshManagedReminders();
    checkReminders(&t, started);
    if (admin) updateCheck();
    // An absolute due time, unlike a timeout, keeps to the clock when the clock is set.
    Handle timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    HANDLE waits[3];
    DWORD count = 0;
    if (timer.h) waits[count++] = timer;
    if (recheckNow) waits[count++] = recheckNow;
    if (stop) waits[count++] = stop;
    ULONGLONG lastUpdateHour = 0, lastManagedHour = utcNow() / (60 * TICKS_PER_MINUTE);
    for (;;) {
        ULONGLONG armed = nextWholeMinute();
        DWORD timeout = INFINITE;
        if (timer.h) {
            LARGE_INTEGER due;
            due.QuadPart = static_cast<LONGLONG>(armed);
            SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        } else {
            timeout = static_cast<DWORD>((armed - std::min(armed, utcNow())) / 10000 + 1);
        }
        DWORD woke = count ? WaitForMultipleObjects(count, waits, FALSE, timeout) : (Sleep(timeout), WAIT_TIMEOUT);
        HANDLE by = woke < WAIT_OBJECT_0 + count ? waits[woke - WAIT_OBJECT_0] : nullptr;
        if (stop && by == stop) return;
        if (woke == WAIT_FAILED) {
            Sleep(1000);
            continue;
        }
        bool wholeMinute = by != recheckNow;
        // A timer a hair early must not check the minute that just ended again.
        ULONGLONG now = wholeMinute ? std::max(utcNow(), armed) : utcNow();
        t = localTimeAt(now);
        ULONGLONG hour = now / (60 * TICKS_PER_MINUTE);
        // Hourly, and when asked: cheap while the administrator's file is as it was.
        bool managedAsked = InterlockedExchange(&managedRereadAsked, 0) != 0;
        if (managedAsked || (wholeMinute && hour != lastManagedHour)) {
            lastManagedHour = hour;
            refreshManagedReminders();
        }
        checkReminders(&t, now);
        // The update check belongs to minute 0 of an hour, once, whatever woke the thread then.
        if (wholeMinute && t.wMinute == 0 && admin && hour != lastUpdateHour) {
            lastUpdateHour = hour;
            updateCheck();
        }
    }
}

DWORD WINAPI mainThread(LPVOID) {
    initShellThread();
    // Before the first check: the administrator's reminders are there from the start.
    refreshManagedReminders();
    checkLoop(60000, nullptr);
    return 0;
}

std::wstring formatDueDate(const wchar_t* format, const SYSTEMTIME& due) {
    if (!format || !onlyIntegerFields(format, 5)) format = L"%02d/%02d/%d %02d:%02d";
    wchar_t text[64] = L"";
    _snwprintf(text, 63, format, due.wDay, due.wMonth, due.wYear, due.wHour, due.wMinute);
    text[20] = L'\0';
    return text;
}

std::wstring placeText(const wchar_t* format, int index, int count) {
    if (count < 2 || index < 1) return {};
    // A damaged language file must not make the formatter read text it was never given.
    if (!format || !onlyIntegerFields(format, 2)) format = L"%d of %d";
    wchar_t text[64] = L"";
    _snwprintf(text, 63, format, index, count);
    return text;
}

// Remind Later's drop-down: the chosen command, or 0 when the menu was dismissed.
static int chooseLater(HWND dlg, HWND button) {
    static const Label CHOICES[] = {{IDC_LATER_5MIN, IDS_LATER_5MIN},     {IDC_LATER_15MIN, IDS_LATER_15MIN},
                                    {IDC_LATER_30MIN, IDS_LATER_30MIN},   {IDC_LATER_1HOUR, IDS_LATER_1HOUR},
                                    {IDC_LATER_4HOURS, IDS_LATER_4HOURS}, {IDC_LATER_TOMORROW, IDS_LATER_TOMORROW}};
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    for (const Label& choice : CHOICES) {
        HeapText label(getString(choice.text));
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(choice.control), label);
    }
    // Above the button: the popup sits at the bottom of the work area. Where there is no room
    // above, the system moves the menu, but never over the button.
    TPMPARAMS around{sizeof around, {}};
    GetWindowRect(button, &around.rcExclude);
    int chosen = static_cast<int>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_VERTICAL,
                                                   around.rcExclude.left, around.rcExclude.top, dlg, &around));
    DestroyMenu(menu);
    return chosen;
}

INT_PTR CALLBACK RemProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        static const Label LABELS[] = {{IDC_LAUNCH, IDS_LAUNCH}, {IDC_DONE, IDS_DONE}, {IDC_LATER, IDS_REMIND_LATER}};
        relabel(dlg, LABELS);
        placeInCorner(dlg);
        if (target) {
            SetDlgItemTextW(dlg, IDC_NAME, target->name);
            SetDlgItemTextW(dlg, IDC_TEXT, target->reminderText);
            // In the user's own short date and time: 03/01 is the third of January to one reader
            // and the first of March to another.
            if (isDisplayDueDate()) SetDlgItemTextW(dlg, IDC_DUE, shortDateTime(*target->nextDue).c_str());
            HeapText format(getString(IDS_PLACE_FORMAT));
            SetDlgItemTextW(dlg, IDC_PLACE, placeText(format, targetPlace.index, targetPlace.count).c_str());
        }
        if (target && target->cmd && *target->cmd) {
            // A reminder stored without a button text keeps the standard one, not a blank button.
            if (target->yesText && *target->yesText) SetDlgItemTextW(dlg, IDC_LAUNCH, target->yesText);
            EnableWindow(GetDlgItem(dlg, IDC_LAUNCH), TRUE);
        } else {
            // Nothing to launch, now or later: the button goes rather than sitting there greyed out
            // without a word, and Done and Remind Later take its room.
            ShowWindow(GetDlgItem(dlg, IDC_LAUNCH), SW_HIDE);
        }
        layOut(dlg, PopupKind::Reminder);
        slideIn(dlg);
        return TRUE;
    }
    case WM_DPICHANGED:
        PostMessageW(dlg, WM_POPUP_RELAYOUT, 0, 0);
        return FALSE;
    case WM_POPUP_RELAYOUT:
        layOut(dlg, PopupKind::Reminder);
        return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // The place sits on the dark title band.
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, IDC_PLACE))
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0xFF, 0xFF, 0xFF));
        return transparentStatic(wParam);
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->idFrom == IDC_LATER && hdr->code == BCN_DROPDOWN) {
            if (int choice = chooseLater(dlg, hdr->hwndFrom)) EndDialog(dlg, choice);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_LAUNCH && !policyAllows(POLICY_ALLOW_COMMANDS)) {
            // Nothing starts; the user learns why and still answers with Done or Remind Later.
            HeapText text(getString(IDS_COMMANDS_OFF));
            msgBox(dlg, text, L"Tolva", MB_OK | MB_ICONINFORMATION);
            return TRUE;
        }
        EndDialog(dlg, static_cast<INT_PTR>(wParam));
        return TRUE;
    case WM_DESTROY:
        releasePopupResources(dlg);
        return FALSE;
    }
    return FALSE;
}

// ---- Updates ------------------------------------------------------------------------------------

INT_PTR CALLBACK AUProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        HeapText caption(getString(IDS_AU_CAPTION));
        SetWindowTextW(dlg, caption);
        static const Label LABELS[] = {{IDOK, IDS_BTN_OK}, {IDCANCEL, IDS_BTN_CANCEL}, {IDC_AU_QUESTION, IDS_AU_QUESTION}};
        relabel(dlg, LABELS);
        for (int entry : {IDS_AU_NEVER, IDS_AU_ASK, IDS_AU_AUTOMATIC}) {
            HeapText text(getString(entry));
            SendDlgItemMessageW(dlg, IDC_AU_CHOICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.get()));
        }
        SendDlgItemMessageW(dlg, IDC_AU_CHOICE, CB_SETCURSEL, 2, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dlg, SendDlgItemMessageW(dlg, IDC_AU_CHOICE, CB_GETCURSEL, 0, 0));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, -1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK UpdateProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        static const Label LABELS[] = {
            {IDC_TEXT, IDS_UPDATES_FOUND}, {IDC_INSTALL, IDS_INSTALL_UPDATES}, {IDC_UPDATE_LATER, IDS_REMIND_LATER}};
        relabel(dlg, LABELS);
        openPrompt = dlg;
        layOut(dlg, PopupKind::Update);
        slideIn(dlg);
        return TRUE;
    }
    case WM_DPICHANGED:
        PostMessageW(dlg, WM_POPUP_RELAYOUT, 0, 0);
        return FALSE;
    case WM_POPUP_RELAYOUT:
        layOut(dlg, PopupKind::Update);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        return transparentStatic(wParam);
    case WM_COMMAND:
        EndDialog(dlg, static_cast<INT_PTR>(wParam));
        return TRUE;
    case WM_DESTROY:
        openPrompt = nullptr;
        releasePopupResources(dlg);
        return FALSE;
    }
    return FALSE;
}
