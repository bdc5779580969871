// Link-safe removal: every entry is opened as itself (never as what a link points to), checked to be
// the object the listing found, and deleted through that very handle.
#include "safetree.h"

#include "common.h"

#include <algorithm>
#include <cwchar>

namespace {

// Deeper than this a tree is left alone: every level costs stack.
constexpr int MAX_DEPTH = 400;

std::wstring joinPath(const std::wstring& folder, const wchar_t* name) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path + name;
}

// The name the system resolved for an open handle, below its volume's root; empty when it can't
// say. Unlike the full final path this has no MAX_PATH limit under Wine.
std::wstring nameOf(HANDLE h) {
    alignas(FILE_NAME_INFO) BYTE small[4096];
    std::vector<BYTE> large;
    BYTE* buffer = small;
    DWORD size = sizeof small;
    if (!GetFileInformationByHandleEx(h, FileNameInfo, buffer, size)) {
        if (GetLastError() != ERROR_MORE_DATA) return {};
        large.resize(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
        buffer = large.data();
        size = static_cast<DWORD>(large.size());
        if (!GetFileInformationByHandleEx(h, FileNameInfo, buffer, size)) return {};
    }
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
    DWORD length = std::min<DWORD>(info->FileNameLength / sizeof(wchar_t), (size - sizeof(DWORD)) / sizeof(wchar_t));
    return std::wstring(info->FileName, length);
}

DWORD volumeOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h, &info) ? info.dwVolumeSerialNumber : 0;
}

bool deleteThroughHandle(HANDLE h) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
}

void refuse(std::vector<std::wstring>* refused, const std::wstring& path) {
    if (refused) refused->push_back(path);
}

void removeFile(const std::wstring& path, const Place& expected, std::vector<std::wstring>* refused,
                ULONGLONG* freed) {
    // Opened as itself, not as what a link points to, and deleted through this very handle.
    Handle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.h == INVALID_HANDLE_VALUE) return; // in use, or gone meanwhile
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return;
    // A marked link, opened as itself, goes without what it points to.
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        refuse(refused, path);
        if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) deleteThroughHandle(file);
        return;
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(refused, path); // swapped for a folder since listed
    if (!isPlainObjectAt(file, expected)) return refuse(refused, path);
    // Read before the delete, through the handle that deletes: the size of what goes, no other file's.
    LARGE_INTEGER size{};
    bool sized = GetFileSizeEx(file, &size) && size.QuadPart > 0;
    if (deleteThroughHandle(file) && sized && freed) *freed += static_cast<ULONGLONG>(size.QuadPart);
}

void emptyFolderBelow(const std::wstring& path, HANDLE folder, const std::vector<Found>& listing, int depth,
                      std::vector<std::wstring>* refused, ULONGLONG* freed);

// A folder found in the listing: entered only as itself, held open without delete sharing while
// the removal works below it, so it can be neither renamed nor swapped for a link meanwhile.
void removeFolder(const std::wstring& path, const Place& expected, int depth, std::vector<std::wstring>* refused,
                  ULONGLONG* freed) {
    if (depth >= MAX_DEPTH) return;
    {
        Handle folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (folder.h == INVALID_HANDLE_VALUE) return;
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) ||
            !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !isPlainObjectAt(folder, expected))
            return refuse(refused, path);
        emptyFolderBelow(path, folder, listFolder(path), depth + 1, refused, freed);
    }
    RemoveDirectoryW(path.c_str());
}

void emptyFolderBelow(const std::wstring& path, HANDLE folder, const std::vector<Found>& listing, int depth,
                      std::vector<std::wstring>* refused, ULONGLONG* freed) {
    Place here = placeOf(folder);
    if (here.name.empty()) return;
    if (here.name.back() != L'\\') here.name += L'\\';
    for (const Found& entry : listing) {
        // Unreadable attributes say nothing about what the entry is: leave it.
        if (entry.attributes == INVALID_FILE_ATTRIBUTES) continue;
        std::wstring child = path + L"\\" + entry.name;
        Place expected{here.name + entry.name, here.volume};
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A junction or link may lead anywhere on the disk: at most the link itself goes.
            refuse(refused, child);
            if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(child.c_str());
            else removeFile(child, expected, nullptr, nullptr); // a link frees nothing worth counting
        } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            removeFolder(child, expected, depth, refused, freed);
        } else {
            removeFile(child, expected, refused, freed);
        }
    }
}

} // namespace

std::vector<Found> listFolder(const std::wstring& folder) {
    std::vector<Found> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        found.push_back({data.cFileName, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

Place placeOf(HANDLE h) { return {nameOf(h), volumeOf(h)}; }

bool isPlainObjectAt(HANDLE h, const Place& expected) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    std::wstring resolved = nameOf(h);
    return !resolved.empty() && volumeOf(h) == expected.volume &&
           CompareStringOrdinal(resolved.c_str(), -1, expected.name.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void emptyOpenedFolder(const std::wstring& path, HANDLE folder, const std::vector<Found>& listing,
                       std::vector<std::wstring>* refused, ULONGLONG* freed) {
    emptyFolderBelow(path, folder, listing, 0, refused, freed);
}
