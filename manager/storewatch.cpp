// One thread per process waits on the reminder tree for the pages that show it.
#include "storewatch.h"

#include "reminders.h"

#include <algorithm>
#include <vector>

namespace {

SRWLOCK lock = SRWLOCK_INIT;
std::vector<HWND> watchers; // under `lock`
HANDLE thread = nullptr;    // the manager's user-interface thread alone starts and stops it
HANDLE stopEvent = nullptr;

// A save writes several values one after another; one notice after they settle is enough.
constexpr DWORD SETTLE_MS = 150;

void tellWatchers() {
    AcquireSRWLockShared(&lock);
    for (HWND window : watchers) PostMessageW(window, WM_STORE_CHANGED, 0, 0);
    ReleaseSRWLockShared(&lock);
}

DWORD WINAPI watchThread(LPVOID stop) {
    Handle changed(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!changed.h) return 0;
    HANDLE waits[] = {static_cast<HANDLE>(stop), changed};
    for (;;) {
        // Opened anew each round: a Replace import deletes the whole tree and makes it again, and a
        // watch on a deleted key never fires again.
        RegKey key;
        LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, REMINDERS_KEY, 0, nullptr, 0, KEY_NOTIFY, nullptr, key.out(),
                                  nullptr);
        if (rc != ERROR_SUCCESS) key.h = nullptr;
        bool armed = key.h && RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                                      changed, TRUE) == ERROR_SUCCESS;
        // Without a watch (no such key and no right to make it), look again now and then.
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, armed ? INFINITE : 5000);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return 0;
        if (!armed) continue;
        if (WaitForSingleObject(stop, SETTLE_MS) == WAIT_OBJECT_0) return 0;
        tellWatchers();
    }
}

} // namespace

void watchStore(HWND window) {
    AcquireSRWLockExclusive(&lock);
    if (std::find(watchers.begin(), watchers.end(), window) == watchers.end()) watchers.push_back(window);
    ReleaseSRWLockExclusive(&lock);
    if (thread) return;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent) return;
    thread = CreateThread(nullptr, 0, watchThread, stopEvent, 0, nullptr);
    if (!thread) {
        CloseHandle(stopEvent);
        stopEvent = nullptr;
    }
}

void stopWatchingStore(HWND window) {
    AcquireSRWLockExclusive(&lock);
    std::erase(watchers, window);
    bool last = watchers.empty();
    ReleaseSRWLockExclusive(&lock);
    if (!last || !thread) return;
    SetEvent(stopEvent);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stopEvent);
    thread = stopEvent = nullptr;
}
