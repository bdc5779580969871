// One manager per user: a second start hands its request to the open window and ends. The open
// window is found by a property on it rather than by its title, which follows the language.
#include "oneinstance.h"

#include "manager.h"

static const wchar_t MAIN_PROP[] = L"Tolva.Manager";

UINT showRequestMessage() {
    static const UINT message = RegisterWindowMessageW(L"Tolva.Manager.Show");
    return message;
}

void markMainWindow(HWND dlg, bool mark) {
    if (mark) SetPropW(dlg, MAIN_PROP, reinterpret_cast<HANDLE>(1));
    else RemovePropW(dlg, MAIN_PROP);
}

int pageAsked(const wchar_t* argument) {
    return argument && _wcsicmp(argument, L"/about") == 0 ? TAB_ABOUT : NO_PAGE_ASKED;
}

struct Search {
    DWORD self;
    HWND found;
};

static BOOL CALLBACK findOther(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->self || !GetPropW(window, MAIN_PROP)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND findRunningManager() {
    Search search{GetCurrentProcessId(), nullptr};
    EnumWindows(findOther, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool handToRunningManager(int page, DWORD waitMs) {
    DWORD start = GetTickCount();
    for (;;) {
        // The other manager may hold the mutex already and still be making its window.
        if (HWND other = findRunningManager()) {
            // This process was just started by the user (or by the notifier the user clicked), so
            // it may hand the right to come to the front on to the window that has to.
            DWORD pid = 0;
            GetWindowThreadProcessId(other, &pid);
            AllowSetForegroundWindow(pid);
            return PostMessageW(other, showRequestMessage(), static_cast<WPARAM>(page), 0) != FALSE;
        }
        if (GetTickCount() - start >= waitMs) return false;
        Sleep(100);
    }
}

void bringForward(HWND dlg, int page) {
    if (IsIconic(dlg)) ShowWindow(dlg, SW_RESTORE);
    else ShowWindow(dlg, SW_SHOW);
    // With one of its boxes open the window waits for an answer: that box comes forward, and the
    // page stays as it is under it.
    HWND popup = GetLastActivePopup(dlg);
    if (!IsWindowEnabled(dlg) && popup && popup != dlg) {
        SetForegroundWindow(popup);
        return;
    }
    if (page >= 0 && page < NUM_TABS) selectPage(page);
    SetForegroundWindow(dlg);
}
