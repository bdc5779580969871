/*
 * Mirrors a reminder file named by policy into a marked group of the user's custom reminders.
 * refreshManagedReminders runs refreshBody. refreshBody first compares a stamp of the file (write
 * time, size, trust policy) with the one kept in a state key and stops when nothing changed.
 * Otherwise it opens the file so no one can write it meanwhile and reads its records. It drops
 * their commands unless policy allows them or only administrators can change the file and its
 * folders. It then applies the steps planManaged derives from the file and the group's keys.
 * Errors go to the state key, and a stamp is written only after full success or a refused file.
 */
#include "managedfile.h"

#include "policy.h"
#include "reminders.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cwctype>
#include <map>
#include <set>

namespace {

// Registry key names match regardless of case, so names are compared in this lowercased form.
std::wstring folded(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

// Milliseconds and weekday are ignored, so two due times that differ only in wMilliseconds leave
// the schedule alone.
bool sameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

} // namespace

// ---- The plan -----------------------------------------------------------------------------------

std::vector<ManagedStep> planManaged(const std::vector<FileRecord>& file, const std::vector<ManagedStored>& stored) {
    // Stored keys by folded name; if two stored names fold alike, emplace keeps the first.
    std::map<std::wstring, const ManagedStored*> byName;
    for (const ManagedStored& s : stored) byName.emplace(folded(s.name), &s);
    std::vector<ManagedStep> steps;
    // Folded names already planned: a later file record "BACKUP" after "Backup" is skipped, so the
    // first record of a name wins and the key is not also removed below.
    std::set<std::wstring> wanted;
    for (size_t i = 0; i < file.size(); ++i) {
        const FileRecord& r = file[i];
        // A built-in record is the user's own built-in reminder, which the user already has.
        if (!r.custom) continue;
        std::wstring key = folded(r.name);
        if (!wanted.insert(key).second) continue;
        auto found = byName.find(key);
        if (found == byName.end()) {
            // A new key takes the file record's own spelling; step.record is the record's index in
            // file.
            steps.push_back({ManagedAction::Add, i, r.name});
            continue;
        }
        FileRecord before;
        // Without the record it came from, the stored schedule can't be told to be the file's.
        if (found->second->taken.empty() || !parseRecord(found->second->taken, before)) {
            // Taken is empty when the key could not be opened or holds no record, so the reminder
            // is rewritten wholly from the file.
            steps.push_back({ManagedAction::Reschedule, i, found->second->name});
            continue;
        }
        // A schedule change wins over text changes because Reschedule rewrites everything through
        // storeNew, while Update keeps the stored schedule.
        ManagedAction action = ManagedAction::Keep;
        if (before.frequency != r.frequency || !sameSecond(before.due, r.due)) action = ManagedAction::Reschedule;
        else if (before.name != r.name || before.text != r.text || before.yesText != r.yesText || before.cmd != r.cmd ||
                 before.active != r.active)
            action = ManagedAction::Update;
        // The stored key name is used, so a record differing only in the case of its name updates
        // the existing key rather than making another.
        steps.push_back({action, i, found->second->name});
    }
    // Removals come after all other steps; their record index is never read.
    for (const ManagedStored& s : stored)
        if (!wanted.count(folded(s.name))) steps.push_back({ManagedAction::Remove, 0, s.name});
    return steps;
}

// ---- Who can change the file --------------------------------------------------------------------

std::vector<std::wstring> pathChain(const std::wstring& fullPath) {
    // Gives the path and every folder above it up to the root, e.g. "C:\Data\list.txt" gives
    // "C:\Data\list.txt", "C:\Data" and "C:\". It returns empty for relative, rootless or dotted
    // paths.
    std::wstring path = fullPath;
    // "\\?\UNC\srv\share\x" drops its eight-character prefix and becomes "\\srv\share\x";
    // "\\?\C:\x" becomes "C:\x".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    size_t rootEnd; // the root's length, its final backslash included
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') {
        rootEnd = 3;
    } else if (path.rfind(L"\\\\", 0) == 0) {
        size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos || server == 2) return {};
        size_t share = path.find(L'\\', server + 1);
        if (share == std::wstring::npos || share == server + 1) return {};
        rootEnd = share + 1;
    } else {
        return {};
    }
    while (path.size() > rootEnd && path.back() == L'\\') path.pop_back();
    // A path that is only a root, such as "C:\" or "C:\\\", names no file and yields an empty
    // chain.
    if (path.size() <= rootEnd) return {};
    // "." and ".." would let the chain miss the folders that really hold the file.
    for (size_t start = rootEnd; start < path.size();) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring part = path.substr(start, end - start);
        // An empty part comes from a doubled backslash, like "C:\a\\b", and is refused too.
        if (part.empty() || part == L"." || part == L"..") return {};
        start = end + 1;
    }
    std::vector<std::wstring> chain{path};
    // Walks back one backslash at a time: for "C:\Data\list.txt" the first slash is at 7, giving
    // "C:\Data"; the next is at 2, within the root, so "C:\" closes the chain.
    for (size_t end = path.size();;) {
        size_t slash = path.find_last_of(L'\\', end - 1);
        if (slash + 1 <= rootEnd) {
            chain.push_back(path.substr(0, rootEnd));
            return chain;
        }
        chain.push_back(path.substr(0, slash));
        end = slash;
    }
}

namespace {

// The text SID is converted on every call and freed with LocalFree; a conversion failure counts as
// no match.
bool sidIs(PSID sid, const wchar_t* text) {
    PSID known = nullptr;
    if (!ConvertStringSidToSidW(text, &known)) return false;
    bool same = EqualSid(sid, known);
    LocalFree(known);
    return same;
}

// Administrators, the system, the installer service, and a domain's or forest's administrators.
bool isAdminSid(PSID sid) {
    if (!sid || !IsValidSid(sid)) return false;
    if (sidIs(sid, L"S-1-5-32-544") || sidIs(sid, L"S-1-5-18") ||
        sidIs(sid, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"))
        return true;
    // Domain groups: NT authority, first sub-authority SECURITY_NT_NON_UNIQUE, at least five
    // sub-authorities, and the last one the domain or enterprise administrators' RID.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID_IDENTIFIER_AUTHORITY authority = GetSidIdentifierAuthority(sid);
    UCHAR count = *GetSidSubAuthorityCount(sid);
    if (memcmp(authority, &nt, sizeof nt) != 0 || count < 5) return false;
    if (*GetSidSubAuthority(sid, 0) != SECURITY_NT_NON_UNIQUE) return false;
    DWORD rid = *GetSidSubAuthority(sid, count - 1);
    return rid == DOMAIN_GROUP_RID_ADMINS || rid == DOMAIN_GROUP_RID_ENTERPRISE_ADMINS;
}

} // namespace

// True only when the owner is trusted and every allowing entry that applies here and grants a
// replacing right names a trusted SID. Deny entries are passed over, since they only take rights
// away. A missing or null access list gives false.
bool onlyAdminsCanChange(PSECURITY_DESCRIPTOR sd, bool folder) {
    if (!sd || !IsValidSecurityDescriptor(sd)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // The owner may always rewrite the access list, so the owner must be one of the trusted.
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !isAdminSid(owner)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return false;
    if (!present || !dacl) return false; // no access list: everyone may do anything
    // For a folder, FILE_DELETE_CHILD or DELETE lets someone remove the file or folder below and
    // put another in its place. For the file itself, writing or appending changes its contents.
    const ACCESS_MASK replaces = folder
        ? (FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL)
        : (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL);
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return false;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) return false;
        auto* header = static_cast<ACE_HEADER*>(raw);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue; // it guards what is made inside, not this
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE: {
            auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
            if ((ace->Mask & replaces) && !isAdminSid(reinterpret_cast<PSID>(&ace->SidStart))) return false;
            break;
        }
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            break;
        default:
            // An allowing entry of a kind not read here (object, conditional) might grant anything.
            return false;
        }
    }
    return true;
}

// Owner and access list of a file or folder; the descriptor is allocated by the system and the
// caller frees it with LocalFree.
static DWORD namedSecurity(const std::wstring& path, PSECURITY_DESCRIPTOR* sd) {
    return GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr, sd);
}
// onlyAdminsCanWrite looks up security only through this pointer, so the lookup can be replaced.
DWORD (*managedSecurityOf)(const std::wstring& path, PSECURITY_DESCRIPTOR* sd) = namedSecurity;

bool onlyAdminsCanWrite(const std::wstring& fullPath) {
    std::vector<std::wstring> chain = pathChain(fullPath);
    if (chain.empty()) return false;
    // Index 0 is the file itself; each later entry is a folder and is checked with the folder
    // rights. Any failed lookup or untrusted entry ends in false.
    for (size_t i = 0; i < chain.size(); ++i) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (managedSecurityOf(chain[i], &sd) != ERROR_SUCCESS) return false;
        bool trusted = onlyAdminsCanChange(sd, i > 0);
        LocalFree(sd);
        if (!trusted) return false;
    }
    return true;
}

// ---- The re-read --------------------------------------------------------------------------------

namespace {

// A managed file is a list an administrator keeps, not a library: a file past this is not one.
constexpr LONGLONG MOST_BYTES = 8LL << 20;

// Decides whether the file must be re-read: a change to its write time, size or command policy
// forces a new import.
struct Stamp {
    FILETIME written{};
    ULONGLONG size = 0;
    DWORD trustPolicy = 0;
};

bool sameStamp(const Stamp& a, const Stamp& b) {
    return a.written.dwLowDateTime == b.written.dwLowDateTime && a.written.dwHighDateTime == b.written.dwHighDateTime &&
           a.size == b.size && a.trustPolicy == b.trustPolicy;
}

// 0 when the policy is unset, 2 when set to zero, 3 when set to nonzero. Setting or changing the
// policy therefore changes the stamp.
DWORD trustPolicy() {
    DWORD value = 0;
    return getPolicyDword(POLICY_TRUST_MANAGED_COMMANDS, &value) == POLICY_NONE ? 0 : (value ? 1 : 0) + 2;
}

// A value of another size, such as a four-byte value written as a QWORD, counts as unreadable.
bool readDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           size == sizeof value;
}

void setDword(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void setText(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring readText(HKEY key, const wchar_t* name) {
    HeapText text(getRegSZValue(key, name));
    return text.get() ? std::wstring(text) : std::wstring();
}

// Packed as 20 bytes: 8 of write time, 8 of size, 4 of policy. readStamp expects exactly this
// layout and size.
void writeStamp(HKEY key, const Stamp& stamp) {
    BYTE bytes[20];
    memcpy(bytes, &stamp.written, 8);
    memcpy(bytes + 8, &stamp.size, 8);
    memcpy(bytes + 16, &stamp.trustPolicy, 4);
    RegSetValueExW(key, MANAGED_STAMP, 0, REG_BINARY, bytes, sizeof bytes);
}

bool readStamp(HKEY key, Stamp& stamp) {
    BYTE bytes[20];
    DWORD size = sizeof bytes;
    if (RegQueryValueExW(key, MANAGED_STAMP, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS || size != sizeof bytes)
        return false;
    memcpy(&stamp.written, bytes, 8);
    memcpy(&stamp.size, bytes + 8, 8);
    memcpy(&stamp.trustPolicy, bytes + 16, 4);
    return true;
}

void clearError(HKEY state) {
    for (const wchar_t* name : {MANAGED_ERROR_CODE, MANAGED_ERROR_LINE, MANAGED_ERROR_FILE, MANAGED_ERROR_TIME})
        RegDeleteValueW(state, name);
}

// Does nothing without a state key. A zero code with a line number marks a refused record rather
// than a system error.
void recordError(HKEY state, const std::wstring& file, DWORD code, DWORD line) {
    if (!state) return;
    setDword(state, MANAGED_ERROR_CODE, code);
    setDword(state, MANAGED_ERROR_LINE, line);
    setText(state, MANAGED_ERROR_FILE, file);
    SYSTEMTIME now;
    GetLocalTime(&now);
    RegSetValueExW(state, MANAGED_ERROR_TIME, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&now), sizeof now);
}

std::wstring customGroupPath(const std::wstring& group) {
    return std::wstring(REMINDERS_KEY L"\\" CUSTOM_CLASS L"\\") + group;
}

// Only a group holding the mark value counts as managed, whatever the value's type or content.
bool carriesMark(const std::wstring& group) {
    RegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, customGroupPath(group).c_str(), 0, KEY_QUERY_VALUE, key.out()) ==
               ERROR_SUCCESS &&
           RegQueryValueExW(key, MANAGED_MARK, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool groupExists(const std::wstring& group) {
    RegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, customGroupPath(group).c_str(), 0, KEY_QUERY_VALUE, key.out()) ==
           ERROR_SUCCESS;
}

// The group the copy lives in: the one it was made in, else the first free name, never a user's.
std::wstring chooseGroup(const std::wstring& previous) {
    if (!previous.empty() && carriesMark(previous)) return previous;
    // Tries the base name, then "name 2" through "name 99". It takes the first that is already
    // marked or does not exist, so a user's own group is passed over. It returns empty when users
    // hold all 99.
    for (int n = 1; n < 100; ++n) {
        std::wstring name = n == 1 ? std::wstring(MANAGED_GROUP_NAME) : MANAGED_GROUP_NAME L" " + std::to_wstring(n);
        if (carriesMark(name) || !groupExists(name)) return name;
    }
    return {};
}

// Every reminder key of the group, readable or not, with the record it was made from.
std::vector<ManagedStored> storedOf(HKEY group) {
    std::vector<ManagedStored> stored;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        // Enumeration stops at the first index that does not return success.
        if (RegEnumKeyExW(group, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ManagedStored s{name, {}};
        RegKey rem;
        // Taken stays empty when the key can't be opened or has no record value; planManaged then
        // reschedules it.
        if (RegOpenKeyExW(group, name, 0, KEY_QUERY_VALUE, rem.out()) == ERROR_SUCCESS)
            s.taken = readText(rem, MANAGED_RECORD);
        stored.push_back(std::move(s));
    }
    return stored;
}

bool writeTaken(HKEY group, const std::wstring& name, const FileRecord& record) {
    RegKey rem;
    if (RegOpenKeyExW(group, name.c_str(), 0, KEY_SET_VALUE, rem.out()) != ERROR_SUCCESS) return false;
    std::wstring line = formatRecord(record);
    // Relies on formatRecord ending each line with CR LF; the stored line is what planManaged
    // parses back next time.
    line.resize(line.size() - 2); // without its CR LF
    return RegSetValueExW(rem, MANAGED_RECORD, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                          static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Name and text are copied because createReminder takes writable buffers. Add and Reschedule both
// come here, so the schedule is the file's.
bool storeNew(const FileRecord& r, const std::wstring& key, const std::wstring& group) {
    std::wstring name = key, text = r.text;
    Reminder* rem = createReminder(name.data(), TRUE, text.data(), static_cast<DWORD>(r.frequency), &r.due, r.active,
                                   nullptr, r.yesText.c_str(), r.cmd.c_str(), group.c_str());
    bool ok = rem && saveReminder(rem);
    freeReminder(rem);
    return ok;
}

// The file's texts, command and active flag into the record as stored; its schedule stays.
bool storeUpdate(const FileRecord& r, const std::wstring& key, const std::wstring& group) {
    // Keeps the first reminder whose name matches case-insensitively and frees all others before
    // the list. A missing reminder is stored afresh.
    ReminderList* list = getReminders(TRUE, group.c_str());
    Reminder* found = nullptr;
    for (ReminderList* node = list; node; node = node->next) {
        if (!found && _wcsicmp(node->reminder->name, key.c_str()) == 0) found = node->reminder;
        else freeReminder(node->reminder);
    }
    freeReminderList(list);
    if (!found) return storeNew(r, key, group);
    bool ok = false;
    // After the swaps the old strings sit in the locals and are freed below, and the new ones go
    // with the reminder. If any copy failed, nothing changes and ok stays false.
    wchar_t *text = wcsdupHeap(r.text.c_str()), *yes = wcsdupHeap(r.yesText.c_str()), *cmd = wcsdupHeap(r.cmd.c_str());
    if (text && yes && cmd) {
        std::swap(found->reminderText, text);
        std::swap(found->yesText, yes);
        std::swap(found->cmd, cmd);
        found->active = r.active;
        found->cmdLost = FALSE;
        ok = saveReminder(found);
    }
    free(text);
    free(yes);
    free(cmd);
    freeReminder(found);
    return ok;
}

// Opened without letting anyone write meanwhile: an administrator's copy still under way is
// a sharing violation, tried again at the next check, never half a list.
FILE* openShared(const std::wstring& path, Stamp& stamp, DWORD& code) {
    // Read sharing only: opening fails while someone holds the file for writing, and no writer can
    // open it while it is held here.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        code = GetLastError();
        CloseHandle(h);
        return nullptr;
    }
    // The stamp comes from the open handle, so it describes exactly the contents read, not the
    // earlier attribute look.
    stamp.written = info.ftLastWriteTime;
    stamp.size = (ULONGLONG(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (stamp.size > ULONGLONG(MOST_BYTES)) {
        code = ERROR_FILE_TOO_LARGE;
        CloseHandle(h);
        return nullptr;
    }
    // Once _open_osfhandle succeeds the descriptor owns the handle, so later failures close the
    // descriptor, not the handle.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        code = ERROR_NOT_ENOUGH_MEMORY;
        CloseHandle(h);
        return nullptr;
    }
    FILE* file = _wfdopen(fd, L"rb");
    if (!file) {
        code = ERROR_NOT_ENOUGH_MEMORY;
        _close(fd);
    }
    return file;
}

// Reads up to 4096 bytes of the file's Zone.Identifier stream. Without the stream the file counts
// as local. An unreadable zone, or zone 3 and above (Internet, Restricted sites), counts as from
// the internet.
bool markedFromInternet(const std::wstring& path) {
    File stream(_wfopen((path + L":Zone.Identifier").c_str(), L"rb"));
    if (!stream) return false;
    std::string text(4096, '\0');
    text.resize(fread(text.data(), 1, text.size(), stream));
    int zone = zoneOfIdentifier(text);
    return zone < 0 || zone >= 3;
}

ManagedResult refreshBody() {
    HeapText policy(getPolicyString(POLICY_MANAGED_FILE));
    if (!policy.get()) return ManagedResult::NoPolicy;
    wchar_t full[MAX_PATH * 4];
    // The full path is used when it fits; otherwise the policy text as given.
    DWORD n = GetFullPathNameW(policy, MAX_PATH * 4, full, nullptr);
    std::wstring path = n && n < MAX_PATH * 4 ? std::wstring(full) : std::wstring(policy);

    RegKey state;
    // The state key may fail to open; later writes check it, and recordError ignores a null key.
    RegCreateKeyExW(HKEY_CURRENT_USER, MANAGED_STATE_KEY, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                    state.out(), nullptr);
    // A relative path would be read from wherever the notifier was started, and dots could lead
    // past the folders whose access lists decide about the file's commands.
    if (pathChain(policy.get()).empty()) {
        recordError(state, policy.get(), ERROR_BAD_PATHNAME, 0);
        return ManagedResult::Failed;
    }
    // The cheap look: the file's time and size, and the policy that decides about its commands.
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
        recordError(state, path, GetLastError(), 0);
        return ManagedResult::Failed;
    }
    if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        recordError(state, path, ERROR_DIRECTORY, 0);
        return ManagedResult::Failed;
    }
    Stamp now;
    now.written = attributes.ftLastWriteTime;
    now.size = (ULONGLONG(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    now.trustPolicy = trustPolicy();
    Stamp before;
    std::wstring previousGroup = state ? readText(state, MANAGED_GROUP) : std::wstring();
    // Unchanged needs the same stamp, the same path ignoring case, and a group still carrying its
    // mark. A deleted or unmarked group forces a full import.
    if (state && readStamp(state, before) && sameStamp(before, now) &&
        _wcsicmp(readText(state, MANAGED_FILE).c_str(), path.c_str()) == 0 && carriesMark(previousGroup)) {
        DWORD failed = 0;
        // The same file read well before: whatever failed since (a share away for a while) is over.
        if (!readDword(state, MANAGED_STAMP_FAILED, failed) || !failed) clearError(state);
        return ManagedResult::Unchanged;
    }

    DWORD code = 0;
    Stamp opened;
    opened.trustPolicy = now.trustPolicy;
    FileContents contents;
    {
        // The file is closed at the end of this block, before any registry writes, so writers are
        // held off only while reading.
        File file(openShared(path, opened, code));
        if (!file) {
            recordError(state, path, code, 0);
            return ManagedResult::Failed;
        }
        contents = readRecords(file);
    }
    if (contents.refused) {
        // Read and refused: not read again until it changes.
        recordError(state, path, 0, static_cast<DWORD>(contents.firstRefusedLine));
        if (state) {
            writeStamp(state, opened);
            setText(state, MANAGED_FILE, path);
            setDword(state, MANAGED_STAMP_FAILED, 1);
        }
        return ManagedResult::Failed;
    }

    // Policy value 3 keeps commands outright. Any other value falls back to the zone and access
    // checks, and a failing check clears every command.
    bool commands = trustPolicy() == 3 || (!markedFromInternet(path) && onlyAdminsCanWrite(path));
    if (!commands)
        for (FileRecord& r : contents.records) r.cmd.clear();

    std::wstring group = chooseGroup(previousGroup);
    if (group.empty() || !createGroup(TRUE, group.c_str())) {
        // No group name at all means users own every candidate name, reported as
        // ERROR_ALREADY_EXISTS.
        recordError(state, path, group.empty() ? ERROR_ALREADY_EXISTS : GetLastError(), 0);
        return ManagedResult::Failed;
    }
    RegKey groupKey;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, customGroupPath(group).c_str(), 0,
                               KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS, groupKey.out());
    if (rc != ERROR_SUCCESS) {
        recordError(state, path, rc, 0);
        return ManagedResult::Failed;
    }
    // The mark holds the file path and is written before the steps, so a partly applied group
    // still counts as managed next time.
    setText(groupKey, MANAGED_MARK, path);
    if (state) setText(state, MANAGED_GROUP, group);

    bool ok = true;
    DWORD firstFailure = 0;
    // Keeps the first failure's code. Zero becomes ERR_WRITE_VALUE so the error is not read as a
    // refused line.
    auto failed = [&](DWORD why) {
        if (ok) firstFailure = why ? why : ERR_WRITE_VALUE;
        ok = false;
    };
    for (const ManagedStep& step : planManaged(contents.records, storedOf(groupKey))) {
        // Remove steps carry no record, so no record is looked up for them.
        const FileRecord* r = step.action == ManagedAction::Remove ? nullptr : &contents.records[step.record];
        switch (step.action) {
        case ManagedAction::Keep: break;
        case ManagedAction::Add:
        case ManagedAction::Reschedule:
            if (!storeNew(*r, step.name, group) || !writeTaken(groupKey, step.name, *r)) failed(GetLastError());
            break;
        case ManagedAction::Update:
            if (!storeUpdate(*r, step.name, group) || !writeTaken(groupKey, step.name, *r)) failed(GetLastError());
            break;
        case ManagedAction::Remove:
            if (LSTATUS gone = RegDeleteKeyW(groupKey, step.name.c_str()); gone != ERROR_SUCCESS) failed(gone);
            break;
        }
    }
    // Without a state key nothing is stamped, and every check imports again.
    if (!state) return ok ? ManagedResult::Imported : ManagedResult::Failed;
    if (!ok) {
        // Not stamped: the next check does the rest.
        recordError(state, path, firstFailure, 0);
        return ManagedResult::Failed;
    }
    writeStamp(state, opened);
    setText(state, MANAGED_FILE, path);
    setDword(state, MANAGED_STAMP_FAILED, 0);
    // Records whether the imported reminders kept their commands.
    setDword(state, MANAGED_COMMANDS, commands ? 1 : 0);
    clearError(state);
    return ManagedResult::Imported;
}

} // namespace

// Running out of memory anywhere in the refresh becomes Failed; other exceptions are not caught
// here.
ManagedResult refreshManagedReminders() {
    try {
        return refreshBody();
    } catch (const std::bad_alloc&) {
        return ManagedResult::Failed;
    }
}
