// The notifier: tray icon, the minute-by-minute check with its popup, update prompts, and the
// commands a reminder runs. Declared here so the tests can drive each piece without the tray.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "safetree.h"
#include "reminders.h"
#include "resource.h"

// Text ids of the notifier block (0x100).
enum : int {
    IDS_SETUP_QUESTION = 0x100,
    IDS_NO_MANAGER = 0x101,
    IDS_NO_SETTINGS_KEY = 0x102,
    IDS_NO_LANGUAGE = 0x103,
    IDS_SETUP_CANCELLED = 0x104,
    IDS_NO_AUTOUPDATE = 0x105,
    IDS_NO_REMINDERS_KEY = 0x106,
    IDS_NO_BUILTIN_KEY = 0x107,
    IDS_NO_BUILTINS = 0x108,
    IDS_NO_CUSTOM_KEY = 0x109,
    IDS_NO_DEFAULT_GROUP = 0x10A,
    IDS_NO_RUN_VALUE = 0x10B,
    IDS_OPEN_MANAGER = 0x10C,
    IDS_NO_WINDOW_CLASS = 0x10D,
    IDS_MENU_EXIT = 0x10E,
    IDS_MENU_HELP = 0x10F,
    IDS_MENU_ABOUT = 0x110,
    IDS_MENU_UPDATE = 0x111,
    IDS_MENU_MANAGER = 0x112,
    IDS_NO_COMMAND = 0x113,
    IDS_TEMP_CLEANED = 0x114,
    IDS_AU_CAPTION = 0x115,
    IDS_AU_QUESTION = 0x116,
    IDS_INSTALL_UPDATES = 0x117,
    IDS_REMIND_LATER = 0x118,
    IDS_DONE = 0x119,
    IDS_LATER_5MIN = 0x11A,
    IDS_LATER_15MIN = 0x11B,
    IDS_LATER_30MIN = 0x11C,
    IDS_LATER_1HOUR = 0x11D,
    IDS_LATER_4HOURS = 0x11E,
    IDS_LATER_TOMORROW = 0x11F,
    IDS_ONE_WAITING = 0x140,
    IDS_MANY_WAITING = 0x141,
    IDS_PLACE_FORMAT = 0x150,
    IDS_CLEANUP_FREED = 0x151,
    IDS_CLEANUP_BIN_KEPT = 0x152,
    IDS_CLEANUP_TITLE = 0x153,
    IDS_COMMANDS_OFF = 0x190,
    IDS_DUE_FORMAT = 0x225,
    IDS_NO_UPDATE_DLL = 0xA03,
    IDS_NO_UPDATER = 0xA04,
    IDS_STORE_FAILED = 0xA07,
    IDS_LAUNCH = 0xA25,
    IDS_UPDATE_CAPTION = 0xA26,
    IDS_UPDATES_FOUND = 0xA27,
    IDS_NO_UPDATES = 0xA28,
    IDS_AU_NEVER = 0xA29,
    IDS_AU_ASK = 0xA2A,
    IDS_AU_AUTOMATIC = 0xA2B,
};

constexpr UINT TRAY_ICON_ID = 42;
constexpr UINT TRAY_CALLBACK = WM_USER;
// The check thread tells the window that the number of waiting reminders changed.
constexpr UINT WM_WAITING_CHANGED = WM_APP + 1;
// Re-read the managed reminder file now rather than at the next hour, then check the reminders.
constexpr UINT WM_MANAGED_REREAD = WM_APP + 2;
constexpr UINT_PTR TRAY_RETRY_TIMER = 1;
constexpr int TRAY_ADD_ATTEMPTS = 14;

extern HINSTANCE hInst;
extern HWND hwnd;
extern NOTIFYICONDATAW tnd;
extern BOOL admin;
extern Reminder* target;
extern const wchar_t className[];

// Start-up and tray (Tolva.cpp).
LRESULT CALLBACK WindowProcedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
bool firstRunSetup();
HMENU buildTrayMenu();
void launchManager();
void launchAbout();
HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int height);

// The popups' pictures and place (popupart.cpp).
enum class PopupKind { Reminder, Update };
// The scaling of `window` in dots per inch (the system's where Windows cannot tell per window).
UINT popupDpi(HWND window);
// The tests' stand-in for a monitor of another scaling (the bench has one monitor); null otherwise.
extern UINT (*popupDpiForTests)(HWND window);
// A popup's background for its size in pixels, with marks and lines for `dpi`; the caller owns it.
// `band` (the title band's height) and `strip` (the top of the strip behind the buttons) are where a
// popup grown past its template puts them; 0 keeps them in proportion to the height.
HBITMAP drawPopupPicture(int width, int height, UINT dpi, PopupKind kind, int band = 0, int strip = 0);

// The reminder popup's rows, in pixels of its client area (popuplayout.cpp).
struct PopupRows {
    int nameTop, nameHeight;
    int textTop, textHeight;
    int dueTop, dueHeight;
    int buttonsTop;
    int height; // of the whole popup
};
// The rows for texts that need the given heights: each row as the template has it or taller, the
// rows under it moved down by as much, the popup as tall as it takes, but never over `mostHeight`
// (0: no limit), where the text row gives up what is too much.
PopupRows stackPopupRows(const PopupRows& layout, int nameNeeded, int textNeeded, int dueNeeded, int mostHeight);
struct ButtonPlace {
    int left, width;
};
struct ButtonRow {
    ButtonPlace done, launch, later;
};
// The button row: the same margin `edge` at both ends; without Launch, Done and Remind Later share
// the row.
ButtonRow popupButtonRow(int clientWidth, int edge, int gap, int doneWidth, int launchWidth, int laterWidth,
                         bool launchShown);
// The height a static's text needs at the static's width, in its font (0 without text).
int neededTextHeight(HWND control);
// The template's rows at the popup's present font and scaling.
PopupRows templateRows(HWND dlg);
// Sizes and moves the popup's texts, buttons and window for what the texts need.
PopupRows fitReminderPopup(HWND dlg, int mostHeight);
// The work area of the display that holds the taskbar.
RECT taskbarWorkArea();

// The tray icon (tray.cpp).
void startTrayIcon(HWND window);
void retryTrayIcon(HWND window); // one more NIM_ADD, and the next try armed when it fails
bool isTaskbarCreated(UINT msg);
void onTaskbarCreated(HWND window);
void removeTrayIcon();
void showWaitingInTip();
HICON loadTrayIcon();
// The icon's identity, made from the program's path: the same for every start and update in place.
GUID trayGuidFor(const std::wstring& programPath);
// Milliseconds before add attempt `attempt` (1 is the first retry), 0 once the attempts are spent.
DWORD trayRetryDelay(int attempt);
// The tip: "Tolva", or with the number of reminders that wait for the user to be free.
std::wstring trayTip(int count);
void setWaitingReminders(int count);
int waitingReminders();
extern bool trayVersion4;
// The shell's icon call; the tests put a stand-in here to play an Explorer that is not there yet.
extern BOOL(WINAPI* notifyIcon)(DWORD message, PNOTIFYICONDATAW data);
// True when `format` takes at most `most` fields, all of them integers.
bool onlyIntegerFields(const wchar_t* format, int most);

// Whether the user is busy (full screen, presentation, quiet time, away): due reminders wait then.
// Null: SHQueryUserNotificationState, bound at first use; the tests put a stand-in here.
extern HRESULT(WINAPI* queryNotificationState)(QUERY_USER_NOTIFICATION_STATE* state);
bool userIsBusy();

// The check cycle. `answer` stands in for the popup: it returns the id of the control that ended
// it (1003 later, 1004 done, 1005 launch, 1010-1015 a choice of Remind Later's menu; anything else
// counts as done).
using PopupAnswer = int (*)(HWND owner, Reminder* rem);
int showReminderPopup(HWND owner, Reminder* rem);
// `utc` is the instant of `time` where the caller knows it (0: compare on the wall clock only).
void checkRemindersWith(const SYSTEMTIME* time, PopupAnswer answer, ULONGLONG utc = 0);
void checkReminders(const SYSTEMTIME* time, ULONGLONG utc = 0);
// COM for a thread that starts programs through the shell (apartment-threaded, no OLE1 DDE).
void initShellThread();
// The check thread's loop: a first check after `firstDelayMs` with the time it started, then one
// at each whole minute of local time, and one at once whenever `recheckNow` is set (the window
// sets it on a clock change and on resume from sleep). A set `stop` ends it (tests only).
extern HANDLE recheckNow;
extern volatile LONG managedRereadAsked;
void checkLoop(DWORD firstDelayMs, HANDLE stop);
DWORD WINAPI mainThread(LPVOID window);
INT_PTR CALLBACK RemProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The due-date line of the popup for a given format text (language id 0x225).
std::wstring formatDueDate(const wchar_t* format, const SYSTEMTIME& due);
// Where the popup's reminder stands among those due together: index 1 to count. The check cycle
// sets it for each popup; 0 of 0 outside a pass.
struct PopupPlace {
    int index, count;
};
extern PopupPlace targetPlace;
// "2 of 3" from the language's format (two numbers); empty when the reminder came alone.
std::wstring placeText(const wchar_t* format, int index, int count);
// Minutes a popup answer postpones by (Remind Later and its choices), 0 for any other answer.
int postponementMinutes(int answer);

// Updates.
INT_PTR CALLBACK AUProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UpdateProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Loads update.dll, asks it and frees it again. With `release`, the release found is asked for too
// (empty when the library cannot tell). False when the library or the export is missing (the
// reason is the last-error value).
bool callCheckUpdates(int quiet, int* result, std::wstring* release);
// Whether the automatic check offers `found` again after the user declined `declined` on
// `declinedOn`: from the next day on, or on the same day a release known to be newer.
bool offerAgain(const std::wstring& found, const std::wstring& declined, const SYSTEMTIME& declinedOn,
                const SYSTEMTIME& today);
void updateCheck();
void checkUpdatesNow();
// The automatic check's question runs on a thread of its own: its id while it is open (else 0),
// and a wait for it to be answered.
DWORD updatePromptThreadId();
bool waitUpdatePrompt(DWORD timeoutMs);

// Reminder commands (xrem_cmds.cpp).
// Cancelled: the user said no to Windows' elevation prompt, which answers the popup as Remind Later.
enum class LaunchResult { Started, Cancelled, Failed };
LaunchResult doCommand(const wchar_t* cmd);
// A command line split the way a direct process start reads it: a quoted first token, or else the
// shortest blank-ended prefix that `resolve` finds as a program (".exe" added where the name has no
// extension). `resolve` returns the found program's path, or empty; the program stays as written
// when nothing is found, so the start fails on it.
struct CommandSplit {
    std::wstring program, arguments;
};
CommandSplit splitCommandLine(const std::wstring& line, const std::function<std::wstring(const std::wstring&)>& resolve);
// The program a written name stands for, searched as the system searches for a direct start.
std::wstring findProgram(const std::wstring& written);
// Starts a program through the shell (an elevation prompt where its manifest asks for one).
// Failed leaves the reason in the last-error value.
LaunchResult launchProgram(const std::wstring& program, const std::wstring& arguments);
// The shell's start call; the tests put a stand-in here to play a cancelled elevation prompt.
extern BOOL(WINAPI* shellExecute)(SHELLEXECUTEINFOW* info);
StringList* getFiles(const wchar_t* folder, BOOL folders);
// Empties `folder` of what `listing` found in it: files and plain folders go, links are never
// followed (at most the link itself goes), whatever was swapped in since the listing stays.
// The sizes of the files deleted are added to `freed` when given.
void emptyListed(const std::wstring& folder, const std::vector<Found>& listing, ULONGLONG* freed = nullptr);
void emptyFolder(const wchar_t* folder, ULONGLONG* freed = nullptr);
// The form of a temporary folder the cleanup works on (absolute, resolved, "\\?\" prefixed), or
// empty when it must not be emptied: unexpanded, relative, a device, or a whole drive or share.
std::wstring emptiableFolder(const wchar_t* folder);
// Empties each folder (environment references expanded), the recycle bins when asked, then says
// how much space that freed. cleanTempFiles passes the three temporary folders of the system.
void cleanTempFolders(const wchar_t* const* folders, size_t count, bool alsoRecycleBins);
void cleanTempFiles();
LaunchResult launchDefrag();

// What the clean-up freed, and telling the user (cleanup.cpp).
struct RecycleBinState {
    bool known; // false when the shell could not say
    ULONGLONG bytes, items;
};
// The shell's calls for the Recycle Bin; the tests put stand-ins here, so no test empties a bin or
// waits on the shell's question.
extern HRESULT(WINAPI* queryRecycleBin)(LPCWSTR root, LPSHQUERYRBINFO info);
extern HRESULT(WINAPI* emptyRecycleBin)(HWND owner, LPCWSTR root, DWORD flags);
RecycleBinState readRecycleBin();
// Empties every drive's bin after the shell's own question (none when the bin is empty), owned
// by the notifier's window; what the bins held before and after.
void emptyRecycleBins(RecycleBinState& before, RecycleBinState& after);
// The temporary files' bytes plus what the bins lost; never less than the files alone.
ULONGLONG cleanupFreed(ULONGLONG tempBytes, const RecycleBinState& before, const RecycleBinState& after);
// True when the user said no to the shell's question (or the bin could not be emptied at all).
bool recycleBinKept(const RecycleBinState& before, const RecycleBinState& after);
// A size as Windows writes it ("1.50 MB").
std::wstring byteSizeText(ULONGLONG bytes);
// The language's sentence with the size in place of its one "%s"; a sentence with any other field
// is not used.
std::wstring cleanupText(const wchar_t* format, ULONGLONG freed);
// A balloon from the tray icon, or a box where there is no icon.
void reportCleanup(ULONGLONG freed, bool binKept);
void launchWUpdate();
// Starts a command line as a new process without waiting; false with the last error set.
bool startProcess(const wchar_t* program, const wchar_t* commandLine);

// Start at sign-in (signin.cpp). The switch of the user's Run value, and of the machine-wide Run
// value that starts the notifier for a policy forcing the start on.
#define SIGN_IN_SWITCH L"/signin"
#define POLICY_START_SWITCH L"/policystart"
enum SignInStart { START_BY_USER, START_AT_SIGN_IN, START_BY_POLICY_ENTRY };
SignInStart signInStartOf(const std::wstring& args);
// Whether a notifier started this way stays, under the start-at-sign-in policy (-1 none, 0 off,
// 1 on).
bool keepStarting(SignInStart how, int policy);
int startAtSignInPolicy();
// The user's Run value for an installation folder: the quoted program and SIGN_IN_SWITCH.
std::wstring runCommand(const wchar_t* installDir);
// An earlier release's Run value (the quoted program alone) as this one writes it, so that a policy
// turning the start off reaches users who chose it before; empty when the value is not that.
std::wstring upgradedRunValue(const std::wstring& stored, const wchar_t* installDir);
void upgradeRunValue();
