// What keeps the elevated updater from being turned against the machine by a program of the user:
// where it loads libraries from, the machine-wide names that tell one updater from another, and the
// token it starts the notifier with.
#include "updater.h"

#include <sddl.h>

void restrictDllSearch() {
    // Present from Windows 8, and on Windows 7 with its loader update; bound by name for the others.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L""); // at least the current folder is out of the search
}

HMODULE loadUpdateLibrary(const wchar_t* installDir) {
    if (!installDir || !*installDir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // By full path only: a missing library must fail, not fall through to the PATH. Its own
    // imports then come from System32 (the default directories above), or, where those cannot be
    // set, from the installation folder, which only administrators can write.
    std::wstring path = std::wstring(installDir) + L"\\update.dll";
    if (HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR))
        return module;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void closeConnection(HINTERNET& connection) {
    // WinINet is update.dll's import, never the updater's own: it is no known DLL, and a copy
    // beside the program would be loaded before main. The library has already brought it in.
    if (connection) {
        using CloseFn = BOOL(WINAPI*)(HINTERNET);
        HMODULE wininet = GetModuleHandleW(L"wininet.dll");
        auto close = wininet ? reinterpret_cast<CloseFn>(reinterpret_cast<void (*)(void)>(
                                   GetProcAddress(wininet, "InternetCloseHandle")))
                             : nullptr;
        if (close) close(connection);
    }
    connection = nullptr;
}

namespace {

// Full control for SYSTEM and administrators; any signed-in user may wait on the name (the manager
// and the setup program do), and nothing more.
const wchar_t UPDATER_MUTEX_SDDL[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)";

} // namespace

bool takeUpdaterMutex(const wchar_t* name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(UPDATER_MUTEX_SDDL, SDDL_REVISION_1, &descriptor, nullptr))
        descriptor = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    // Deliberately never closed: the name stays claimed for the life of the process.
    HANDLE mutex = CreateMutexW(descriptor ? &sa : nullptr, TRUE, name);
    DWORD error = GetLastError();
    if (descriptor) LocalFree(descriptor);
    // Refused (made by someone else with a narrower DACL) counts as taken by another.
    return mutex && error != ERROR_ALREADY_EXISTS;
}

bool updaterMutexExists(const wchar_t* name) {
    if (HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name)) {
        CloseHandle(mutex);
        return true;
    }
    // Refused, or the name taken by something else: only a missing name means no updater.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

void waitForUpdaterMutex(const wchar_t* name, DWORD ms) {
    // The mutex is held for its owner's whole life and never released: it is abandoned as it ends.
    if (HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name)) {
        WaitForSingleObject(mutex, ms);
        CloseHandle(mutex);
    }
}

// ---- Starting the notifier as the signed-in user ------------------------------------------------

namespace {

TOKEN_ELEVATION_TYPE elevationTypeOf(HANDLE token) {
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size)) type = TokenElevationTypeDefault;
    return type;
}

// The process behind the user's shell: the shell window, or where there is none registered (Wine
// registers none), the taskbar, which the same shell owns.
DWORD shellProcess() {
    DWORD pid = 0;
    HWND shell = GetShellWindow();
    if (!shell) shell = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!shell || !GetWindowThreadProcessId(shell, &pid)) return 0;
    return pid;
}

} // namespace

bool isNormalTokenFor(HANDLE candidate, HANDLE own) {
    // With User Account Control on, this process runs with the full half of a split token; the
    // user's normal programs, the shell among them, run with the limited half. Anything else (a
    // shell that runs elevated, a window of an elevated program posing as the shell) is refused.
    if (elevationTypeOf(own) == TokenElevationTypeFull) return elevationTypeOf(candidate) == TokenElevationTypeLimited;
    return true; // no split token (User Account Control off): the user's token is the only one there is
}

static HANDLE shellToken() {
    // The shell runs with the user's normal token: the one a user's own programs run under.
    DWORD pid = shellProcess();
    if (!pid) {
        SetLastError(ERROR_NO_TOKEN);
        return nullptr;
    }
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return nullptr;
    HANDLE raw = nullptr, ownRaw = nullptr;
    if (!OpenProcessToken(process, TOKEN_DUPLICATE | TOKEN_QUERY, &raw)) return nullptr;
    Handle token(raw);
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ownRaw)) return nullptr;
    Handle own(ownRaw);
    if (!isNormalTokenFor(token, own)) {
        SetLastError(ERROR_NO_TOKEN);
        return nullptr;
    }
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(token, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                     TOKEN_ADJUST_SESSIONID,
                          nullptr, SecurityImpersonation, TokenPrimary, &primary))
        return nullptr;
    return primary;
}

static BOOL createWithToken(HANDLE token, const wchar_t* program, wchar_t* commandLine, const wchar_t* folder,
                            STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
    return CreateProcessWithTokenW(token, 0, program, commandLine, 0, nullptr, folder, si, pi);
}

HANDLE (*signedInUserToken)() = shellToken;
BOOL (*startWithToken)(HANDLE, const wchar_t*, wchar_t*, const wchar_t*, STARTUPINFOW*, PROCESS_INFORMATION*) =
    createWithToken;

bool startAsSignedInUser(const std::wstring& program, const std::wstring& folder) {
    Handle token(signedInUserToken());
    if (!token) {
        DWORD code = GetLastError();
        logiti(L"No normal token of the signed-in user (%d): Tolva.exe starts at the next sign-in.\r\n", code);
        SetLastError(code);
        return false;
    }
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!startWithToken(token, program.c_str(), line.data(), folder.c_str(), &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    logit(L"Tolva.exe started with the signed-in user's token.\r\n");
    return true;
}
