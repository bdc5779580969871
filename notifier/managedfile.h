// The managed reminder file: the notifier copies the file an administrator names by policy into a
// custom group of its own, at start and hourly, only when the file changed. The decisions are pure
// functions here so they can be fed any file and any access list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "managed.h"
#include "reminderfile.h"

// What the group holds of one reminder: its key name and the file's record it was last made from
// (a line of the file; empty when the key carries none).
struct ManagedStored {
    std::wstring name;
    std::wstring taken;
};

enum class ManagedAction {
    Add,        // new in the file
    Keep,       // the file says what it said before
    Update,     // texts, command or active changed; the user's schedule (due, postponement) stays
    Reschedule, // the frequency or the first due date changed: the file's schedule starts afresh
    Remove,     // gone from the file
};
struct ManagedStep {
    ManagedAction action;
    size_t record = 0; // index into the file's records (not for Remove)
    std::wstring name; // the key name
};
// What a re-read does with the group. Only the file's reminders of the user's own kind are taken;
// the first of two records with one name wins.
std::vector<ManagedStep> planManaged(const std::vector<FileRecord>& file, const std::vector<ManagedStored>& stored);

// The file, then each folder above it up to the drive's or the share's root; empty for a path that
// is not absolute. Takes "\\?\" and "\\?\UNC\" forms as well.
std::vector<std::wstring> pathChain(const std::wstring& fullPath);
// True when only administrators (and the system) can change what `sd` guards: its owner is one of
// them, and no one else is granted a right that replaces the content. For the file that is writing,
// appending, deleting and changing its access list or owner; for a folder above it, deleting it (a
// rename puts another in its place), deleting what is inside it, and changing its access list or
// owner (creating new folders, which Windows grants every user at a drive's root, replaces nothing).
// Deny entries are not counted on: they only ever make this answer too careful.
bool onlyAdminsCanChange(PSECURITY_DESCRIPTOR sd, bool folder);
// The owner and access list of a path (GetNamedSecurityInfo; a UNC path's are the server's),
// freed with LocalFree by the caller; a Windows error code. The tests put a stand-in here.
extern DWORD (*managedSecurityOf)(const std::wstring& path, PSECURITY_DESCRIPTOR* sd);
// The file and every folder above it pass onlyAdminsCanChange.
bool onlyAdminsCanWrite(const std::wstring& fullPath);

enum class ManagedResult { NoPolicy, Unchanged, Imported, Failed };
// The hourly and start-up re-read: a look at the file's time and size first, parsing only when they
// or the path changed. A file that cannot be read, or holds a line that is not a reminder, leaves the
// group as it was and records why (lastManagedError).
ManagedResult refreshManagedReminders();
