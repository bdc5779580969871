// Applying a downloaded update to the installation folder, all or nothing, under kills and power
// cuts alike. Every old file or folder is moved aside before it is replaced or removed; every new
// file is written under another name, flushed, and moved into place; each step is written to the
// journal and flushed to disk before it is taken. One journal line, the commit, divides the update:
// before it the next run puts everything back, after it the next run completes it, never undoes it.
#include "updater.h"

#include "safetree.h"

#include <vector>

namespace {

// One journal line: a step letter, a blank and the entry path. N new file, F replaced file,
// D deleted file, C created folder, R removed folder; H the updater's hand-over to the release
// named, K the commit of the release named.
struct Step {
    wchar_t kind;
    std::string text;
};

std::wstring backupDir(const wchar_t* installDir) { return std::wstring(installDir) + BACKUP_FOLDER; }
std::wstring journalPath(const wchar_t* installDir) { return backupDir(installDir) + L"\\journal.txt"; }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool isFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A move that is on the disk when it returns.
bool moveDurably(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// The folders between the backup folder and an entry's place in it.
bool makeParents(const std::wstring& root, const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (!createFolder(entryPath(root, path.substr(0, slash)).c_str())) return false;
    return true;
}

// A place the entry may touch: inside the installation folder once resolved, and no junction or
// link on the way, so a swapped folder can't send a delete elsewhere.
bool insideInstallation(const wchar_t* installDir, const std::string& path) {
    std::wstring target = entryPath(installDir, path);
    wchar_t full[MAX_PATH * 4], root[MAX_PATH * 4];
    if (!GetFullPathNameW(target.c_str(), MAX_PATH * 4, full, nullptr) ||
        !GetFullPathNameW(installDir, MAX_PATH * 4, root, nullptr))
        return false;
    size_t n = wcslen(root);
    while (n && root[n - 1] == L'\\') root[--n] = L'\0';
    if (_wcsnicmp(full, root, n) != 0 || full[n] != L'\\' || !full[n + 1]) return false;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::wstring part = entryPath(installDir, path.substr(0, slash));
        DWORD a = GetFileAttributesW(part.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        if (slash == std::string::npos) return true;
    }
}

// Write-ahead: a line is on the disk before the step it announces is taken.
struct Journal {
    Handle file;
    bool open(const wchar_t* installDir, bool append) {
        file.h = CreateFileW(journalPath(installDir).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                             append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) file.h = nullptr;
        return file.h != nullptr;
    }
    bool write(wchar_t kind, const std::string& text) {
        if (!file.h) return false;
        std::string line = std::string(1, static_cast<char>(kind)) + " " + text + "\n";
        DWORD written = 0;
        return WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
               written == line.size() && FlushFileBuffers(file);
    }
    void close() {
        if (file.h) CloseHandle(file.h);
        file.h = nullptr;
    }
};

std::vector<Step> readJournal(const wchar_t* installDir) {
    std::vector<Step> steps;
    File file(_wfopen(journalPath(installDir).c_str(), L"rb"));
    if (!file) return steps;
    char line[256];
    while (fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Only what this updater writes: a step letter, a blank and a path the library accepts, or a
        // release for the hand-over and the commit. A torn or zeroed line is no step.
        if (text.size() < 3 || text[1] != ' ' || !wcschr(L"NFDCRHK", static_cast<wchar_t>(text[0]))) continue;
        std::string rest = text.substr(2);
        bool release = text[0] == 'H' || text[0] == 'K';
        if (release ? !isVersion(rest) : (!isSafeEntryPath(rest, false) && !isSafeEntryPath(rest, true))) continue;
        steps.push_back({static_cast<wchar_t>(text[0]), rest});
    }
    return steps;
}

const Step* findStep(const std::vector<Step>& steps, wchar_t kind) {
    for (const Step& step : steps)
        if (step.kind == kind) return &step;
    return nullptr;
}

// Removes what a folder of the updater's own holds, never following a link, leaving `last` for the end.
void removeTree(const std::wstring& folder, const wchar_t* last = nullptr) {
    {
        Handle top(openFolderAsItself(folder));
        if (top.h == INVALID_HANDLE_VALUE) return;
        if (!isPlainFolderHandle(top, folder)) {
            CloseHandle(top.h);
            top.h = nullptr;
            refuseLinkedFolder(folder);
            return;
        }
        std::vector<Found> listing, end;
        for (const Found& entry : listFolder(folder))
            (last && _wcsicmp(entry.name.c_str(), last) == 0 ? end : listing).push_back(entry);
        std::vector<std::wstring> refused;
        emptyOpenedFolder(folder, top, listing, &refused);
        emptyOpenedFolder(folder, top, end, &refused);
        for (const std::wstring& path : refused) logRefusedPath(path);
    }
    RemoveDirectoryW(folder.c_str());
}

void logPathLine(const wchar_t* prefix, const std::wstring& path) {
    logit(prefix);
    logit(path.c_str());
    logit(L"\r\n");
}

// A file that some program has loaded or holds open for writing cannot be written: one that the
// updater could not stop (another user's notifier, say) must end the update before anything moves.
bool inUse(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// The installed copy of `path` is put back from the backup. A running program's file (the updater
// undoing its own replacement) cannot be replaced, but it can be renamed out of the way first.
bool restoreFile(const std::wstring& kept, const std::wstring& target) {
    if (exists(target) && !moveDurably(target, kept + L".undone") && !DeleteFileW(target.c_str())) return false;
    return moveDurably(kept, target);
}

} // namespace

bool copyVerified(HANDLE in, const std::wstring& target, const std::string& digest, bool& matched) {
    matched = true;
    bool ok;
    {
        Handle out(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER zero{};
        Md5 md5;
        md5Init(md5);
        std::vector<char> buffer(1 << 20);
        ok = SetFilePointerEx(in, zero, nullptr, FILE_BEGIN) != FALSE;
        for (;;) {
            DWORD got = 0, put = 0;
            if (!ok || !ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) ok = false;
            if (!ok || got == 0) break;
            md5Update(md5, buffer.data(), got);
            if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
                ok = false;
                break;
            }
        }
        char hex[33];
        md5Final(md5, hex);
        if (ok && _stricmp(hex, digest.c_str()) != 0) ok = matched = false;
        FILETIME written;
        if (ok && GetFileTime(in, nullptr, nullptr, &written)) SetFileTime(out, nullptr, nullptr, &written);
        // On the disk before anything that depends on it: the move into place, the commit.
        if (ok && !FlushFileBuffers(out)) ok = false;
    }
    if (!ok) {
        DWORD error = matched ? GetLastError() : ERROR_INVALID_DATA;
        DeleteFileW(target.c_str());
        SetLastError(error);
    }
    return ok;
}

HANDLE holdFile(const std::wstring& path) {
    // No write, delete or rename share: what was checked stays what is used.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return nullptr;
    }
    return file;
}

bool recordRelease(const std::string& version) {
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TOLVA_KEY, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) {
        key.h = nullptr;
        return false;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    LSTATUS status = RegSetValueExW(key, L"LastUpdate", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&now), sizeof now);
    std::string installed = installedVersion();
    // The anchor against going back: never lowered, whatever asks.
    if (installed.empty() || compareVersions(version, installed) >= 0) {
        std::wstring text(version.begin(), version.end());
        status |= RegSetValueExW(key, L"CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // The commit in the journal is dropped only once this is on the disk.
    return status == ERROR_SUCCESS && RegFlushKey(key) == ERROR_SUCCESS;
}

std::string installedVersion() {
    HeapText text(getStringSetting(L"CurrentVersion"));
    if (!text.get()) return {};
    std::string version;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p > 0x7F) return {};
        version += static_cast<char>(*p);
    }
    return isVersion(version) ? version : std::string();
}

int undoUnfinishedUpdate(const wchar_t* installDir) {
    std::wstring backup = backupDir(installDir);
    if (!refuseLinkedFolder(backup)) return 0;
    if (!isFolder(backup)) return 1;
    std::vector<Step> steps = readJournal(installDir);
    bool all = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->kind == L'H' || step->kind == L'K') continue;
        std::wstring target = entryPath(installDir, step->text), kept = entryPath(backup, step->text);
        bool ok = true;
        switch (step->kind) {
        case L'N': ok = !exists(target) || DeleteFileW(target.c_str()); break;
        case L'F':
        case L'D':
            // No old copy means the step never got as far as moving it: the original is in place.
            if (exists(kept)) ok = restoreFile(kept, target);
            break;
        case L'R':
            if (exists(kept)) ok = MoveFileExW(kept.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
            break;
        case L'C': ok = !exists(target) || RemoveDirectoryW(target.c_str()); break;
        }
        logPathLine(ok ? L"Restored " : L"Could not restore ", target);
        all = all && ok;
    }
    if (all) removeTree(backup, L"journal.txt");
    return all;
}

int settleUnfinishedUpdate(const wchar_t* installDir, const std::string& continuing) {
    std::wstring backup = backupDir(installDir);
    // A journal read through a link would be anybody's, and its steps would move files there.
    if (!refuseLinkedFolder(backup)) return 0;
    if (!isFolder(backup)) return 1;
    std::vector<Step> steps = readJournal(installDir);
    if (const Step* commit = findStep(steps, L'K')) {
        // Past the commit: the new release is complete on the disk, only its record may be missing.
        logit(L"Completing the update to ");
        logit(std::wstring(commit->text.begin(), commit->text.end()).c_str());
        logit(L", committed before the last run ended.\r\n");
        if (!recordRelease(commit->text)) {
            logiti(L"Unable to record the release (%d).\r\n", GetLastError());
            return 0;
        }
        dropBackup(installDir);
        return 1;
    }
    const Step* handover = findStep(steps, L'H');
    if (handover && !continuing.empty() && handover->text == continuing) return 1;
    if (!steps.empty()) logit(L"Putting back an update that did not finish.\r\n");
    return undoUnfinishedUpdate(installDir);
}

void dropBackup(const wchar_t* installDir) {
    // The journal goes last: until it has gone, its commit tells the next run to finish this drop.
    removeTree(backupDir(installDir), L"journal.txt");
}

int beginHandover(const wchar_t* installDir, const std::string& version) {
    if (!settleUnfinishedUpdate(installDir, {})) return 0;
    if (!createFolder(backupDir(installDir).c_str()) || !refuseLinkedFolder(backupDir(installDir))) return 0;
    Journal journal;
    return journal.open(installDir, false) && journal.write(L'H', version);
}

int replaceInstalledFile(const wchar_t* installDir, const std::string& path, HANDLE source, const std::string& digest) {
    std::wstring backup = backupDir(installDir), target = entryPath(installDir, path), kept = entryPath(backup, path);
    std::wstring staged = kept + L".new";
    Journal journal;
    if (!journal.open(installDir, true) || !makeParents(backup, path)) return 0;
    bool matched;
    // Written and flushed under another name first: the installed file is never written in place.
    if (!copyVerified(source, staged, digest, matched)) return 0;
    bool replace = exists(target);
    if (!journal.write(replace ? L'F' : L'N', path)) return 0;
    if (replace && !moveDurably(target, kept)) return 0;
    return moveDurably(staged, target);
}

std::vector<std::wstring> filesInUse(const Definition& def, const wchar_t* installDir) {
    std::vector<std::wstring> held;
    for (const DefEntry& e : def.entries) {
        std::wstring target = entryPath(installDir, e.path);
        bool replaced = e.tag == "+f" && !doesMD5Match(target.c_str(), e.digest.c_str());
        if ((replaced || e.tag == "-f") && exists(target) && inUse(target)) held.push_back(target);
    }
    return held;
}

int (*applyPointHook)(int point) = nullptr;

int performUpdate(const Definition& def, const wchar_t* installDir) {
    std::wstring backup = backupDir(installDir);
    // The install run's hand-over to this very release is continued; anything else is put back.
    bool continuing = false;
    if (isFolder(backup)) {
        std::vector<Step> steps = readJournal(installDir);
        const Step* handover = findStep(steps, L'H');
        continuing = handover && handover->text == def.version && !findStep(steps, L'K');
    }
    if (!continuing && !settleUnfinishedUpdate(installDir, {})) return 0;

    // Everything that can be checked is checked before the first file moves.
    struct Held {
        std::vector<HANDLE> h;
        ~Held() {
            for (HANDLE file : h)
                if (file) CloseHandle(file);
        }
    } held;
    held.h.assign(def.entries.size(), nullptr);
    std::vector<HANDLE>& sources = held.h;
    for (size_t i = 0; i < def.entries.size(); ++i) {
        const DefEntry& e = def.entries[i];
        if (!insideInstallation(installDir, e.path)) {
            logPathLine(L"Refused path outside the installation: ", std::wstring(e.path.begin(), e.path.end()));
            SetLastError(ERROR_BAD_PATHNAME);
            return 0;
        }
        std::wstring target = entryPath(installDir, e.path);
        if (e.tag == "+f") {
            if (doesMD5Match(target.c_str(), e.digest.c_str())) continue; // the installed copy is current
            std::wstring source = entryPath(tempStore, e.path);
            sources[i] = holdFile(source);
            if (!sources[i]) {
                // Checked when downloaded, gone since (a program of the user's, an anti-virus): taking
                // the installed copy for current would record a release the files are not.
                DWORD code = GetLastError();
                logPathLine(L"Downloaded file missing from the working folder: ", source);
                SetLastError(code);
                return 0;
            }
        }
        if ((e.tag == "+f" && sources[i]) || e.tag == "-f") {
            if (exists(target) && inUse(target)) {
                logPathLine(L"In use by a program that could not be stopped: ", target);
                SetLastError(ERROR_SHARING_VIOLATION);
                return 0;
            }
        }
    }

    if (!createFolder(backup.c_str())) {
        logiti(L"Unable to create the backup folder (%d).\r\n", GetLastError());
        return 0;
    }
    // Held as itself, without delete sharing, until the update is committed: it cannot be swapped
    // for a link while old files are moved into it.
    Handle heldBackup(openFolderAsItself(backup));
    if (heldBackup.h == INVALID_HANDLE_VALUE || !isPlainFolderHandle(heldBackup, backup)) {
        logRefusedPath(backup);
        return 0;
    }
    Journal journal;
    if (!journal.open(installDir, continuing)) {
        logiti(L"Unable to create the update journal (%d).\r\n", GetLastError());
        return 0;
    }
    auto fail = [&](const wchar_t* format) {
        logiti(format, GetLastError());
        journal.close();
        CloseHandle(heldBackup.h);
        heldBackup.h = nullptr;
        logit(L"Putting the previous files back.\r\n");
        undoUnfinishedUpdate(installDir);
        return 0;
    };
    // Each point between two durable actions, for the tests: 1 fails the action, 2 stops dead.
    int point = 0, hook = 0;
    auto at = [&] { return hook = applyPointHook ? applyPointHook(point++) : 0; };
    for (size_t i = 0; i < def.entries.size(); ++i) {
        const DefEntry& e = def.entries[i];
        std::wstring target = entryPath(installDir, e.path), kept = entryPath(backup, e.path);
        if (e.tag == "+f") {
            if (!sources[i]) continue;
            std::wstring source = entryPath(tempStore, e.path), staged = kept + L".new";
            logit(L"Copying ");
            logit(source.c_str());
            logit(L" to ");
            logit(target.c_str());
            logit(L"\r\n");
            if (at() == 2) return 0;
            if (hook == 1 || !makeParents(backup, e.path)) return fail(L"Copy failed (%d).\r\n");
            bool matched;
            if (!copyVerified(sources[i], staged, e.digest, matched))
                return fail(matched ? L"Copy failed (%d).\r\n" : L"Downloaded file changed before it was copied (%d).\r\n");
            CloseHandle(sources[i]);
            sources[i] = nullptr;
            bool replace = exists(target);
            if (at() == 2) return 0;
            if (!journal.write(replace ? L'F' : L'N', e.path)) return fail(L"Journal write failed (%d).\r\n");
            if (at() == 2) return 0;
            if (hook == 1 || (replace && !moveDurably(target, kept))) return fail(L"Copy failed (%d).\r\n");
            if (at() == 2) return 0;
            if (hook == 1 || !moveDurably(staged, target)) return fail(L"Copy failed (%d).\r\n");
            logit(L"Copy successful.\r\n");
        } else if (e.tag == "-f") {
            logPathLine(L"Deleting file ", target);
            if (!exists(target)) {
                logit(L"Deletion successful.\r\n");
                continue;
            }
            if (at() == 2) return 0;
            if (!journal.write(L'D', e.path)) return fail(L"Journal write failed (%d).\r\n");
            if (at() == 2) return 0;
            if (hook == 1 || !makeParents(backup, e.path) || !moveDurably(target, kept))
                return fail(L"Delete failed (%d).\r\n");
            logit(L"Deletion successful.\r\n");
        } else if (e.tag == "+d") {
            logPathLine(L"Creating ", target);
            if (!isFolder(target)) {
                if (at() == 2) return 0;
                if (!journal.write(L'C', e.path)) return fail(L"Journal write failed (%d).\r\n");
                if (at() == 2) return 0;
                if (hook == 1 || !createFolder(target.c_str())) return fail(L"Creation failed (%d).\r\n");
            }
            logit(L"Creation successful.\r\n");
        } else if (e.tag == "-d") {
            logPathLine(L"Removing directory ", target);
            if (!exists(target)) continue;
            if (at() == 2) return 0;
            if (!journal.write(L'R', e.path)) return fail(L"Journal write failed (%d).\r\n");
            if (at() == 2) return 0;
            if (hook == 1 || !makeParents(backup, e.path) ||
                !MoveFileExW(target.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH))
                return fail(L"Remove failed (%d).\r\n");
            logit(L"Remove successful.\r\n");
        }
    }
    // The commit point: from this line on the disk the update is complete and is never undone.
    if (at() == 2) return 0;
    if (hook == 1 || !journal.write(L'K', def.version)) return fail(L"Journal write failed (%d).\r\n");
    journal.close();
    logit(L"Update committed.\r\n");
    return 1;
}

void delTempStore() {
    if (!tempStore.empty()) removeTree(tempStore);
}
