// The updater's working area: a folder inside the installation, which only administrators can
// write, where the definition, the downloaded files, the new updater and the setup program wait.
// It is opened as itself and held for the whole run, so it can be neither a link nor swapped for one.
#include "updater.h"

#include "safetree.h"

std::wstring workArea;
static Handle workHandle;

std::wstring workPath(const wchar_t* name) { return workArea + L"\\" + name; }

static void logRefused(const std::vector<std::wstring>& refused) {
    for (const std::wstring& path : refused) {
        logit(L"Refused link or changed entry, left alone: ");
        logit(path.c_str());
        logit(L"\r\n");
    }
}

static HANDLE openAsItself(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Where the working area must resolve to. The installation folder is the administrator's choice and
// is followed; nothing below it is.
static bool workPlace(const wchar_t* installDir, Place& expected) {
    Handle install(CreateFileW(installDir, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (install.h == INVALID_HANDLE_VALUE) {
        logiti(L"Unable to open the installation folder (%d).\r\n", GetLastError());
        return false;
    }
    expected = placeOf(install);
    if (expected.name.empty()) return false;
    if (expected.name.back() != L'\\') expected.name += L'\\';
    expected.name += WORK_FOLDER + 1;
    return true;
}

bool openWorkArea(const wchar_t* installDir, const wchar_t* keep) {
    closeWorkArea();
    std::wstring root = std::wstring(installDir) + WORK_FOLDER;
    Place expected;
    if (!workPlace(installDir, expected)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!CreateDirectoryW(root.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            logiti(L"Unable to create the working folder (%d).\r\n", GetLastError());
            return false;
        }
        Handle opened(openAsItself(root));
        if (opened.h == INVALID_HANDLE_VALUE) {
            logiti(L"Unable to open the working folder (%d).\r\n", GetLastError());
            return false;
        }
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isPlainObjectAt(opened, expected)) {
            workHandle.h = opened.h;
            opened.h = nullptr;
            break;
        }
        // A link where the working folder belongs: the link goes (never what it points to), once.
        logit(L"Refused the working folder: it is a link or not a folder: ");
        logit(root.c_str());
        logit(L"\r\n");
        CloseHandle(opened.h);
        opened.h = nullptr;
        if (!RemoveDirectoryW(root.c_str())) DeleteFileW(root.c_str());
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
    Place expected;
    if (!workPlace(installDir, expected)) return false;
    Handle opened(openAsItself(root));
    if (opened.h == INVALID_HANDLE_VALUE || !isPlainObjectAt(opened, expected)) {
        logit(L"Refused the working folder: it is a link or not a folder.\r\n");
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
    Handle opened(openAsItself(path));
    Place expected = placeOf(workHandle);
    if (expected.name.empty()) return false;
    expected.name += L"\\";
    expected.name += name;
    if (opened.h == INVALID_HANDLE_VALUE || !isPlainObjectAt(opened, expected)) {
        logRefused({path});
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
    logRefused(refused);
}

void closeWorkArea() {
    if (workHandle.h && workHandle.h != INVALID_HANDLE_VALUE) CloseHandle(workHandle.h);
    workHandle.h = nullptr;
}
