// The updater's working area: a folder inside the installation, which only administrators can
// write, where the definition, the downloaded files, the new updater and the setup program wait.
// It is opened as itself and held for the whole run, so it can be neither a link nor swapped for one.
#include "updater.h"

#include "safetree.h"

std::wstring workArea;
static Handle workHandle;

std::wstring workPath(const wchar_t* name) { return workArea + L"\\" + name; }

// Where a folder must resolve to: its parent's place (the parent is followed; it is the
// installation or a folder already checked) and its own name.
static bool expectedPlace(const std::wstring& folder, Place& expected) {
    size_t slash = folder.find_last_of(L'\\');
    if (slash == std::wstring::npos) return false;
    Handle parent(CreateFileW(folder.substr(0, slash).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (parent.h == INVALID_HANDLE_VALUE) return false;
    expected = placeOf(parent);
    if (expected.name.empty()) return false;
    if (expected.name.back() != L'\\') expected.name += L'\\';
    expected.name += folder.substr(slash + 1);
    return true;
}

HANDLE openFolderAsItself(const std::wstring& folder) {
    return CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isPlainFolderHandle(HANDLE h, const std::wstring& folder) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    Place expected;
    return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && expectedPlace(folder, expected) &&
           isPlainObjectAt(h, expected);
}

void logRefusedPath(const std::wstring& path) {
    logit(L"Refused link or changed entry, left alone: ");
    logit(path.c_str());
    logit(L"\r\n");
}

// A folder of the updater's own that is a link (or was swapped for one) is never entered: at most
// the link itself goes. True when the folder is missing or a plain folder where it belongs.
bool refuseLinkedFolder(const std::wstring& folder) {
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    {
        Handle top(openFolderAsItself(folder));
        if (top.h != INVALID_HANDLE_VALUE && isPlainFolderHandle(top, folder)) return true;
    }
    logRefusedPath(folder);
    if (!RemoveDirectoryW(folder.c_str())) DeleteFileW(folder.c_str());
    return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}


bool openWorkArea(const wchar_t* installDir, const wchar_t* keep) {
    closeWorkArea();
    std::wstring root = std::wstring(installDir) + WORK_FOLDER;
    for (int attempt = 0; attempt < 2 && !workHandle.h; ++attempt) {
        if (!CreateDirectoryW(root.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            logiti(L"Unable to create the working folder (%d).\r\n", GetLastError());
            return false;
        }
        Handle opened(openFolderAsItself(root));
        if (opened.h == INVALID_HANDLE_VALUE) {
            logiti(L"Unable to open the working folder (%d).\r\n", GetLastError());
            return false;
        }
        if (isPlainFolderHandle(opened, root)) {
            workHandle.h = opened.h;
            opened.h = nullptr;
        } else {
            // A link where the working folder belongs: the link goes (never what it points to), once.
            CloseHandle(opened.h);
            opened.h = nullptr;
            refuseLinkedFolder(root);
        }
    }
    if (!workHandle.h) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    workArea = root;
    // Whatever an earlier run left here is not this run's; only what the caller keeps survives.
    clearWorkArea(keep);
    return true;
}

bool attachWorkArea(const wchar_t* installDir) {
    // The install run starts from the working area itself: held, checked, and left as it is.
    closeWorkArea();
    std::wstring root = std::wstring(installDir) + WORK_FOLDER;
    Handle opened(openFolderAsItself(root));
    if (opened.h == INVALID_HANDLE_VALUE || !isPlainFolderHandle(opened, root)) {
        logRefusedPath(root);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    workHandle.h = opened.h;
    opened.h = nullptr;
    workArea = root;
    return true;
}

bool createWorkFolder(const wchar_t* name) {
    std::wstring path = workPath(name);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    // Only this run writes here, and the area was emptied; a link now is someone else's doing.
    Handle opened(openFolderAsItself(path));
    if (opened.h == INVALID_HANDLE_VALUE || !isPlainFolderHandle(opened, path)) {
        logRefusedPath(path);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    return true;
}

void clearWorkArea(const wchar_t* keep) {
    if (!workHandle.h) return;
    std::vector<Found> listing;
    for (const Found& entry : listFolder(workArea))
        if (!keep || _wcsicmp(entry.name.c_str(), keep) != 0) listing.push_back(entry);
    std::vector<std::wstring> refused;
    emptyOpenedFolder(workArea, workHandle, listing, &refused);
    for (const std::wstring& path : refused) logRefusedPath(path);
}

void closeWorkArea() {
    if (workHandle.h && workHandle.h != INVALID_HANDLE_VALUE) CloseHandle(workHandle.h);
    workHandle.h = nullptr;
}
