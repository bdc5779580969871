// The managed reminder file: the re-read's plan, who may change the file, and the re-read itself
// against the store, with the policy set in this process's own registry.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tolva.h"

#include <sddl.h>
#include "fixture.h"
#include "managedfile.h"
#include "ntf_support.h"
#include "policy.h"

namespace {

// Builds one file record in the group "Office", weekly and custom unless told otherwise. cmd must
// not be null, since it is dereferenced. A command also sets the button text to "Run", so a record
// without a command has no button text.
FileRecord record(const wchar_t* name, const wchar_t* text, const SYSTEMTIME& due, int frequency = FREQ_WEEKLY,
                  const wchar_t* cmd = L"", bool custom = true) {
    FileRecord r;
    r.name = name;
    r.custom = custom;
    r.text = text;
    r.frequency = frequency;
    r.due = due;
    r.yesText = *cmd ? L"Run" : L"";
    r.cmd = cmd;
    r.group = L"Office";
    return r;
}

// Drops the last two characters of formatRecord's text, giving the stored form the plan compares a
// file record against. writeRecords joins formatRecord outputs directly, so each output carries
// its own line end.
std::wstring line(const FileRecord& r) {
    std::wstring l = formatRecord(r);
    return l.substr(0, l.size() - 2);
}

// Turns actions into text so that EXPECT_STREQ prints readable names when a case fails. "?" covers
// any value outside the listed ones.
const char* actionName(ManagedAction a) {
    switch (a) {
    case ManagedAction::Add: return "add";
    case ManagedAction::Keep: return "keep";
    case ManagedAction::Update: return "update";
    case ManagedAction::Reschedule: return "reschedule";
    case ManagedAction::Remove: return "remove";
    }
    return "?";
}

// Each case plans a single file record against a store holding the key "Backup" with the line it
// was made from. Changes to content (text, command, active flag, letters of the name) must give
// Update. Changes to schedule (first due, frequency), or a kept line that is empty or can't be
// parsed, must give Reschedule.
TEST(ManagedPlan, EachRecordAgainstWhatItWasMadeFrom) {
    const SYSTEMTIME due = at(2026, 3, 6, 9, 0), other = at(2026, 3, 13, 9, 0);
    const FileRecord backup = record(L"Backup", L"Back up the files", due);
    FileRecord changedText = backup, changedDue = backup, changedFreq = backup, changedCmd = backup, inactive = backup,
               otherCase = backup;
    changedText.text = L"Back up the files to the NAS";
    changedDue.due = other;
    changedFreq.frequency = FREQ_MONTHLY;
    changedCmd.cmd = L"backup.exe";
    inactive.active = false;
    // The key matches regardless of letter case, so "BACKUP" is the same reminder with a changed
    // name. The step still carries the stored key's spelling.
    otherCase.name = L"BACKUP";
    struct Case {
        const char* what;
        FileRecord now;
        std::wstring taken; // empty: the key carries no record
        ManagedAction expected;
    } CASES[] = {
        {"the same record", backup, line(backup), ManagedAction::Keep},
        {"a new text", changedText, line(backup), ManagedAction::Update},
        {"a new command", changedCmd, line(backup), ManagedAction::Update},
        {"switched off", inactive, line(backup), ManagedAction::Update},
        {"the name in other letters", otherCase, line(backup), ManagedAction::Update},
        {"another first due date", changedDue, line(backup), ManagedAction::Reschedule},
        {"another frequency", changedFreq, line(backup), ManagedAction::Reschedule},
        {"no record kept", backup, L"", ManagedAction::Reschedule},
        {"a damaged record kept", backup, L"Backup,1,x", ManagedAction::Reschedule},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // The second argument maps each stored key to the line its reminder was made from.
        std::vector<ManagedStep> steps = planManaged({c.now}, {{L"Backup", c.taken}});
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_STREQ(actionName(steps[0].action), actionName(c.expected));
        EXPECT_EQ(steps[0].name, L"Backup"); // the key it is stored under
    }
}

// Defrag is not custom, and "ups" repeats UPS in other letters. The expected map has exactly three
// entries, so neither produces any step. "Old" is stored but missing from the file, so it is
// removed.
TEST(ManagedPlan, NewOnesComeRemovedOnesGoBuiltInOnesAndRepeatsAreLeftOut) {
    const SYSTEMTIME due = at(2026, 3, 6, 9, 0);
    std::vector<FileRecord> file = {record(L"UPS", L"Check the UPS", due), record(L"Defrag", L"x", due, 5, L"", false),
                                    record(L"ups", L"second of the name", due), record(L"Toner", L"Order toner", due)};
    std::vector<ManagedStep> steps = planManaged(file, {{L"UPS", line(file[0])}, {L"Old", L""}});
    std::map<std::wstring, std::string> got;
    for (const ManagedStep& s : steps) got[s.name] = actionName(s.action);
    EXPECT_EQ(got, (std::map<std::wstring, std::string>{{L"UPS", "keep"}, {L"Toner", "add"}, {L"Old", "remove"}}));
    for (const ManagedStep& s : steps) {
        // record indexes the file vector: Toner sits at position 3 there. The count includes the
        // records that were skipped, not only the planned ones.
        if (s.name == L"Toner") {
            EXPECT_EQ(s.record, 3u);
        }
    }
}

// The chain runs from the file through each parent folder to the drive root or "\\server\share\".
// A "\\?\" or "\\?\UNC\" prefix is stripped, and forward slashes become backslashes.
TEST(ManagedPlace, PathChainsUpToTheRoot) {
    struct Case {
        const wchar_t* path;
        std::vector<std::wstring> chain;
    } CASES[] = {
        {L"C:\\Office\\Lists\\office.tlm", {L"C:\\Office\\Lists\\office.tlm", L"C:\\Office\\Lists", L"C:\\Office", L"C:\\"}},
        {L"C:\\office.tlm", {L"C:\\office.tlm", L"C:\\"}},
        {L"\\\\server\\share\\it\\office.tlm", {L"\\\\server\\share\\it\\office.tlm", L"\\\\server\\share\\it", L"\\\\server\\share\\"}},
        {L"\\\\?\\UNC\\server\\share\\office.tlm", {L"\\\\server\\share\\office.tlm", L"\\\\server\\share\\"}},
        {L"\\\\?\\D:\\a\\office.tlm", {L"D:\\a\\office.tlm", L"D:\\a", L"D:\\"}},
        {L"C:/Office/office.tlm", {L"C:\\Office\\office.tlm", L"C:\\Office", L"C:\\"}},
        // Nothing to check against: not absolute, a share without a file, dots that skip folders.
        {L"office.tlm", {}},
        {L"\\office.tlm", {}},
        {L"\\\\server\\share", {}},
        {L"\\\\server\\share\\", {}},
        {L"C:\\Users\\me\\..\\..\\Office\\office.tlm", {}},
        {L"", {}},
    };
    // The wide path is narrowed character by character for the failure message, which is enough
    // for these ASCII paths.
    for (const Case& c : CASES) EXPECT_EQ(pathChain(c.path), c.chain) << std::string(c.path, c.path + wcslen(c.path));
}

// Owns a descriptor parsed from SDDL. sd stays null when parsing fails, which each use checks
// first. LocalFree ignores null.
struct Descriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    explicit Descriptor(const wchar_t* sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr);
    }
    ~Descriptor() { LocalFree(sd); }
};

// The second argument selects the folder rule instead of the file rule. Per the table, some rights
// fail one rule but pass the other. An owner other than administrators fails both rules.
TEST(ManagedPlace, OnlyAdministratorsMayReplaceWhatADescriptorGuards) {
    struct Case {
        const wchar_t* sddl;
        bool file, folder; // trusted as the file, as a folder above it
    } CASES[] = {
        // Program Files' kind: administrators, the system and the installer write, users read.
        {L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;FRFX;;;BU)", true, true},
        // A drive's root: every signed-in user may make folders in it, and own what they make.
        {L"O:SYD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x100004;;;AU)(A;OICIIO;SDGXGWGR;;;AU)(A;OICIIO;GA;;;CO)", false, true},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", false, true},            // users write (make files in a folder)
        {L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;WD)", true, false},           // everyone deletes what is inside
        {L"O:BAD:(A;;FA;;;BA)(A;;SD;;;IU)", false, false},            // interactive users delete (rename) it
        {L"O:BAD:(A;;FA;;;BA)(A;;WD;;;AU)", false, false},            // authenticated users rewrite the list
        {L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", false, false},            // users take ownership
        {L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false, true},             // generic write: a file's content
        {L"O:BAD:(A;;FA;;;BA)(A;;GA;;;S-1-5-21-1-2-3-1001)", false, false}, // one user, all of it
        {L"O:BUD:(A;;FA;;;BA)", false, false},                        // owned by users, who may rewrite it
        {L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", false, false},       // owned by one user
        {L"O:BA", false, false},                                      // no list at all
        {L"O:BAD:(A;;FA;;;S-1-5-21-1-2-3-512)(A;;FA;;;S-1-5-21-1-2-3-519)(A;;FR;;;S-1-5-21-1-2-3-513)", true, true},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;S-1-5-21-1-2-3-513)", false, true}, // domain users write
        {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true, true},              // a deny is never what lets someone in
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.sddl, c.sddl + wcslen(c.sddl)));
        Descriptor d(c.sddl);
        ASSERT_TRUE(d.sd);
        EXPECT_EQ(onlyAdminsCanChange(d.sd, false), c.file);
        EXPECT_EQ(onlyAdminsCanChange(d.sd, true), c.folder);
    }
    // A missing descriptor is never enough to trust a place.
    EXPECT_FALSE(onlyAdminsCanChange(nullptr, false));

    // Made by hand, as Wine's reader of the text form knows neither: a present but empty (null)
    // list, which lets everyone do anything, and an allowing entry of the object kind.
    PSID admins = nullptr, users = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"BA", &admins) && ConvertStringSidToSidW(L"BU", &users));
    // Owner is administrators, so only the list can decide the outcome.
    SECURITY_DESCRIPTOR open{};
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&open, admins, FALSE);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    EXPECT_FALSE(onlyAdminsCanChange(&open, false));
    EXPECT_FALSE(onlyAdminsCanChange(&open, true));
    // Aligned to a DWORD as the ACL header requires. 256 bytes hold the header, the
    // administrators' entry and the hand-made entry below.
    alignas(DWORD) BYTE aclBytes[256];
    PACL acl = reinterpret_cast<PACL>(aclBytes);
    // The DS revision is required before an object-kind entry can be added to the list.
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION_DS));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS, admins));
    SECURITY_DESCRIPTOR object{};
    InitializeSecurityDescriptor(&object, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&object, admins, FALSE);
    SetSecurityDescriptorDacl(&object, TRUE, acl, FALSE);
    // Administrators' full access alone passes; this is the baseline before users gain an entry.
    EXPECT_TRUE(onlyAdminsCanChange(&object, false));
    // Header, mask, no object types (flags 0), then the SID: Wine has no call that adds one.
    BYTE ace[64] = {};
    // With flags 0, both GUID fields are absent, so the SID follows directly after the mask and
    // the flags DWORD. That is why the length is header, two DWORDs and the SID.
    DWORD sidLength = GetLengthSid(users), aceLength = sizeof(ACE_HEADER) + 2 * sizeof(DWORD) + sidLength;
    *reinterpret_cast<ACE_HEADER*>(ace) = {ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, static_cast<WORD>(aceLength)};
    DWORD mask = FILE_ALL_ACCESS;
    memcpy(ace + sizeof(ACE_HEADER), &mask, sizeof mask);
    CopySid(sidLength, ace + sizeof(ACE_HEADER) + 2 * sizeof(DWORD), users);
    // MAXDWORD appends the entry after the existing one.
    ASSERT_TRUE(AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace, aceLength));
    // Users now hold full access through an object-kind allow entry. The check must read that kind
    // too, so the descriptor is refused.
    EXPECT_FALSE(onlyAdminsCanChange(&object, false));
    LocalFree(admins);
    LocalFree(users);
}

// The access lists a test hands out by path, in place of the file system's.
std::map<std::wstring, std::wstring> aclByPath;
// Looks a path up in aclByPath. A path that isn't listed answers ERROR_ACCESS_DENIED, as an
// unreadable descriptor would. A found string is parsed into a LocalAlloc'd descriptor written to
// sd.
DWORD aclFromTable(const std::wstring& path, PSECURITY_DESCRIPTOR* sd) {
    auto found = aclByPath.find(path);
    if (found == aclByPath.end()) return ERROR_ACCESS_DENIED;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(found->second.c_str(), SDDL_REVISION_1, sd, nullptr))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Swaps managedSecurityOf for the table lookup while it lives. saved is initialised before the
// constructor body runs, so it holds the previous function. The destructor restores it and empties
// the table so no later test sees either.
struct SecuritySeam {
    DWORD (*saved)(const std::wstring&, PSECURITY_DESCRIPTOR*) = managedSecurityOf;
    SecuritySeam() { managedSecurityOf = aclFromTable; }
    ~SecuritySeam() {
        managedSecurityOf = saved;
        aclByPath.clear();
    }
};

// Descriptors shared by the tests that follow. USERS_WRITE is the one expected to make a place
// untrusted wherever it appears.
const wchar_t ADMINS_ONLY[] = L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)";
const wchar_t ROOT[] = L"O:SYD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x100004;;;AU)";
const wchar_t USERS_WRITE[] = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)";

// The chain for this share file is the file, the lists folder and the share root. Each one in turn
// is given USERS_WRITE, or is dropped from the table; either must make the whole check fail.
TEST(ManagedPlace, EveryFolderUpToTheShareCounts) {
    {
        SecuritySeam seam;
        const std::wstring file = L"\\\\server\\it\\lists\\office.tlm";
        // Resets the whole table, since each variation changes or removes a single entry.
        auto setAll = [&] {
            aclByPath = {{file, ADMINS_ONLY}, {L"\\\\server\\it\\lists", ADMINS_ONLY}, {L"\\\\server\\it\\", ROOT}};
        };
        setAll();
        EXPECT_TRUE(onlyAdminsCanWrite(file));
        for (const wchar_t* path : {L"\\\\server\\it\\lists\\office.tlm", L"\\\\server\\it\\lists", L"\\\\server\\it\\"}) {
            SCOPED_TRACE(std::string(path, path + wcslen(path)));
            setAll();
            aclByPath[path] = USERS_WRITE;
            EXPECT_FALSE(onlyAdminsCanWrite(file));
            setAll();
            aclByPath.erase(path); // a descriptor that can't be read is no proof
            EXPECT_FALSE(onlyAdminsCanWrite(file));
        }
        // A relative name has no chain, so there is nothing that could prove it safe.
        EXPECT_FALSE(onlyAdminsCanWrite(L"office.tlm"));
    }
}

// ---- The re-read against the store --------------------------------------------------------------

// The user's policy key as a Group Policy client would leave it, cleared again afterwards.
struct ManagedPolicy {
    // Held as a member, so the cleanup ends with this object's scope.
    PoliciesCleared cleared;
    explicit ManagedPolicy(const std::wstring& file) { setPolicyText(true, POLICY_MANAGED_FILE, file); }
};

// extra is appended raw after the formatted records, which lets a test add a damaged line. The
// text is written as UTF-16.
void writeRecords(const std::wstring& path, const std::vector<FileRecord>& records, const std::wstring& extra = L"") {
    std::wstring text;
    for (const FileRecord& r : records) text += formatRecord(r);
    writeFile(path, utf16(text + extra));
}

// Equal when minutesBetween reports zero and the seconds agree; milliseconds are not compared.
bool sameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) { return minutesBetween(a, b) == 0 && a.wSecond == b.wSecond; }

TEST(ManagedReread, KeepsTheUsersAnswersAndNeverTouchesTheirGroups) {
    prepareStore();
    storeReminder({.name = L"Mine", .due = at(2026, 5, 1, 8, 0), .text = L"My own"});
    std::wstring share = makeTempFolder(L"managed-share");
    std::wstring path = share + L"\\office.tlm";
    ManagedPolicy policy(path);
    // Trusting commands by policy lets Backup's command in, although the temporary folder isn't
    // limited to administrators.
    const DWORD trusted = 1;
    setPolicyDword(true, POLICY_TRUST_MANAGED_COMMANDS, trusted);

    const SYSTEMTIME first = at(2026, 3, 6, 9, 0);
    FileRecord ups = record(L"UPS", L"Check the UPS", first), backup = record(L"Backup", L"Back up", first, FREQ_WEEKLY, L"backup.exe"),
               toner = record(L"Toner", L"Order toner", first);
    // Four records, but the built-in Defrag is left out, so the group holds three.
    writeRecords(path, {ups, backup, toner, record(L"Defrag", L"built-in", first, 5, L"", false)});
    ASSERT_EQ(refreshManagedReminders(), ManagedResult::Imported);
    {
        auto group = remindersOf(MANAGED_GROUP_NAME);
        ASSERT_EQ(group.size(), 3u);
        EXPECT_EQ(std::wstring(group[L"Backup"]->cmd), L"backup.exe"); // trusted by policy
        EXPECT_TRUE(isManagedGroup(MANAGED_GROUP_NAME));
        EXPECT_FALSE(isManagedGroup(L"Default"));
    }
    // The user answered Backup (Done, a week on) and postponed UPS.
    SYSTEMTIME answered = at(2026, 3, 13, 9, 0), later = at(2026, 3, 6, 10, 0);
    // Each changed reminder is saved so that the next re-read finds the user's answers in the
    // store.
    for (auto& [name, rem] : remindersOf(MANAGED_GROUP_NAME)) {
        if (name == L"Backup") *rem->nextDue = answered;
        if (name == L"UPS") rem->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME))), *rem->remindLater = later;
        saveReminder(rem.get());
    }
    // The file is untouched, so nothing is imported and the answers stay.
    EXPECT_EQ(refreshManagedReminders(), ManagedResult::Unchanged);

    // The administrator changes one text, removes Toner, adds Printer.
    FileRecord upsNew = ups;
    upsNew.text = L"Check the UPS battery";
    // UPS is updated and keeps its postponement. Backup is kept with its answered due date. Toner
    // is removed. Printer is added with the file's first due date.
    writeRecords(path, {upsNew, backup, record(L"Printer", L"Clean the printer", first)});
    ASSERT_EQ(refreshManagedReminders(), ManagedResult::Imported);
    {
        auto group = remindersOf(MANAGED_GROUP_NAME);
        ASSERT_EQ(group.size(), 3u);
        ASSERT_TRUE(group.count(L"Printer") && group.count(L"UPS") && group.count(L"Backup"));
        EXPECT_TRUE(sameTime(*group[L"Backup"]->nextDue, answered));
        EXPECT_EQ(std::wstring(group[L"UPS"]->reminderText), L"Check the UPS battery");
        ASSERT_TRUE(group[L"UPS"]->remindLater);
        EXPECT_TRUE(sameTime(*group[L"UPS"]->remindLater, later));
        EXPECT_TRUE(sameTime(*group[L"Printer"]->nextDue, first));
    }

    // Other bytes of the same size and time are not read at all: the look at time and size decides.
    WIN32_FILE_ATTRIBUTE_DATA before{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
    std::string bytes = readFileBytes(path);
    std::string garbage(bytes.size(), 'x');
    writeFile(path, garbage);
    {
        // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs to put the old write time back.
        HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetFileTime(h, nullptr, nullptr, &before.ftLastWriteTime);
        CloseHandle(h);
    }
    EXPECT_EQ(refreshManagedReminders(), ManagedResult::Unchanged);
    ManagedError error;
    EXPECT_FALSE(lastManagedError(error));

    // Unreadable in three ways: each leaves the group as it was and says why.
    struct Failure {
        const char* what;
        std::function<void()> make;
        DWORD code, line;
    } FAILURES[] = {
        {"a damaged second line", [&] { writeRecords(path, {upsNew}, L"Backup,1,only three\r\n"); }, 0, 2},
        {"a missing file", [&] { DeleteFileW(path.c_str()); }, ERROR_FILE_NOT_FOUND, 0},
        {"a folder in its place", [&] { CreateDirectoryW(path.c_str(), nullptr); }, ERROR_DIRECTORY, 0},
    };
    for (const Failure& f : FAILURES) {
        SCOPED_TRACE(f.what);
        // Removes the folder made by the folder case. For the other cases the call fails
        // harmlessly, since the path is a file or missing.
        RemoveDirectoryW(path.c_str());
        f.make();
        EXPECT_EQ(refreshManagedReminders(), ManagedResult::Failed);
        ASSERT_TRUE(lastManagedError(error));
        EXPECT_EQ(error.code, f.code);
        EXPECT_EQ(error.line, f.line);
        EXPECT_EQ(error.file, path);
        auto group = remindersOf(MANAGED_GROUP_NAME);
        EXPECT_EQ(group.size(), 3u);
        EXPECT_TRUE(group.count(L"Printer") && sameTime(*group[L"Backup"]->nextDue, answered));
    }
    // Clears the last case's folder so that the file can be written again.
    RemoveDirectoryW(path.c_str());
    // Put right again, it is read and the line goes.
    writeRecords(path, {upsNew, backup});
    EXPECT_EQ(refreshManagedReminders(), ManagedResult::Imported);
    EXPECT_FALSE(lastManagedError(error));
    // Printer is gone from the file, so two remain.
    EXPECT_EQ(remindersOf(MANAGED_GROUP_NAME).size(), 2u);

    // The user's own group and its reminder come through every re-read unchanged.
    auto mine = remindersOf(L"Default");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(std::wstring(mine[L"Mine"]->reminderText), L"My own");
    EXPECT_TRUE(sameTime(*mine[L"Mine"]->nextDue, at(2026, 5, 1, 8, 0)));

    // The user's clean sweep (a Replace import) leaves the administrator's group.
    EXPECT_TRUE(deleteAllReminders());
    EXPECT_EQ(remindersOf(MANAGED_GROUP_NAME).size(), 2u);
}

// The user already has a group of the managed name. The import goes to that name plus " 2", and
// the user's group stays theirs and unmarked.
TEST(ManagedReread, AUsersGroupOfTheNameStaysTheirs) {
    prepareStore();
    createGroup(TRUE, MANAGED_GROUP_NAME);
    // .data() on a temporary gives the writable pointer createReminder takes. The temporary lives
    // until the end of the full expression.
    Reminder* own = createReminder(std::wstring(L"Plants").data(), TRUE, std::wstring(L"Water them").data(), FREQ_DAILY,
                                   nullptr, TRUE, nullptr, L"", L"", MANAGED_GROUP_NAME);
    ASSERT_TRUE(own && saveReminder(own));
    // Freed once saved, since the test reads the group back through remindersOf.
    freeReminder(own);
    std::wstring path = makeTempFolder(L"managed-name") + L"\\office.tlm";
    ManagedPolicy policy(path);
    writeRecords(path, {record(L"UPS", L"Check the UPS", at(2026, 3, 6, 9, 0))});
    ASSERT_EQ(refreshManagedReminders(), ManagedResult::Imported);
    EXPECT_FALSE(isManagedGroup(MANAGED_GROUP_NAME));
    EXPECT_TRUE(isManagedGroup(MANAGED_GROUP_NAME L" 2"));
    auto users = remindersOf(MANAGED_GROUP_NAME);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(users.count(L"Plants"));
    EXPECT_EQ(remindersOf(MANAGED_GROUP_NAME L" 2").size(), 1u);
}

TEST(ManagedReread, CommandsOnlyFromAPlaceOnlyAdministratorsChange) {
    prepareStore();
    std::wstring folder = makeTempFolder(L"managed-acl"), path = folder + L"\\office.tlm";
    ManagedPolicy policy(path);
    SecuritySeam seam;
    const SYSTEMTIME first = at(2026, 3, 6, 9, 0);
    struct Case {
        const char* what;
        const wchar_t* fileAcl;
        const DWORD* trustPolicy;
        bool commands;
    };
    const DWORD yes = 1, no = 0;
    // Commands are trusted when the place is admin-only, or when the policy says yes. A policy of
    // no does not remove trust from an admin-only place.
    const Case CASES[] = {
        {"admins only", ADMINS_ONLY, nullptr, true},
        {"users may write", USERS_WRITE, nullptr, false},
        {"users may write, trusted by policy", USERS_WRITE, &yes, true},
        {"admins only, policy says not trusted", ADMINS_ONLY, &no, true},
    };
    int round = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        aclByPath.clear();
        // Every folder up the chain is admin-only, so only the file's own descriptor varies
        // between cases.
        for (const std::wstring& p : pathChain(path)) aclByPath[p] = ADMINS_ONLY;
        aclByPath[path] = c.fileAcl;
        if (c.trustPolicy)
            setPolicyDword(true, POLICY_TRUST_MANAGED_COMMANDS, *c.trustPolicy);
        else
            clearPolicy(true, POLICY_TRUST_MANAGED_COMMANDS);
        // A new command each round, so the file changed.
        std::wstring cmd = L"tool.exe /" + std::to_wstring(++round);
        writeRecords(path, {record(L"Tool", L"Run the tool", first, FREQ_WEEKLY, cmd.c_str())});
        ASSERT_EQ(refreshManagedReminders(), ManagedResult::Imported);
        auto group = remindersOf(MANAGED_GROUP_NAME);
        ASSERT_EQ(group.size(), 1u);
        EXPECT_EQ(std::wstring(group[L"Tool"]->cmd), c.commands ? cmd : L"");
    }
}

TEST(ManagedReread, OnlyAFullPathIsRead) {
    prepareStore();
    std::wstring folder = makeTempFolder(L"managed-relative");
    writeRecords(folder + L"\\office.tlm", {record(L"UPS", L"Check the UPS", at(2026, 3, 6, 9, 0))});
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(folder.c_str());
    // The second path reaches the same file through "..". Like the bare name, it must fail even
    // though the current directory makes the file reachable.
    for (const std::wstring& relative : {std::wstring(L"office.tlm"), folder + L"\\..\\" + folder.substr(folder.rfind(L'\\') + 1) + L"\\office.tlm"}) {
        SCOPED_TRACE(std::string(relative.begin(), relative.end()));
        ManagedPolicy policy(relative);
        EXPECT_EQ(refreshManagedReminders(), ManagedResult::Failed);
        ManagedError error;
        ASSERT_TRUE(lastManagedError(error));
        EXPECT_EQ(error.code, static_cast<DWORD>(ERROR_BAD_PATHNAME));
        EXPECT_EQ(remindersOf(MANAGED_GROUP_NAME).size(), 0u);
    }
    // Puts back the working directory so that later tests are unaffected.
    SetCurrentDirectoryW(before);
}

TEST(ManagedReread, WithoutThePolicyNothingIsReadAndTheGroupIsTheUsers) {
    prepareStore();
    removePolicies();
    // Without the policy nothing is read, and no managed group is made.
    EXPECT_EQ(refreshManagedReminders(), ManagedResult::NoPolicy);
    EXPECT_EQ(remindersOf(MANAGED_GROUP_NAME).size(), 0u);
}

} // namespace
