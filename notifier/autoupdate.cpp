// The update checks: the hourly automatic one of the check thread, whose question runs on a thread
// of its own, and the one the tray menu asks for. A release the user turned down is not offered
// again by the automatic check on the same day.
#include "Tolva.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "update.h"

namespace {

struct Library {
    HMODULE h;
    explicit Library(HMODULE x) : h(x) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { if (h) FreeLibrary(h); }
};

const wchar_t DECLINED_RELEASE[] = L"DeclinedUpdate";
const wchar_t DECLINED_ON[] = L"DeclinedUpdateOn";

volatile LONG promptOpen = 0;
HANDLE promptThread = nullptr;
DWORD promptThreadId = 0;

// "1.2.10" as numbers; empty when it is no dotted version.
std::vector<unsigned long> versionParts(const std::wstring& text) {
    std::vector<unsigned long> parts;
    unsigned long part = 0;
    int digits = 0;
    for (wchar_t c : text + L".") {
        if (c >= L'0' && c <= L'9' && digits < 9) {
            part = part * 10 + static_cast<unsigned long>(c - L'0');
            ++digits;
        } else if (c == L'.' && digits) {
            parts.push_back(part);
            part = 0;
            digits = 0;
        } else {
            return {};
        }
    }
    return parts;
}

// The release line of the definition the library left at `path` (its third line).
std::wstring releaseIn(const std::wstring& path) {
    std::wstring release;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char line[128];
        for (int n = 0; n < 3 && fgets(line, sizeof line, f); ++n)
            if (n == 2)
                for (const char* c = line; *c && *c != '\r' && *c != '\n'; ++c) release += static_cast<wchar_t>(*c);
        fclose(f);
    }
    return versionParts(release).empty() ? std::wstring() : release;
}

void recordDecline(const std::wstring& release) {
    SYSTEMTIME today;
    GetLocalTime(&today);
    RegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr) !=
        ERROR_SUCCESS) {
        key.h = nullptr;
        return;
    }
    RegSetValueExW(key, DECLINED_RELEASE, 0, REG_SZ, reinterpret_cast<const BYTE*>(release.c_str()),
                   static_cast<DWORD>((release.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key, DECLINED_ON, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&today), sizeof today);
}

bool readDecline(std::wstring& release, SYSTEMTIME& on) {
    wchar_t text[64] = L"";
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, TOLVA_KEY, DECLINED_RELEASE, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return false;
    release = text;
    size = sizeof on;
    return RegGetValueW(HKEY_CURRENT_USER, TOLVA_KEY, DECLINED_ON, RRF_RT_REG_BINARY, nullptr, &on, &size) ==
               ERROR_SUCCESS &&
           size == sizeof on;
}

bool shouldOffer(const std::wstring& release) {
    std::wstring declined;
    SYSTEMTIME on{}, today{};
    if (!readDecline(declined, on)) return true;
    GetLocalTime(&today);
    return offerAgain(release, declined, on, today);
}

LaunchResult startUpdater(const wchar_t* parameters, bool reportFailure) {
    HeapText dir(getStringSetting(L"InstallDir"));
    if (!dir.get()) {
        if (reportFailure) reportError(IDS_NO_INSTALLDIR, GetLastError());
        return LaunchResult::Failed;
    }
    std::wstring path = std::wstring(dir) + L"\\TolvaUpdater.exe";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNOACTIVATE;
    if (shellExecute(&info)) return LaunchResult::Started;
    DWORD rc = GetLastError();
    // No to the elevation prompt is an answer, not a failure.
    if (rc == ERROR_CANCELLED) return LaunchResult::Cancelled;
    if (rc == ERROR_SUCCESS) rc = static_cast<DWORD>(reinterpret_cast<INT_PTR>(info.hInstApp));
    if (reportFailure) reportError(IDS_NO_UPDATER, rc);
    return LaunchResult::Failed;
}

struct Prompt {
    std::wstring release;
};

DWORD WINAPI promptBody(LPVOID param) {
    Prompt* prompt = static_cast<Prompt*>(param);
    initShellThread();
    INT_PTR answer = DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_UPDATE), hwnd, UpdateProc, 0);
    // Remind Later, Esc or a prompt that could not open: not today. A prompt that never opened was
    // never seen, though; that one comes again at the next hour.
    if (answer == IDC_INSTALL) {
        if (startUpdater(nullptr, true) == LaunchResult::Cancelled) recordDecline(prompt->release);
    } else if (answer > 0) {
        recordDecline(prompt->release);
    }
    delete prompt;
    InterlockedExchange(&promptOpen, 0);
    return 0;
}

} // namespace

bool offerAgain(const std::wstring& found, const std::wstring& declined, const SYSTEMTIME& declinedOn,
                const SYSTEMTIME& today) {
    if (declinedOn.wYear != today.wYear || declinedOn.wMonth != today.wMonth || declinedOn.wDay != today.wDay)
        return true;
    // Only a release known to be newer than the one turned down is worth asking about today.
    std::vector<unsigned long> now = versionParts(found), before = versionParts(declined);
    if (now.empty() || before.empty()) return false;
    size_t n = std::max(now.size(), before.size());
    now.resize(n, 0);
    before.resize(n, 0);
    return now > before;
}

bool callCheckUpdates(int quiet, int* result, std::wstring* release) {
    Library lib(LoadLibraryW(L"update.dll"));
    if (!lib.h) return false;
    // Asked for a definition of our own, the library tells which release it found.
    auto checkTo = release ? updateProc<CHECKUPDATESTO>(lib.h, "checkUpdatesTo") : nullptr;
    if (checkTo) {
        wchar_t folder[MAX_PATH] = L"", file[MAX_PATH] = L"";
        if (GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, L"tnd", 0, file)) {
            *result = checkTo(quiet, file);
            *release = releaseIn(file);
            DeleteFileW(file);
            return true;
        }
    }
    auto check = updateProc<CHECKUPDATES>(lib.h, "checkUpdates");
    if (!check) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    *result = check(quiet, 0);
    return true;
}

void updateCheck() {
    int preference = getAutoUpdate();
    if (preference == 0 || preference == -1) return;
    int result = 0;
    std::wstring release;
    if (!callCheckUpdates(1, &result, &release)) return;
    if (result < 1 || result > 3) return;
    if (!shouldOffer(release)) return;
    if (preference == 1) {
        // Not over a game or a film; the next hour asks again.
        if (userIsBusy()) return;
        if (InterlockedCompareExchange(&promptOpen, 1, 0) != 0) return; // still open from an earlier hour
        if (promptThread) CloseHandle(promptThread);
        // The check thread goes on at once: reminders keep coming while the question waits.
        promptThread = CreateThread(nullptr, 0, promptBody, new Prompt{release}, 0, &promptThreadId);
        if (!promptThread) InterlockedExchange(&promptOpen, 0);
        return;
    }
    // A silent installation must stay silent, even when the updater is missing.
    LaunchResult started = startUpdater(preference == 2 ? L"/silent" : nullptr, preference != 2);
    if (started == LaunchResult::Cancelled) recordDecline(release);
}

DWORD updatePromptThreadId() { return promptOpen ? promptThreadId : 0; }

bool waitUpdatePrompt(DWORD timeoutMs) {
    for (DWORD waited = 0; promptOpen; waited += 20) {
        if (waited >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

void checkUpdatesNow() {
    int result = 0;
    if (!callCheckUpdates(0, &result, nullptr)) {
        reportError(IDS_NO_UPDATE_DLL, GetLastError());
        return;
    }
    if (result >= 1 && result <= 3) {
        HeapText caption(getString(IDS_UPDATE_CAPTION));
        if (ask(nullptr, IDS_UPDATES_FOUND, caption, MB_YESNO | MB_ICONQUESTION) == IDYES) startUpdater(nullptr, true);
    } else if (result == 0) {
        // One caption for every answer of the check, as the manager's Updates page has it.
        HeapText caption(getString(IDS_UPDATE_CAPTION));
        ask(hwnd, IDS_NO_UPDATES, caption, MB_OK | MB_ICONINFORMATION);
    }
}
