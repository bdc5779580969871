// What a reminder's Launch button runs: a program command line, or one of the built-in actions
// ":temp", ":defrag" and ":wupdate". Runs on the check thread while the popup loop waits.
#include "Tolva.h"

#include <algorithm>
#include <functional>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

namespace {

const wchar_t* const TEMP_FOLDERS[] = {
    L"%TEMP%",
    L"%systemroot%\\Temp",
    L"%userprofile%\\Local Settings\\Temporary Internet Files",
};

const wchar_t WINDOWS_UPDATE_SITE[] = L"http://windowsupdate.microsoft.com/";

// errBox with the looked-up 0x113 format and `shown` as its argument.
void reportCommand(const wchar_t* shown, DWORD code) {
    HeapText format(getString(IDS_NO_COMMAND));
    SetLastError(code);
    errBox(format, shown, TRUE);
}

std::wstring expanded(const wchar_t* text) {
    HeapText out(expand(text));
    return out.get() ? std::wstring(out) : std::wstring();
}

// A temporary folder we are willing to empty: an absolute path, fully expanded, and not the
// root of a drive or share. An unset or damaged variable must never point the cleanup at
// the current folder or a whole disk.
bool isEmptiableFolder(const std::wstring& folder) {
    if (folder.empty() || folder.find(L'%') != std::wstring::npos) return false;
    std::wstring path = folder;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    bool drive = path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
    if (drive) return path.size() > 3;
    if (path.rfind(L"\\\\", 0) == 0) {
        // \\server\share\folder: at least one folder below the share.
        size_t server = path.find(L'\\', 2);
        size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share != std::wstring::npos && share + 1 < path.size();
    }
    return false;
}

} // namespace

bool startProcess(const wchar_t* program, const wchar_t* commandLine) {
    std::wstring line = commandLine ? commandLine : L"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program, commandLine ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

BOOL(WINAPI* shellExecute)(SHELLEXECUTEINFOW* info) = ShellExecuteExW;

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The name part of a path has an extension when it holds a dot ("C:\my.tools\run" has none).
bool hasExtension(const std::wstring& path) {
    size_t name = path.find_last_of(L"\\/:");
    size_t dot = path.rfind(L'.');
    return dot != std::wstring::npos && (name == std::wstring::npos || dot > name);
}

std::wstring extensionOf(const std::wstring& path) {
    if (!hasExtension(path)) return {};
    std::wstring ext = path.substr(path.rfind(L'.'));
    for (auto& c : ext) c = towlower(c);
    return ext;
}

} // namespace

CommandSplit splitCommandLine(const std::wstring& line, const std::function<std::wstring(const std::wstring&)>& resolve) {
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    CommandSplit out;
    size_t rest;
    if (start < line.size() && line[start] == L'"') {
        // Quoted: the program ends at the next quote, whatever it holds.
        size_t close = line.find(L'"', start + 1);
        std::wstring written = line.substr(start + 1, close == std::wstring::npos ? std::wstring::npos : close - start - 1);
        out.program = resolve(written);
        if (out.program.empty()) out.program = written;
        rest = close == std::wstring::npos ? line.size() : close + 1;
    } else {
        // Unquoted: each blank might end the program, and the first prefix naming a file wins, so
        // "C:\Program Files\a.exe" runs "C:\Program.exe" where one exists, as the system would.
        size_t firstEnd = std::wstring::npos;
        rest = line.size();
        for (size_t i = start; i <= line.size(); ++i) {
            if (i < line.size() && !isBlank(line[i])) continue;
            if (firstEnd == std::wstring::npos) firstEnd = i;
            std::wstring found = resolve(line.substr(start, i - start));
            if (!found.empty()) {
                out.program = found;
                rest = i;
                break;
            }
            while (i + 1 < line.size() && isBlank(line[i + 1])) ++i;
        }
        if (out.program.empty()) {
            out.program = line.substr(start, firstEnd - start);
            rest = firstEnd;
        }
    }
    while (rest < line.size() && isBlank(line[rest])) ++rest;
    out.arguments = line.substr(std::min(rest, line.size()));
    return out;
}

std::wstring findProgram(const std::wstring& written) {
    if (written.empty()) return {};
    std::wstring name = hasExtension(written) ? written : written + L".exe";
    // Where the system looks for a program named without a folder: beside us, the current folder,
    // the system folders, then PATH.
    DWORD need = SearchPathW(nullptr, name.c_str(), nullptr, 0, nullptr, nullptr);
    if (!need) return {};
    std::wstring full(need, L'\0');
    DWORD got = SearchPathW(nullptr, name.c_str(), nullptr, need, full.data(), nullptr);
    if (!got || got >= need) return {};
    full.resize(got);
    DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return full;
}

// The shell would open a document by association; a reminder's command is a program or nothing,
// as it was when commands were started directly.
static bool isProgram(const std::wstring& program) {
    std::wstring ext = extensionOf(program);
    DWORD kind = 0;
    if (ext == L".bat" || ext == L".cmd" || GetBinaryTypeW(program.c_str(), &kind)) return true;
    DWORD attributes = GetFileAttributesW(program.c_str());
    SetLastError(attributes == INVALID_FILE_ATTRIBUTES ? ERROR_FILE_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return false;
}

LaunchResult launchProgram(const std::wstring& program, const std::wstring& arguments) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No dialog of the shell's own: a failure is ours to report, once. NOASYNC because the thread
    // may end its apartment right after.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = program.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (shellExecute(&info)) return LaunchResult::Started;
    DWORD rc = GetLastError();
    if (rc == ERROR_CANCELLED) return LaunchResult::Cancelled;
    // Some shells report only the instance code.
    if (rc == ERROR_SUCCESS) rc = static_cast<DWORD>(reinterpret_cast<INT_PTR>(info.hInstApp));
    SetLastError(rc);
    return LaunchResult::Failed;
}

LaunchResult doCommand(const wchar_t* cmd) {
    if (!cmd || !*cmd) return LaunchResult::Started;
    if (cmd[0] == L':') {
        if (_wcsicmp(cmd, L":temp") == 0) cleanTempFiles();
        else if (_wcsicmp(cmd, L":defrag") == 0) return launchDefrag();
        else if (_wcsicmp(cmd, L":wupdate") == 0) launchWUpdate();
        return LaunchResult::Started;
    }
    // Through the shell, so a program that asks for administrator rights gets Windows' prompt
    // instead of failing; split as the system would split it for a direct start, so the same
    // program runs with the same arguments. The wide calls keep names the ANSI code page lacks.
    std::wstring line = expanded(cmd);
    CommandSplit split = splitCommandLine(line, findProgram);
    LaunchResult result = LaunchResult::Failed;
    if (isProgram(split.program)) result = launchProgram(split.program, split.arguments);
    // A cancelled prompt is the user's answer, not a fault.
    if (result == LaunchResult::Failed) reportCommand(cmd, GetLastError());
    return result;
}

StringList* getFiles(const wchar_t* folder, BOOL folders) {
    StringListTail list;
    for (const Found& entry : listFolder(folder)) {
        bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder == (folders != FALSE) && !list.append(entry.name.c_str())) break;
    }
    return list.head;
}

std::wstring emptiableFolder(const wchar_t* folder) {
    std::wstring path = expanded(folder);
    // Refused before it is resolved: a relative or unexpanded name would resolve against whatever
    // the current folder happens to be.
    bool absolute = (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') ||
                    path.rfind(L"\\\\", 0) == 0;
    if (!absolute || path.find(L'%') != std::wstring::npos) return {};
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    else if (path.rfind(L"\\\\.\\", 0) == 0) return {}; // a device, not a folder
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!need) return {};
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (!got || got >= need) return {};
    full.resize(got);
    // "C:\." and "C:\Temp\.." are the whole disk as much as "C:\" is.
    if (!isEmptiableFolder(full)) return {};
    while (full.back() == L'\\') full.pop_back();
    // The long form: without it anything deeper than MAX_PATH would stay behind unnoticed.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

void emptyListed(const std::wstring& folder, const std::vector<Found>& listing, ULONGLONG* freed) {
    // The temporary folder itself may well be a link (a profile moved to another disk): it is
    // followed; nothing below it is.
    Handle top(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr));
    if (top.h == INVALID_HANDLE_VALUE) return;
    emptyOpenedFolder(folder, top, listing, nullptr, freed);
}

void emptyFolder(const wchar_t* folder, ULONGLONG* freed) { emptyListed(folder, listFolder(folder), freed); }

void cleanTempFolders(const wchar_t* const* folders, size_t count, bool alsoRecycleBins) {
    ULONGLONG freed = 0;
    for (size_t i = 0; i < count; ++i) {
        // Out of memory in a huge tree: what was removed stays removed, the rest waits for next time.
        try {
            std::wstring folder = emptiableFolder(folders[i]);
            if (!folder.empty()) emptyFolder(folder.c_str(), &freed);
        } catch (const std::bad_alloc&) {
        }
    }
    RecycleBinState before{}, after{};
    if (alsoRecycleBins) emptyRecycleBins(before, after);
    reportCleanup(cleanupFreed(freed, before, after), recycleBinKept(before, after));
}

void cleanTempFiles() { cleanTempFolders(TEMP_FOLDERS, sizeof TEMP_FOLDERS / sizeof *TEMP_FOLDERS, true); }

// A 32-bit notifier on 64-bit Windows would be sent to SysWOW64, which has no defragmenter.
std::wstring systemProgram(const wchar_t* name) {
    BOOL wow64 = FALSE;
    using ISWOW64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<ISWOW64>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    if (isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64) {
        std::wstring native = expanded(L"%systemroot%\\Sysnative\\") + name;
        if (GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES) return native;
    }
    return expanded(L"%systemroot%\\system32\\") + name;
}

LaunchResult launchDefrag() {
    int os = getOSVersion();
    if (os == OS_WIN2000 || os == OS_WINXP) {
        std::wstring mmc = expanded(L"%systemroot%\\system32\\mmc.exe");
        if (startProcess(mmc.c_str(), (L"\"" + mmc + L"\" dfrg.msc").c_str())) return LaunchResult::Started;
        reportCommand(L"mmc.exe dfrg.msc", GetLastError());
        return LaunchResult::Failed;
    }
    if (os >= OS_VISTA && os <= OS_WIN10) {
        // The defragmenter asks for administrator rights: a direct start fails with 740 under UAC.
        std::wstring dfrgui = systemProgram(L"dfrgui.exe");
        LaunchResult result = launchProgram(dfrgui, L"");
        if (result == LaunchResult::Failed) reportCommand(dfrgui.c_str(), GetLastError());
        return result;
    }
    return LaunchResult::Started;
}

void launchWUpdate() {
    int os = getOSVersion();
    if (os == OS_WIN2000 || os == OS_WINXP) {
        std::wstring browser = expanded(L"%programfiles%\\Internet Explorer\\iexplore.exe");
        std::wstring site = std::wstring(L"\"") + WINDOWS_UPDATE_SITE + L"\"";
        if (!startProcess(browser.c_str(), (L"\"" + browser + L"\" " + site).c_str()))
            reportCommand((L"iexplore " + site).c_str(), GetLastError());
    } else if (os == OS_VISTA || os == OS_WIN7 || os == OS_WIN8) {
        std::wstring control = expanded(L"%systemroot%\\system32\\control.exe");
        // Windows 8 dropped the wuaucpl.cpl applet; its page is reached by canonical name.
        const wchar_t* page = os == OS_WIN8 ? L"/name Microsoft.WindowsUpdate" : L"wuaucpl.cpl";
        if (!startProcess(control.c_str(), (L"\"" + control + L"\" " + page).c_str()))
            reportCommand((std::wstring(L"control ") + page).c_str(), GetLastError());
    } else if (os == OS_WIN10) {
        // Windows 10 and 11 keep Windows Update in Settings, reachable only through the shell.
        auto rc = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", L"ms-settings:windowsupdate", nullptr, nullptr, SW_SHOWNORMAL));
        if (rc <= 32) reportCommand(L"ms-settings:windowsupdate", static_cast<DWORD>(rc));
    }
}
