// Reminders an administrator hands out to every user of a PC: a reminder file named by policy, which
// the notifier copies into a custom group of its own. The group is the administrator's: the manager
// shows it without letting it be changed, and the user's own imports and clean-ups leave it alone.
#pragma once

#include <windows.h>

#include <string>

// Per-user state of the copy: what was taken from which file, and why the last read failed.
#define MANAGED_STATE_KEY L"Software\\Ondrel\\Tolva\\ManagedReminders"
#define MANAGED_FILE L"File"               // REG_SZ, the full path last read
#define MANAGED_STAMP L"Stamp"             // REG_BINARY: last-write FILETIME, size (8 bytes), trust policy (4)
#define MANAGED_STAMP_FAILED L"StampFailed" // DWORD, 1: the stamped file was read and refused
#define MANAGED_GROUP L"Group"             // REG_SZ, the custom group key that holds the copy
#define MANAGED_COMMANDS L"CommandsTaken"  // DWORD, 0: the file's commands were left out
#define MANAGED_ERROR_CODE L"ErrorCode"    // DWORD, a Windows error code; 0 with ErrorLine for a bad line
#define MANAGED_ERROR_LINE L"ErrorLine"    // DWORD, the first line that is not a reminder
#define MANAGED_ERROR_FILE L"ErrorFile"    // REG_SZ, the path that could not be read
#define MANAGED_ERROR_TIME L"ErrorTime"    // REG_BINARY SYSTEMTIME, local time of the failed read

// On the group key: the path of the file it was made from. A user's group never carries it.
#define MANAGED_MARK L"ManagedFrom"
// On each reminder key of the group: the file's record as last taken (a line of the file), so a
// re-read compares the file with the file, not with a due date the user's answers moved on.
#define MANAGED_RECORD L"FileRecord"

// The key name the copy goes into first; another is taken when a user's group already has it.
#define MANAGED_GROUP_NAME L"Managed"

// False only when a policy sets the DWORD to 0 (AllowOwnReminders, AllowCommands).
bool policyAllows(const wchar_t* name);
// True when a policy names a managed reminder file and `group` (a custom group's key name) is the
// group made from it. Without the policy the group is the user's again, to keep or delete.
bool isManagedGroup(const wchar_t* group);
// Why the last read of the managed file failed, for the manager to say; false when it did not.
struct ManagedError {
    DWORD code = 0; // Windows error code; 0 for a line that is not a reminder
    DWORD line = 0;
    std::wstring file;
    SYSTEMTIME when{};
};
bool lastManagedError(ManagedError& error);
