/*
 * Helpers for the installer tests that run under Wine. Build outputs are reached by turning their
 * Unix paths into Z: paths. The registry is read back by running reg.exe through `runCapture` and
 * parsing its printed lines. Programs are started and awaited, whole process trees included, with
 * children found through a Toolhelp snapshot. `Process` owns the handles in its
 * PROCESS_INFORMATION and ends a still-running process by force when destroyed. Other helpers find
 * the notifier's hidden window and dialogs, read shortcut targets through COM, and read or set
 * folder access lists.
 */
#include "setup_support.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "fixture.h"

// Returns an empty list when the snapshot cannot be taken; an entry whose own id equals `pid` is
// skipped, so a process never counts as its own child.
std::vector<DWORD> processChildren(DWORD pid) {
    std::vector<DWORD> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == pid && e.th32ProcessID != pid) found.push_back(e.th32ProcessID);
    CloseHandle(snap);
    return found;
}

namespace {

std::wstring fromUnix(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

std::wstring quoted(const std::wstring& s) {
    return L"\"" + s + L"\"";
}

// Waits for `process` and then for its children, depth first; false when the time ran out.
bool waitTree(HANDLE process, DWORD pid, DWORD deadline, DWORD& code) {
    // The unsigned difference is read as signed, so a passed deadline counts as negative: deadline
    // 1000 at tick 1200 gives 0xFFFFFF38, or -200, and the call returns false.
    DWORD left = deadline - GetTickCount();
    if (static_cast<LONG>(left) <= 0 || WaitForSingleObject(process, left) != WAIT_OBJECT_0) return false;
    // `code` is overwritten by each process waited for, so it ends up holding the last one's exit
    // code.
    GetExitCodeProcess(process, &code);
    FILETIME born{}, unused{};
    GetProcessTimes(process, &born, &unused, &unused, &unused);
    for (DWORD child : processChildren(pid)) {
        HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child);
        if (!h) continue; // gone already
        // A process id is soon used again: a process that names this one's id as its parent but
        // is older than it is the child of an earlier process of that id, not of this one.
        FILETIME childBorn{};
        if (GetProcessTimes(h, &childBorn, &unused, &unused, &unused) && CompareFileTime(&childBorn, &born) < 0) {
            CloseHandle(h);
            continue;
        }
        // The recursion shares one deadline, so the whole tree must end within the single timeout.
        bool ended = waitTree(h, child, deadline, code);
        CloseHandle(h);
        if (!ended) return false;
    }
    return true;
}

// `notPid` is the process to skip; `hwnd` and `pid` are filled by `findHidden` on the first
// matching window.
struct Hidden {
    DWORD notPid;
    HWND hwnd = nullptr;
    DWORD pid = 0;
};

BOOL CALLBACK findHidden(HWND hwnd, LPARAM param) {
    auto* h = reinterpret_cast<Hidden*>(param);
    wchar_t cls[64] = L"", title[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 64);
    if (wcscmp(cls, L"WindowsApp") != 0 || wcscmp(title, L"Tolva") != 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == h->notPid) return TRUE;
    h->hwnd = hwnd;
    h->pid = pid;
    // Returning FALSE stops EnumWindows at the first match.
    return FALSE;
}

} // namespace

std::wstring buildBin() {
    return fromUnix(TOLVA_BIN_UNIX);
}
std::wstring setupProgram() {
    return fromUnix(TOLVA_SETUP_UNIX);
}

std::wstring artifactsFolder() {
    std::wstring folder = fromUnix(TOLVA_ARTIFACTS_UNIX);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// `code` starts nonzero, so the query counts as failed unless `runCapture` sets it to 0; /ve asks
// for the key's default value.
RegValue regQuery(const std::wstring& key, const wchar_t* name) {
    DWORD code = 1;
    std::wstring out =
        runCapture(L"reg query " + quoted(key) + (name ? L" /v " + quoted(name) : L" /ve"), &code);
    RegValue v;
    if (code != 0) return v;
    // Each value is printed as four blanks, name, four blanks, type, four blanks, data.
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find(L'\n', start);
        if (end == std::wstring::npos) end = out.size();
        std::wstring line = out.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        // The search starts at 4 so that the line's leading blanks are not taken for the
        // separator. For "    InstallDir    REG_SZ    Z:\x", `type` is 14, the type is the 6
        // characters from 18, `data` is 24 and the data starts at 28. Key header lines lack the
        // leading blanks and are skipped, and only the first value line is returned.
        size_t type = line.find(L"    REG_", 4);
        if (line.rfind(L"    ", 0) != 0 || type == std::wstring::npos) continue;
        size_t data = line.find(L"    ", type + 4);
        v.found = true;
        v.type = line.substr(type + 4, data == std::wstring::npos ? std::wstring::npos : data - type - 4);
        // A value with no data prints no separator after its type, which gives empty data; blanks
        // inside the data are kept.
        v.data = data == std::wstring::npos ? L"" : line.substr(data + 4);
        return v;
    }
    return v;
}

bool regKeyExists(const std::wstring& key) {
    DWORD code = 1;
    runCapture(L"reg query " + quoted(key), &code);
    return code == 0;
}

std::wstring regDump(const std::wstring& key) {
    DWORD code = 1;
    std::wstring out = runCapture(L"reg query " + quoted(key) + L" /s", &code);
    return code == 0 ? out : L"";
}

// CreateProcessW may write to the command line, hence the mutable `line.data()`; -1 comes back
// when the start fails or the wait runs out.
DWORD runToEnd(const std::wstring& exe, const std::wstring& args, bool andChildren, DWORD timeoutMs) {
    std::wstring line = quoted(exe) + L" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return static_cast<DWORD>(-1);
    DWORD deadline = GetTickCount() + timeoutMs, code = static_cast<DWORD>(-1);
    bool ended = andChildren ? waitTree(pi.hProcess, pi.dwProcessId, deadline, code)
                             : WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
                                   GetExitCodeProcess(pi.hProcess, &code);
    if (!ended) {
        TerminateProcess(pi.hProcess, 1);
        code = static_cast<DWORD>(-1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The program runs in its own folder; when the start fails `pi` is zeroed, so `started()` is false
// and the destructor does nothing.
Process::Process(const std::wstring& exe, const std::wstring& args) {
    std::wstring line = quoted(exe) + (args.empty() ? L"" : L" " + args);
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi))
        pi = {};
}

// `hThread` stays null here, so the destructor closes only the process handle, which is null when
// OpenProcess fails.
Process::Process(DWORD pid) {
    pi.hProcess =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    pi.dwProcessId = pid;
}

Process::~Process() {
    if (!pi.hProcess) return;
    // TerminateProcess only begins the end, so the destructor waits up to 5000 ms for the process
    // to be gone before closing the handle.
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
}

// A timeout of 0 only polls; false means no handle or still running.
bool Process::waitExit(DWORD timeoutMs, DWORD* code) const {
    if (!pi.hProcess || WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    if (code) GetExitCodeProcess(pi.hProcess, code);
    return true;
}

std::wstring Process::imagePath() const {
    wchar_t path[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    // On success `size` holds the character count without the null, and the string is built from
    // exactly that.
    if (!pi.hProcess || !QueryFullProcessImageNameW(pi.hProcess, 0, path, &size)) return L"";
    return std::wstring(path, size);
}

HWND notifierWindow(DWORD* pid, DWORD timeoutMs, DWORD notPid) {
    DWORD start = GetTickCount();
    // Each round uses a fresh `Hidden` and sleeps 50 ms between searches; the loop runs once even
    // with a timeout of 0.
    do {
        Hidden h{notPid};
        EnumWindows(findHidden, reinterpret_cast<LPARAM>(&h));
        if (h.hwnd) {
            if (pid) *pid = h.pid;
            return h.hwnd;
        }
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

HWND dialogOf(DWORD pid, DWORD timeoutMs, HWND skip) { return findWindowOf(pid, L"#32770", timeoutMs, skip); }

// `path` starts empty, so a failed lookup returns an empty string.
std::wstring commonPrograms() {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring shortcutTarget(const std::wstring& lnk) {
    std::wstring target;
    // COM is uninitialized only when this call succeeded (S_OK or S_FALSE), which keeps the two
    // calls balanced; any failed step leaves `target` empty.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = L"";
            if (SUCCEEDED(file->Load(lnk.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
                target = path;
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return target;
}

std::vector<std::wstring> filesIn(const std::wstring& folder, const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((folder + L"\\" + pattern).c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        // Directories, "." and ".." among them, are left out.
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(d.cFileName);
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return names;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FolderAcl folderAcl(const std::wstring& path) {
    FolderAcl acl;
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    // When the read fails, `read` stays false and the other fields stay empty.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return acl;
    auto sidText = [](PSID sid) {
        wchar_t* text = nullptr;
        std::wstring s = ConvertSidToStringSidW(sid, &text) ? text : L"?";
        LocalFree(text);
        return s;
    };
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    acl.isProtected = (control & SE_DACL_PROTECTED) != 0;
    // `owner` and `dacl` point into `sd`, so every SID is turned into text before `sd` is freed.
    if (owner) acl.owner = sidText(owner);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE && ace->AceType != ACCESS_DENIED_ACE_TYPE) {
            // Entries of other types are kept as "?" with no rights, so the entry count still
            // matches the list.
            acl.entries.push_back({L"?", 0, ace->AceFlags, false});
            continue;
        }
        // Both kinds lay out mask and SID alike.
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        acl.entries.push_back({sidText(&allowed->SidStart), allowed->Mask, ace->AceFlags,
                               ace->AceType == ACCESS_ALLOWED_ACE_TYPE});
    }
    acl.read = true;
    LocalFree(sd);
    return acl;
}

// Only the DACL is set, taken from SDDL such as "D:(A;OICI;FA;;;WD)"; `dacl` points into `sd`,
// which is freed only after the set.
bool setFolderAcl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    DWORD result = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    return result == ERROR_SUCCESS;
}

bool underWine() {
    // Wine's ntdll exports wine_get_version, which Windows' ntdll does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
