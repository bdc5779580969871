// Removing what a folder holds without ever following a link. Both the notifier's temporary-file
// clean-up (running as the user, in folders anyone may have prepared) and the updater (running as
// administrator) delete through these, so a junction or symbolic link planted in a folder can at
// most lose itself, never send a delete somewhere else.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One entry of a folder listing, with the attributes the listing gave. Removal acts on these,
// never on a second look-up by name that could see something else by then.
struct Found {
    std::wstring name;
    DWORD attributes;
};
std::vector<Found> listFolder(const std::wstring& folder);

// Where an open object must resolve to: its name below the volume's root, and the volume.
struct Place {
    std::wstring name;
    DWORD volume;
};
// The place of an open handle; an empty name when the system cannot say.
Place placeOf(HANDLE h);
// True when the handle is the very object expected at `expected` and no link of any kind: the
// reparse tag catches links where the file system marks them; the resolved name catches a link the
// file system shows as a plain entry (host links under Wine) and an entry swapped since.
bool isPlainObjectAt(HANDLE h, const Place& expected);

// Removes from the folder open as `folder` (reached as `path`) what `listing` found in it: files and
// plain folders go, a link goes at most itself, whatever was swapped in since the listing stays.
// Each entry left alone because it was a link, or was not what the listing found, is added to
// `refused` when given. The sizes of the files deleted are added to `freed` when given.
void emptyOpenedFolder(const std::wstring& path, HANDLE folder, const std::vector<Found>& listing,
                       std::vector<std::wstring>* refused = nullptr, ULONGLONG* freed = nullptr);
