// The notification-area icon: added until Explorer takes it, back after Explorer restarts, drawn
// for the taskbar's scaling, and telling in its tip how many reminders wait for the user.
#include "Tolva.h"

#include <commctrl.h>

#include <cwchar>
#include <cwctype>

BOOL(WINAPI* notifyIcon)(DWORD message, PNOTIFYICONDATAW data) = Shell_NotifyIconW;
bool trayVersion4 = false;

namespace {

UINT taskbarCreated = 0;
int addAttempts = 0;
volatile LONG waiting = 0;

// FNV-1a over the lower-cased path, twice with different seeds, for the 128 bits of a GUID.
unsigned long long pathHash(const std::wstring& path, unsigned long long seed) {
    unsigned long long h = seed;
    for (wchar_t c : path) {
        h ^= static_cast<unsigned long long>(towlower(c));
        h *= 1099511628211ULL;
    }
    return h;
}

bool addOnce() {
    // With its identity the icon keeps the user's choice to show it on the taskbar. Windows ties an
    // identity to the program's path and refuses it from anywhere else, so an installation that
    // refuses it still gets an icon, known by window and number as before.
    tnd.uFlags |= NIF_GUID;
    notifyIcon(NIM_DELETE, &tnd); // one a crashed run may have left
    if (!notifyIcon(NIM_ADD, &tnd)) {
        tnd.uFlags &= ~NIF_GUID;
        if (!notifyIcon(NIM_ADD, &tnd)) return false;
    }
    tnd.uVersion = NOTIFYICON_VERSION_4;
    trayVersion4 = notifyIcon(NIM_SETVERSION, &tnd) != FALSE;
    return true;
}

HICON loadTrayIconFor(HINSTANCE instance) {
    // The frame drawn for the taskbar's own size (24 pixels at 150 %), never a shrunk or stretched one.
    using LOADICONMETRIC = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);
    if (HMODULE controls = GetModuleHandleW(L"comctl32.dll")) {
        auto load = reinterpret_cast<LOADICONMETRIC>(
            reinterpret_cast<void*>(GetProcAddress(controls, "LoadIconMetric")));
        HICON icon = nullptr;
        if (load && SUCCEEDED(load(instance, MAKEINTRESOURCEW(IDI_TOLVA), LIM_SMALL, &icon))) return icon;
    }
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TOLVA), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

} // namespace

GUID trayGuidFor(const std::wstring& programPath) {
    unsigned long long a = pathHash(programPath, 14695981039346656037ULL);
    unsigned long long b = pathHash(programPath, a ^ 0x546f6c7661ULL);
    GUID g{};
    g.Data1 = static_cast<DWORD>(a >> 32);
    g.Data2 = static_cast<WORD>(a >> 16);
    // A name-based GUID (version 5, RFC 4122 variant), so it never meets a random one.
    g.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b >> (8 * i));
    g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

DWORD trayRetryDelay(int attempt) {
    // 1, 2, 4 ... 32 s, then once a minute: about ten minutes in all, longer than the slowest
    // Explorer start. After that only TaskbarCreated brings the icon.
    if (attempt < 1 || attempt > TRAY_ADD_ATTEMPTS) return 0;
    return attempt <= 6 ? 1000u << (attempt - 1) : 60000u;
}

HICON loadTrayIcon() { return loadTrayIconFor(hInst); }

void startTrayIcon(HWND window) {
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // Explorer runs with less privilege than an elevated notifier; without this its announcement
    // after a restart, and the icon's clicks, never arrive. Windows 7 has the per-window filter;
    // older ones lack it.
    using FILTEREX = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    auto filter = reinterpret_cast<FILTEREX>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
    if (filter) {
        if (taskbarCreated) filter(window, taskbarCreated, MSGFLT_ALLOW, nullptr);
        filter(window, TRAY_CALLBACK, MSGFLT_ALLOW, nullptr);
    }

    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    tnd.cbSize = sizeof tnd;
    tnd.hWnd = window;
    tnd.uID = TRAY_ICON_ID;
    tnd.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    tnd.uCallbackMessage = TRAY_CALLBACK;
    tnd.guidItem = trayGuidFor(self);
    tnd.hIcon = loadTrayIcon();
    wcsncpy_s(tnd.szTip, trayTip(waiting).c_str(), _TRUNCATE);
    addAttempts = 0;
    retryTrayIcon(window);
}

void retryTrayIcon(HWND window) {
    KillTimer(window, TRAY_RETRY_TIMER);
    if (addOnce()) {
        addAttempts = 0;
        return;
    }
    // Explorer may still be starting at sign-in.
    if (DWORD delay = trayRetryDelay(++addAttempts)) SetTimer(window, TRAY_RETRY_TIMER, delay, nullptr);
}

bool isTaskbarCreated(UINT msg) { return taskbarCreated && msg == taskbarCreated; }

void onTaskbarCreated(HWND window) {
    // The scaling may have changed with it.
    if (HICON fresh = loadTrayIcon()) {
        if (tnd.hIcon) DestroyIcon(tnd.hIcon);
        tnd.hIcon = fresh;
    }
    addAttempts = 0;
    retryTrayIcon(window);
}

void removeTrayIcon() { notifyIcon(NIM_DELETE, &tnd); }

std::wstring trayTip(int count) {
    if (count <= 0) return L"Tolva";
    HeapText format(getString(count == 1 ? IDS_ONE_WAITING : IDS_MANY_WAITING));
    wchar_t text[128] = L"";
    // The language file may be damaged: a format taking more than one number is not used.
    const wchar_t* f = format.get() && onlyIntegerFields(format, 1) ? format.get() : L"%d reminders waiting";
    _snwprintf(text, 127, f, count);
    return std::wstring(L"Tolva - ") + text;
}

void setWaitingReminders(int count) {
    if (InterlockedExchange(&waiting, count) == count) return;
    // The icon belongs to the window thread.
    if (hwnd) PostMessageW(hwnd, WM_WAITING_CHANGED, 0, 0);
}

int waitingReminders() { return static_cast<int>(waiting); }

void showWaitingInTip() {
    wcsncpy_s(tnd.szTip, trayTip(waiting).c_str(), _TRUNCATE);
    NOTIFYICONDATAW change = tnd;
    change.uFlags = (tnd.uFlags & NIF_GUID) | NIF_TIP | NIF_SHOWTIP;
    notifyIcon(NIM_MODIFY, &change);
}
