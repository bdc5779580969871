// TolvaUpdater: the normal run (check, download, apply), the install run that replaces the updater
// itself, and the hand-over between them. Runs as administrator and writes into the installation,
// so nothing it reads from the network or from %TEMP% is used before it has been verified.
#include "updater.h"

#include "update_dll_md5.h"

#include <shellapi.h>

#include <cwctype>
#include <vector>

const char UPDATE_DLL_MD5[] = UPDATE_DLL_MD5_TEXT;

namespace {

struct Flags {
    int silent = 0, install = 0, force = 0;
};

void failure(int silent, int textId, bool withCode, DWORD code = 0) {
    if (silent) return;
    if (withCode) reportError(textId, code);
    else reportPlain(textId);
}

// A function missing from update.dll: logged with the Windows error, reported as an update failure.
bool bindFailure(const Flags& flags, const wchar_t* format) {
    DWORD code = GetLastError();
    logiti(format, code);
    failure(flags.silent, 0x502, true, code);
    return false;
}

void infoBox(int textId) {
    HeapText text(getString(textId)), caption(getString(0xA26));
    msgBox(nullptr, text, caption, MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
}

bool start(const std::wstring& program, const std::wstring& arguments) {
    std::wstring line = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Retry shows the dialog again while programs still run; Cancel stops; Terminate stops them.
bool runningProgramsOutOfTheWay(int silent) {
    if (checkProcesses()) return true;
    logit(L"Active processes detected, starting process termination dialog.\r\n");
    INT_PTR answer;
    do {
        answer = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROCESSES), nullptr,
                                 ProcessDialogProc, 0);
    } while (answer == IDC_P_RETRY && !checkProcesses());
    if (answer == IDC_P_CANCEL) {
        logit(L"Update aborted (running processes).\r\n");
        failure(silent, 0x507, false);
        return false;
    }
    if (answer == IDC_P_TERMINATE) killAll();
    return true;
}

// Files held by programs the process list does not show (another user's, say) are named in the same
// dialog; Retry looks again, Cancel ends the update. Silent, the log names them and the update ends.
bool heldFilesReleased(const Definition& def, const wchar_t* installDir, int silent) {
    for (int round = 0;; ++round) {
        std::vector<std::wstring> held = filesInUse(def, installDir);
        if (held.empty()) return true;
        freeStringList(procs);
        procs = nullptr;
        for (const std::wstring& path : held) {
            logit(L"In use by a program that could not be stopped: ");
            logit(path.c_str());
            logit(L"\r\n");
            procs = addString(procs, path.c_str());
        }
        INT_PTR answer = silent || round > 20 ? IDC_P_CANCEL
                                              : DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROCESSES),
                                                                nullptr, ProcessDialogProc, 0);
        if (answer == IDC_P_TERMINATE) killAll();
        else if (answer != IDC_P_RETRY) break;
    }
    freeStringList(procs);
    procs = nullptr;
    logit(L"Update aborted (running processes).\r\n");
    failure(silent, 0x507, false);
    return false;
}

} // namespace

int updateProgram(int silent) {
    Definition def;
    if (!readDefinition(workPath(L"update.def").c_str(), def)) return 0;
    if (def.entries.empty()) return 0;
    logit(L"Update definition file read.\r\n");
    tempStore = workPath(L"files");
    // Whatever an earlier run left in the store is not this update's.
    delTempStore();
    if (!createWorkFolder(L"files")) {
        logiti(L"Unable to create folder for temp files (%d).\r\n", GetLastError());
        return 0;
    }
    logit(L"Temporary file store created.\r\n");
    if (!createWorkFolder(L"files\\lang")) {
        // Anything but our own folder there would take the language files somewhere else.
        logiti(L"Unable to create lang folder for temp files (%d).\r\n", GetLastError());
        delTempStore();
        return 0;
    }
    if (!downloadUpdateFiles(def)) {
        delTempStore();
        return 0;
    }
    logit(L"All files downloaded succesfully.\r\n");
    // Nothing more is downloaded, and the library may be among the files replaced: it must not
    // count as a program that holds it.
    if (udDll) FreeLibrary(udDll);
    udDll = nullptr;
    md5x = nullptr;
    int applied = 0;
    HeapText dir(getStringSetting(L"InstallDir"));
    if (runningProgramsOutOfTheWay(silent) && dir.get() && heldFilesReleased(def, dir, silent)) {
        freeStringList(procs);
        procs = nullptr;
        applied = performUpdate(def, dir);
        if (applied) {
            // Committed: from here the update stands. Recorded and flushed before the old copies go,
            // so that a run stopped in between finds the commit and finishes this.
            if (recordRelease(def.version)) dropBackup(dir);
            else logiti(L"Unable to record the release (%d).\r\n", GetLastError());
        }
    }
    delTempStore();
    if (restartTolva) {
        HeapText again(getStringSetting(L"InstallDir"));
        if (!again.get()) {
            logiti(L"InstallDir = NULL (%d).\r\n", GetLastError());
            failure(silent, 0x508, true, GetLastError());
        } else {
            logit(L"Attempting to restart Tolva.exe.\r\n");
            // Never with this process's token: the notifier runs the user's commands, which any
            // program of the user can write.
            if (startAsSignedInUser(std::wstring(again) + L"\\Tolva.exe", std::wstring(again))) {
                logit(L"Process successfully started.\r\n");
            } else if (GetLastError() != ERROR_NO_TOKEN) {
                DWORD code = GetLastError();
                logiti(L"Create proccess failed (%d).\r\n", code);
                failure(silent, 0x508, true, code);
            }
        }
    }
    return applied;
}

int installUpdater(const wchar_t* ownPath, const wchar_t* installDir) {
    md5x = udDll ? updateProc<MD5>(udDll, "md5") : nullptr;
    if (!md5x) {
        logiti(L"Error locating md5 function (%d).\r\n", GetLastError());
        return 0;
    }
    // The copy that is about to replace the installed updater is the one the signed definition lists.
    Definition def;
    if (!readDefinition(workPath(L"update.def").c_str(), def)) return 0;
    const DefEntry *self = nullptr, *library = nullptr;
    for (const DefEntry& e : def.entries) {
        if (e.tag == "+f" && _stricmp(e.path.c_str(), "/TolvaUpdater.exe") == 0) self = &e;
        if (e.tag == "+f" && _stricmp(e.path.c_str(), "/update.dll") == 0) library = &e;
    }
    // Held until it has replaced the installed one, so what is copied is what was checked.
    Handle heldSelf(self ? holdVerified(ownPath, self->digest.c_str()) : nullptr);
    if (!heldSelf) {
        logit(L"This updater is not the one the update definition lists.\r\n");
        return 0;
    }
    // From here the installation changes: the journal names the release, so that a run stopped
    // before the "/force" run commits puts the previous updater back.
    if (!beginHandover(installDir, def.version)) {
        logiti(L"Unable to create the update journal (%d).\r\n", GetLastError());
        return 0;
    }
    std::wstring installedLibrary = std::wstring(installDir) + L"\\update.dll";
    if (!doesMD5Match(installedLibrary.c_str(), UPDATE_DLL_MD5)) {
        logit(L"update.dll update required.\r\n");
        auto shuffle = updateProc<SHUFFLEMIRRORS>(udDll, "shuffleMirrors");
        downloadFilex = updateProc<DOWNLOADFILE>(udDll, "downloadFile");
        auto open = updateProc<OPENCON>(udDll, "openCon");
        if (!shuffle || !downloadFilex || !open) {
            logiti(L"Error locating openCon function (%d).\r\n", GetLastError());
            return 0;
        }
        if (!library) {
            logit(L"The update definition does not list update.dll.\r\n");
            return 0;
        }
        if (!(con = open())) {
            logiti(L"Unable to establish Internet connection (%d).\r\n", GetLastError());
            return 0;
        }
        logit(L"Internet connection established.\r\n");
        mirrors = shuffle();
        int ok = executeDownload(L"/update.dll", workArea.c_str(), UPDATE_DLL_MD5, library->size);
        free(mirrors);
        mirrors = nullptr;
        closeConnection(con);
        if (!ok) return 0;
        logit(L"Unloading old update.dll module.\r\n");
        Handle held(holdVerified(workPath(L"update.dll").c_str(), UPDATE_DLL_MD5));
        FreeLibrary(udDll);
        udDll = nullptr;
        md5x = nullptr;
        if (!held || !replaceInstalledFile(installDir, "/update.dll", held, UPDATE_DLL_MD5)) {
            logiti(L"Unable to copy new update.dll (%d).\r\n", GetLastError());
            return 0;
        }
        logit(L"New update.dll copied.\r\n");
    }
    // Written beside it and moved over it: a stop half-way leaves the old updater whole.
    if (!replaceInstalledFile(installDir, "/TolvaUpdater.exe", heldSelf, self->digest)) {
        logiti(L"Unable to copy new TolvaUpdater.exe (%d).\r\n", GetLastError());
        return 0;
    }
    logit(L"New TolvaUpdater.exe copied.\r\n");
    return 1;
}

namespace {

bool parse(const wchar_t* commandLine, Flags& flags, std::wstring& unknown) {
    int count = 0;
    std::wstring line = std::wstring(L"TolvaUpdater ") + (commandLine ? commandLine : L"");
    wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
    if (!args) return true;
    bool ok = true;
    for (int i = 1; i < count && ok; ++i) {
        if (_wcsicmp(args[i], L"/install") == 0) flags.install = 1;
        else if (_wcsicmp(args[i], L"/force") == 0) flags.force = 1;
        else if (_wcsicmp(args[i], L"/silent") == 0) flags.silent = 1;
        else unknown = args[i], ok = false;
    }
    LocalFree(args);
    return ok;
}

std::wstring ownPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    wchar_t fullA[MAX_PATH * 4], fullB[MAX_PATH * 4];
    return GetFullPathNameW(a.c_str(), MAX_PATH * 4, fullA, nullptr) &&
           GetFullPathNameW(b.c_str(), MAX_PATH * 4, fullB, nullptr) && _wcsicmp(fullA, fullB) == 0;
}

int installRun(const Flags& flags) {
    if (!takeUpdaterMutex(UPDATER_INSTALL_MUTEX)) return 0;
    HeapText dir(getStringSetting(L"InstallDir"));
    // An install run replaces the installed updater: only the copy a normal run downloaded and
    // checked into the working area may do that, never one started from anywhere else.
    if (!dir.get() || !samePath(ownPath(), std::wstring(dir) + WORK_FOLDER L"\\TolvaUpdater.exe") ||
        !attachWorkArea(dir) || !(udDll = loadUpdateLibrary(dir))) {
        failure(flags.silent, 0x502, false);
        return 0;
    }
    // The normal run that started this one must be gone before its file can be replaced.
    std::wstring installed = std::wstring(dir) + L"\\TolvaUpdater.exe";
    while (HANDLE previous = getProcHandle(installed.c_str())) {
        WaitForSingleObject(previous, INFINITE);
        CloseHandle(previous);
    }
    openLog(0);
    logit(L"Updater install process started.\r\n");
    if (!installUpdater(ownPath().c_str(), dir)) {
        logit(L"Updater install failed.\r\n");
        // Whatever of the hand-over was done goes back now, not only at the next run.
        settleUnfinishedUpdate(dir, {});
        failure(flags.silent, 0x502, false);
        closeLog();
        return 0;
    }
    logit(L"Attempting to resume program update process.\r\n");
    if (!start(installed, std::wstring(L" /force") + (flags.silent ? L" /silent" : L""))) {
        DWORD code = GetLastError();
        logiti(L"Create proccess failed (%d).\r\n", code);
        failure(flags.silent, 0xA04, true, code);
    }
    closeLog();
    return 0;
}

// Fetches one entry of the definition into the working area from mirror 0, then mirror 1, checked
// against its digest and bounded by its size; every failure is logged and, unless silent, reported.
bool downloadIntoWorkArea(const Flags& flags, const DefEntry& entry) {
    auto shuffle = updateProc<SHUFFLEMIRRORS>(udDll, "shuffleMirrors");
    if (!shuffle) return bindFailure(flags, L"Error locating shuffleMirrors function (%d).\r\n");
    if (!(downloadFilex = updateProc<DOWNLOADFILE>(udDll, "downloadFile")))
        return bindFailure(flags, L"Error locating downloadFile function (%d).\r\n");
    auto open = updateProc<OPENCON>(udDll, "openCon");
    if (!open) return bindFailure(flags, L"Error locating openCon function (%d).\r\n");
    if (!(md5x = updateProc<MD5>(udDll, "md5"))) return bindFailure(flags, L"Error locating md5 function (%d).\r\n");
    if (!(con = open())) {
        DWORD code = GetLastError();
        logiti(L"Unable to establish Internet connection (%d).\r\n", code);
        failure(flags.silent, 0x400, true, code);
        return false;
    }
    logit(L"Internet connection established.\r\n");
    mirrors = shuffle();
    std::wstring path(entry.path.begin(), entry.path.end());
    int ok = executeDownload(path.c_str(), workArea.c_str(), entry.digest.c_str(), entry.size);
    DWORD code = GetLastError();
    free(mirrors);
    mirrors = nullptr;
    closeConnection(con);
    if (!ok) {
        logit(L"Update failed.\r\n");
        failure(flags.silent, 0x502, true, code);
    }
    return ok;
}

// A downloaded program this updater will not start is not left where it could be started later,
// nor the definition that named it.
void refuse(Handle& held, const std::wstring& program) {
    DWORD code = GetLastError();
    CloseHandle(held.h);
    held.h = nullptr;
    DeleteFileW(program.c_str());
    clearWorkArea(nullptr);
    SetLastError(code);
}

// The definition's entry for `path` ("+s" for the setup program), or null.
const DefEntry* listed(const Definition& def, const char* tag, const char* path) {
    const DefEntry* found = nullptr;
    for (const DefEntry& e : def.entries)
        if (e.tag == tag && (!path || _stricmp(e.path.c_str(), path) == 0)) found = &e;
    return found;
}

// Downloads the updater the definition lists into the working area and starts it; for the self-update.
int selfUpdate(const Flags& flags) {
    Definition def;
    if (!readDefinition(workPath(L"update.def").c_str(), def)) {
        failure(flags.silent, 0x502, false);
        return 0;
    }
    // Only an updater that matches the signed definition is ever started.
    const DefEntry* self = listed(def, "+f", "/TolvaUpdater.exe");
    if (!self) {
        logit(L"Update failed.\r\n");
        failure(flags.silent, 0x502, false);
        return 0;
    }
    if (!downloadIntoWorkArea(flags, *self)) return 0;
    logit(L"Attempting to start updater install process.\r\n");
    std::wstring program = workPath(L"TolvaUpdater.exe");
    Handle held(holdVerified(program.c_str(), self->digest.c_str()));
    if (held && !samePublisher(program.c_str(), held)) {
        refuse(held, program);
        failure(flags.silent, 0xA04, true, GetLastError());
        return 0;
    }
    if (!held || !start(program, std::wstring(L" /install") + (flags.silent ? L" /silent" : L""))) {
        DWORD code = GetLastError();
        logiti(L"Create proccess failed (%d).\r\n", code);
        failure(flags.silent, 0xA04, true, code);
    }
    return 0;
}

// Downloads the setup program the signed definition names and starts it; for a re-install.
void reinstall(const Flags& flags) {
    Definition def;
    if (!readDefinition(workPath(L"update.def").c_str(), def)) {
        failure(flags.silent, 0x502, false);
        return;
    }
    const DefEntry* setup = listed(def, "+s", nullptr);
    if (!setup) {
        // Nothing could be checked, so nothing may run: the question would only lead to a failure.
        logit(L"The update definition names no setup program.\r\n");
        failure(flags.silent, 0x502, false);
        return;
    }
    HeapText question(getString(0x503)), caption(getString(0xA26));
    if (msgBox(nullptr, question, caption, MB_YESNO | MB_ICONINFORMATION) != IDYES) return;
    if (!downloadIntoWorkArea(flags, *setup)) return;
    logit(L"Attempting to start installer.\r\n");
    std::wstring program = entryPath(workArea, setup->path);
    Handle held(holdVerified(program.c_str(), setup->digest.c_str()));
    if (held && !samePublisher(program.c_str(), held)) {
        refuse(held, program);
        failure(flags.silent, 0x504, true, GetLastError());
        return;
    }
    if (!held || !start(program, L" /silent")) {
        DWORD code = GetLastError();
        logiti(L"Create proccess failed (%d).\r\n", code);
        failure(flags.silent, 0x504, true, code);
    }
}

int normalRun(const Flags& flags) {
    if (!flags.force && updaterMutexExists(UPDATER_INSTALL_MUTEX)) {
        failure(flags.silent, 0x401, false);
        return 0;
    }
    if (!takeUpdaterMutex(UPDATER_MAIN_MUTEX)) return 0;
    if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
    openLog(1);
    HeapText dir(getStringSetting(L"InstallDir"));
    // An earlier run that was stopped half-way is completed or undone before anything else happens;
    // the "/force" run of a hand-over continues it instead, once it has read its definition.
    if (dir.get() && !flags.force) settleUnfinishedUpdate(dir, {});
    // The install run that started a "/force" run may still be in the working area; it ends at once.
    if (flags.force) waitForUpdaterMutex(UPDATER_INSTALL_MUTEX, 60000);
    if (dir.get() && !openWorkArea(dir, flags.force ? L"update.def" : nullptr)) {
        DWORD code = GetLastError();
        logiti(L"Unable to use the working folder (%d).\r\n", code);
        failure(flags.silent, 0x502, true, code);
        closeLog();
        return 0;
    }
    if (!(udDll = loadUpdateLibrary(dir.get()))) {
        DWORD code = GetLastError();
        logiti(L"Error loading update.dll (%d).\r\n", code);
        failure(flags.silent, 0xA03, true, code);
        closeLog();
        return 0;
    }
    logit(L"update.dll loaded.\r\n");
    int result = 2;
    if (!flags.force) {
        auto check = updateProc<CHECKUPDATESTO>(udDll, "checkUpdatesTo");
        if (!check) {
            DWORD code = GetLastError();
            logiti(L"Error locating checkUpdatesTo function (%d).\r\n", code);
            failure(flags.silent, 0x502, true, code);
            FreeLibrary(udDll);
            closeLog();
            return 0;
        }
        logit(L"Checking for available updates.\r\n");
        // Fetched and verified into the working area by this very run: no file another program
        // could have written is ever acted on.
        result = check(flags.silent, workPath(L"update.def").c_str());
    }
    switch (result) {
    case 1:
        logit(L"Updates to updater module found.\r\n");
        selfUpdate(flags);
        closeLog();
        break;
    case 2:
        if (updateProgram(flags.silent)) {
            deleteLog();
            if (!flags.silent) infoBox(0x505);
        } else {
            closeLog();
            failure(flags.silent, 0x502, false);
        }
        clearWorkArea(nullptr);
        break;
    case 0:
        if (!flags.silent) infoBox(0x506);
        deleteLog();
        clearWorkArea(nullptr);
        break;
    case -1:
        logit(L"Error checking for updates.\r\n");
        failure(flags.silent, 0x502, true, GetLastError());
        closeLog();
        clearWorkArea(nullptr);
        break;
    case 3:
        logit(L"Re-install required.\r\n");
        reinstall(flags);
        closeLog();
        break;
    }
    if (udDll) FreeLibrary(udDll);
    udDll = nullptr;
    closeWorkArea();
    return 0;
}

} // namespace

int runUpdater(const wchar_t* commandLine) {
    // Before anything is loaded at run time: the language files' code, the common controls and the
    // update library all pull in libraries, which must come from System32 alone.
    restrictDllSearch();
    init(0x500);
    if (!isAdmin()) {
        reportPlain(0x500);
        return 0;
    }
    Flags flags;
    std::wstring unknown;
    if (!parse(commandLine, flags, unknown)) {
        // A program without a console shows the usage in a box; one started from a console prints it.
        HeapText usage(getString(0x501));
        std::wstring text = usage.get() ? std::wstring(usage) : std::wstring();
        if (size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, unknown);
        errBox(text.c_str(), nullptr, FALSE);
        return 0;
    }
    return flags.install ? installRun(flags) : normalRun(flags);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) { return runUpdater(commandLine); }
