// What the end-to-end runs of the real updater share: an installation made from the build, the
// programs they start, and what they read back.
#include "e2e_support.h"

#include "fixture.h"
#include "common.h"
#include "update_test_support.h"

#include "../../updater/resource.h"

#include <tlhelp32.h>

std::wstring fromUnix(const char* unixPath) {
    std::wstring path = L"Z:";
    // Each byte is widened on its own, and slashes become backslashes. For example, "/tmp/trees"
    // becomes "Z:\tmp\trees", the drive through which Wine shows the host's root.
    for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

// Recurses into subfolders, with keys relative to the first folder, such as "lang\English.lng".
// Empty folders leave no entry, and a folder that cannot be listed gives an empty map.
std::map<std::wstring, std::string> contents(const std::wstring& folder, const std::wstring& rel) {
    std::map<std::wstring, std::string> all;
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return all;
    do {
        std::wstring name = f.cFileName;
        if (name == L"." || name == L"..") continue;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            auto inner = contents(folder + L"\\" + name, rel + name + L"\\");
            all.insert(inner.begin(), inner.end());
        } else {
            all[rel + name] = readWholeFile(folder + L"\\" + name);
        }
    } while (FindNextFileW(h, &f));
    FindClose(h);
    return all;
}

DWORD processOf(const std::wstring& exe) {
    DWORD found = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    // Processes that cannot be opened are skipped. Image paths are compared case-insensitively,
    // and if several match, the last one in the snapshot is returned.
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        if (!p) continue;
        wchar_t path[MAX_PATH * 2];
        // The size is counted in characters; QueryFullProcessImageNameW sets it to the length it
        // wrote.
        DWORD n = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(p, 0, path, &n) && _wcsicmp(path, exe.c_str()) == 0) found = e.th32ProcessID;
        CloseHandle(p);
    }
    CloseHandle(snap);
    return found;
}

static void createUserKey(const wchar_t* path) {
    HKEY key;
    // The key is created if absent and closed at once; a failure is ignored.
    if (!RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) RegCloseKey(key);
}

// A user as after the first-run set-up, so the notifier and the manager start without questions.
void setUpUser() {
    // Settings are cleared first so values from earlier tests do not carry over.
    removeUserSettings();
    setUserDword(L"Language", 1);
    setUserDword(L"AutoUpdate", 0);
    createUserKey(L"Software\\Ondrel\\Tolva\\Reminders\\Custom\\Default");
    createUserKey(L"Software\\Ondrel\\Tolva\\Reminders\\Built-in");
}

std::wstring installReleaseAt(const std::wstring& install, const std::wstring& trees, const wchar_t* mirror) {
    copyTree(trees + L"\\install", install);
    installAt(install);
    // The crash test's judge reads this value back through currentVersion and expects 1.0.0 for
    // the old files.
    setMachineString(L"CurrentVersion", L"1.0.0");
    setMachineString(L"UpdateMirrors", serverHost() + L"/" + mirror);
    return install;
}

std::wstring installRelease(const std::wstring& trees, const wchar_t* mirror) {
    return installReleaseAt(makeTempFolder(L"installation"), trees, mirror);
}

bool runUpdater(const std::wstring& install, DWORD timeoutMs, const wchar_t* arguments) {
    Started run(install + L"\\TolvaUpdater.exe", arguments, install);
    // True only when the process started and ended within the timeout; otherwise Started's
    // destructor kills it.
    return run && run.ended(timeoutMs);
}

// A dialog or message box of process `pid` other than `skip`, once it shows; null after `ms`.
HWND dialogOf(DWORD pid, DWORD ms, HWND skip) { return findWindowOf(pid, L"#32770", ms, skip); }

std::wstring listed(HWND dialog) {
    std::wstring all;
    HWND list = GetDlgItem(dialog, IDC_P_LIST);
    int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // One extra character holds the terminator. c_str() then stops at that null, so none of
        // the padding is appended, and every item ends with "\n".
        std::wstring item(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        all += item.c_str() + std::wstring(L"\n");
    }
    return all;
}

std::wstring updateLog(const std::wstring& install) {
    std::string bytes = readWholeFile(install + L"\\update.log");
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::wstring tempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

std::wstring currentVersion() {
    wchar_t version[32] = L"";
    // RegGetValueW takes the size in bytes, so sizeof covers the whole 32-character buffer.
    DWORD size = sizeof version;
    RegGetValueW(HKEY_LOCAL_MACHINE, TOLVA_KEY, L"CurrentVersion", RRF_RT_REG_SZ, nullptr, version, &size);
    return version;
}

