/*
 * Tests for a reminder store kept under HKEY_CURRENT_USER: each reminder is a key inside a group
 * key, with typed values for text, frequency, dates, state and a DPAPI-protected command. The
 * Store fixture resets the registry to a first-run tree before each test and removes user and
 * machine settings after it. Each test saves reminders through the store's API, then checks the
 * raw values with the helpers below or lists them back with getReminders. The helpers also
 * overwrite, cut or delete single values, so tests can act as another writer and show that damaged
 * records are skipped or kept as their contracts say. The last test writes seeded random records
 * and requires every listed one to survive being answered and saved.
 */
#include "fixture.h"
#include "hostile.h"
#include "owned.h"
#include "reminders.h"

#include <gtest/gtest.h>
#include <wincrypt.h>

#include <map>
#include <vector>

namespace {

// Paths relative to HKEY_CURRENT_USER for the two classes of groups; all helpers below open them
// under that hive.
const std::wstring CUSTOM = REMINDERS_KEY L"\\Custom";
const std::wstring BUILTIN = REMINDERS_KEY L"\\Built-in";

// Builds a local time with seconds and milliseconds zero, so the 16 stored bytes of a SYSTEMTIME
// are fully predictable.
SYSTEMTIME at(int y, int mo, int d, int h, int mi) {
    SYSTEMTIME t{};
    t.wYear = WORD(y), t.wMonth = WORD(mo), t.wDay = WORD(d), t.wHour = WORD(h), t.wMinute = WORD(mi);
    // The weekday is fixed at 3, not derived from the date; it shows up as bytes 4 and 5 of every
    // stored date in the layout checks.
    t.wDayOfWeek = 3;
    return t;
}

// Creates the key, or opens it if it already exists, and optionally sets its default (unnamed)
// value; the size passed counts the terminating zero, two bytes per character. An ASSERT failure
// here only returns from the helper, so the calling test carries on.
void createKey(const std::wstring& path, const wchar_t* defaultValue = nullptr) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    if (defaultValue)
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(defaultValue),
                       DWORD((wcslen(defaultValue) + 1) * 2));
    RegCloseKey(key);
}

// Any nonzero status from the open, including a missing key or parent, reads as "absent".
bool keyExists(const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key)) return false;
    RegCloseKey(key);
    return true;
}

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    bool present = false;
};

// Two-step query: the first call only reports type and size, the second fills a buffer of that
// size. A null name reads the default value. A missing key or value gives present == false, type 0
// and no bytes.
RawValue raw(const std::wstring& path, const wchar_t* name) {
    RawValue v;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key)) return v;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.bytes.resize(size);
        RegQueryValueExW(key, name, nullptr, &v.type, v.bytes.data(), &size);
        v.present = true;
    }
    RegCloseKey(key);
    return v;
}

// Writes any type and any size, including sizes the store would never write, so tests can plant
// records as another writer would.
void setRaw(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key));
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// The key must exist (asserted); a missing value is ignored.
void deleteValue(const std::wstring& path, const wchar_t* name) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key));
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// A command in the form the store keeps it; with `entropy`, in a form the store can't read back.
std::string protect(const std::wstring& text, const char* entropy = nullptr) {
    // The terminating zero is part of the protected data, matching what the layout test expects
    // after unprotecting a stored command.
    DATA_BLOB in{DWORD((text.size() + 1) * sizeof(wchar_t)), reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.c_str()))};
    DATA_BLOB extra{entropy ? DWORD(strlen(entropy)) : 0, reinterpret_cast<BYTE*>(const_cast<char*>(entropy))};
    DATA_BLOB out{};
    // Returns an empty string on failure, which callers assert against before using the blob.
    if (!CryptProtectData(&in, nullptr, entropy ? &extra : nullptr, nullptr, nullptr, 0, &out)) return {};
    std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// A read list with its reminders, freed together.
struct Listing {
    // Head of a list returned by getReminders; this object owns it and every reminder in it.
    ReminderList* head;
    explicit Listing(ReminderList* h) : head(h) {}
    // Each reminder is freed while walking, then the nodes; the walk reads n->next after freeing
    // n->reminder, never after freeing a node.
    ~Listing() {
        for (ReminderList* n = head; n; n = n->next) freeReminder(n->reminder);
        freeReminderList(head);
    }
    // Names in the order getReminders returned them; several tests compare whole ordered vectors.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        for (ReminderList* n = head; n; n = n->next) out.push_back(n->reminder->name);
        return out;
    }
};

// Copies the group names out of the store's list and frees that list at once, so callers only hold
// std::wstring values.
std::vector<std::wstring> groups(BOOL custom) {
    std::vector<std::wstring> out;
    StringList* list = getGroups(custom);
    for (StringList* n = list; n; n = n->next) out.push_back(n->string);
    freeStringList(list);
    return out;
}

// A weekly reminder due 24 December 2026 at 18:30, text "Text of <name>", yes text "&Launch" and
// the given command and group; name and text go through local copies because the API takes
// non-const pointers.
Reminder* custom(const wchar_t* name, const wchar_t* group = nullptr, const wchar_t* cmd = L"notepad.exe") {
    std::wstring n = name, text = L"Text of " + n;
    SYSTEMTIME due = at(2026, 12, 24, 18, 30);
    return createReminder(n.data(), TRUE, text.data(), FREQ_WEEKLY, &due, TRUE, nullptr, L"&Launch", cmd, group);
}

// The tree as first-run set-up leaves it: both classes, the three built-in groups and "Default".
struct Store : ::testing::Test {
    // Starts from no user settings at all, then builds Default plus three built-in groups, each
    // built-in with its display name as default value ("System" shows as "System Care").
    void SetUp() override {
        removeUserSettings();
        installAt();
        createKey(CUSTOM + L"\\Default");
        createKey(BUILTIN + L"\\Security", L"Security");
        createKey(BUILTIN + L"\\System", L"System Care");
        createKey(BUILTIN + L"\\Other", L"Other");
    }
    // Machine settings are removed as well, so nothing a test installs leaks into the next.
    void TearDown() override {
        removeUserSettings();
        removeMachineSettings();
    }
};

TEST_F(Store, RegistryLayoutByteByByte) {
    Owned rem(custom(L"Backup", L"Default", L"C:\\Tools\\backup.exe /all"));
    // Stored as four bytes {8, 0, 0, 0}, checked below.
    rem->frequency = FREQ_ONCE; // 32 bits, low byte first
    rem->active = 7;     // any true value is stored as 1
    // A stale error code is planted so the check after the save shows that a successful save
    // clears it to 0.
    SetLastError(99);
    ASSERT_TRUE(saveReminder(rem));
    EXPECT_EQ(0u, GetLastError());
    std::wstring key = CUSTOM + L"\\Default\\Backup";

    RawValue text = raw(key, L"ReminderText");
    EXPECT_EQ(DWORD(REG_SZ), text.type);
    // REG_SZ text as UTF-16 followed by a two-byte terminating zero.
    EXPECT_EQ(utf16(L"Text of Backup") + std::string(2, '\0'), std::string(text.bytes.begin(), text.bytes.end()));
    RawValue freq = raw(key, L"Frequency");
    EXPECT_EQ(DWORD(REG_BINARY), freq.type);
    EXPECT_EQ((std::vector<BYTE>{8, 0, 0, 0}), freq.bytes);
    RawValue due = raw(key, L"Due");
    EXPECT_EQ(DWORD(REG_BINARY), due.type);
    // SYSTEMTIME fields in order, two bytes each, low byte first: year 2026 is 0x07EA, month 12,
    // weekday 3 from at(), day 24, 18:30, then zero seconds and milliseconds.
    EXPECT_EQ((std::vector<BYTE>{0xEA, 0x07, 12, 0, 3, 0, 24, 0, 18, 0, 30, 0, 0, 0, 0, 0}), due.bytes);
    RawValue active = raw(key, L"Active");
    EXPECT_EQ(DWORD(REG_BINARY), active.type);
    EXPECT_EQ((std::vector<BYTE>{1, 0, 0, 0}), active.bytes);
    RawValue later = raw(key, L"RemindLater");
    EXPECT_EQ(DWORD(REG_BINARY), later.type);
    // Without a postponement RemindLater is four zero bytes, not a 16-byte date.
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0, 0}), later.bytes);
    RawValue yes = raw(key, L"YesText");
    EXPECT_EQ(DWORD(REG_SZ), yes.type);
    EXPECT_EQ(utf16(L"&Launch") + std::string(2, '\0'), std::string(yes.bytes.begin(), yes.bytes.end()));
    EXPECT_FALSE(raw(key, nullptr).present); // custom reminders carry no display name

    // The command is protected for this user; unprotected it is the text with its terminating zero.
    RawValue cmd = raw(key, L"Cmd");
    EXPECT_EQ(DWORD(REG_BINARY), cmd.type);
    std::string plain = utf16(L"C:\\Tools\\backup.exe /all") + std::string(2, '\0');
    // The plain UTF-16 command must not appear anywhere inside the stored blob.
    EXPECT_EQ(std::string::npos, std::string(cmd.bytes.begin(), cmd.bytes.end()).find(plain));
    DATA_BLOB in{DWORD(cmd.bytes.size()), cmd.bytes.data()}, out{};
    // Unprotecting with no entropy succeeds for the same user, and the result is the command with
    // its two zero bytes.
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(out.pbData), out.cbData));
    LocalFree(out.pbData);

    // A postponed built-in reminder: 16-byte RemindLater and its display name as default value.
    Owned builtin(custom(L"Virus scan", L"security"));
    builtin->isCustom = FALSE;
    // For a built-in reminder the key name is the id, while the name goes into the key's default
    // value.
    builtin->id = wcsdupHeap(L"Anti-Virus");
    builtin->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
    *builtin->remindLater = at(2027, 1, 2, 3, 4);
    builtin->active = FALSE;
    ASSERT_TRUE(saveReminder(builtin));
    std::wstring bkey = BUILTIN + L"\\Security\\Anti-Virus";
    // Postponed, RemindLater becomes the full 16-byte SYSTEMTIME: 2027 is 0x07EB, month 1, weekday
    // 3, day 2, 03:04.
    EXPECT_EQ((std::vector<BYTE>{0xEB, 0x07, 1, 0, 3, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0}), raw(bkey, L"RemindLater").bytes);
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0, 0}), raw(bkey, L"Active").bytes);
    RawValue display = raw(bkey, nullptr);
    EXPECT_EQ(DWORD(REG_SZ), display.type);
    EXPECT_EQ(utf16(L"Virus scan") + std::string(2, '\0'), std::string(display.bytes.begin(), display.bytes.end()));
}

// Wine's own reg.exe, an independent reader, sees the types and sizes of the layout.
TEST_F(Store, WinesRegToolReadsTheLayout) {
    Owned rem(custom(L"Cleanup", nullptr, L":temp"));
    rem->frequency = FREQ_MONTHLY;
    ASSERT_TRUE(saveReminder(rem));
    DWORD code;
    // The captured output is parsed for lines of the form four spaces, name, four spaces,
    // REG_type, four spaces, data; any other line is skipped.
    std::wstring out = runCapture(L"reg.exe query \"HKCU\\" + CUSTOM + L"\\Default\\Cleanup\"", &code);
    ASSERT_EQ(0u, code) << out;
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> values; // name -> type, data
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find(L'\n', pos);
        std::wstring line = out.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        pos = end == std::wstring::npos ? out.size() : end + 1;
        // reg.exe may end lines with CR LF; the CR is dropped so the data field compares exactly.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        size_t t = line.find(L"    REG_");
        if (line.rfind(L"    ", 0) != 0 || t == std::wstring::npos) continue;
        // The name is what lies between the leading four spaces and the four spaces before "REG_".
        std::wstring name = line.substr(4, t - 4);
        size_t data = line.find(L"    ", t + 4);
        // A value without data (no third separator) gets empty data.
        std::wstring type = line.substr(t + 4, data == std::wstring::npos ? std::wstring::npos : data - t - 4);
        values[name] = {type, data == std::wstring::npos ? L"" : line.substr(data + 4)};
    }
    EXPECT_EQ(L"REG_SZ", values[L"ReminderText"].first);
    EXPECT_EQ(L"Text of Cleanup", values[L"ReminderText"].second);
    EXPECT_EQ(L"REG_BINARY", values[L"Frequency"].first);
    // FREQ_MONTHLY is written as the four bytes 06 00 00 00, shown by reg.exe as hex.
    EXPECT_EQ(L"06000000", values[L"Frequency"].second);
    EXPECT_EQ(L"REG_BINARY", values[L"Due"].first);
    // The first ten bytes as hex: year 07EA, month 000C, weekday 0003, day 0018, hour 0012; the 32
    // hex digits checked next are all 16 bytes.
    EXPECT_EQ(L"EA070C00030018001200", values[L"Due"].second.substr(0, 20));
    EXPECT_EQ(32u, values[L"Due"].second.size());
    EXPECT_EQ(L"01000000", values[L"Active"].second);
    EXPECT_EQ(L"00000000", values[L"RemindLater"].second);
    EXPECT_EQ(L"REG_SZ", values[L"YesText"].first);
    EXPECT_EQ(L"REG_BINARY", values[L"Cmd"].first);
    // More than eight hex digits means the protected blob is longer than four bytes.
    EXPECT_GT(values[L"Cmd"].second.size(), 8u);
}

TEST_F(Store, SavedRemindersReadBackWhole) {
    // An empty command and a postponement one hour after the due time.
    Owned a(custom(L"Backup", nullptr, L""));
    a->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
    *a->remindLater = at(2026, 12, 24, 19, 30);
    ASSERT_TRUE(saveReminder(a));
    // A name with accented and CJK characters plus commas, equals, semicolon and a printf-style
    // "%s", and a quoted path with spaces, to show none of them is altered on the way through the
    // registry.
    Owned b(custom(L"\x00c9t\x00e9 \x4e2d,=;%s", nullptr, L"\"C:\\Program Files\\x.exe\" --flag \x00e9"));
    ASSERT_TRUE(saveReminder(b));

    Listing list(getReminders(TRUE, nullptr));
    ASSERT_EQ(2u, list.names().size());
    for (ReminderList* n = list.head; n; n = n->next) {
        Reminder* got = n->reminder;
        // The listing order is not assumed; each record is matched to its source by name.
        Reminder* want = wcscmp(got->name, L"Backup") == 0 ? a.r : b.r;
        EXPECT_STREQ(want->reminderText, got->reminderText);
        EXPECT_STREQ(want->yesText, got->yesText);
        EXPECT_STREQ(want->cmd, got->cmd);
        EXPECT_EQ(want->frequency, got->frequency);
        // Whole SYSTEMTIME compared bytewise, so the weekday and zero seconds must survive too.
        EXPECT_EQ(0, memcmp(want->nextDue, got->nextDue, sizeof(SYSTEMTIME)));
        EXPECT_EQ(want->remindLater == nullptr, got->remindLater == nullptr);
        if (want->remindLater) {
            EXPECT_EQ(0, memcmp(want->remindLater, got->remindLater, sizeof(SYSTEMTIME)));
        }
        EXPECT_TRUE(got->isCustom);
        // Listing with a null group leaves group null rather than filling in "Default".
        EXPECT_EQ(nullptr, got->group); // asked with a null group
        EXPECT_EQ(nullptr, got->id);
    }
    // Asked by name, the group is carried in each record.
    Listing named(getReminders(TRUE, L"default"));
    ASSERT_NE(nullptr, named.head);
    // The group is carried in the spelling the caller used, here lower case, not the key's
    // "Default".
    EXPECT_STREQ(L"default", named.head->reminder->group);
}

// A postponement by real time keeps its instant; one that another writer set without it, or set
// to another time, falls back to the clock.
TEST_F(Store, APostponementKeepsItsInstantOnlyWithItself) {
    Owned rem(custom(L"Backup"));
    rem->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
    *rem->remindLater = at(2026, 10, 25, 2, 3);
    // An arbitrary nonzero instant; only its round trip is checked.
    rem->remindLaterUtc = 0x01DD0000ABCDEF00ULL;
    ASSERT_TRUE(saveReminder(rem));
    std::wstring key = CUSTOM + L"\\Default\\Backup";
    // Reads the first listed reminder's instant; with nothing listed it records a failure and
    // returns all ones, which never equals an expected value.
    auto readBack = [] {
        Listing list(getReminders(TRUE, nullptr));
        EXPECT_NE(nullptr, list.head);
        return list.head ? list.head->reminder->remindLaterUtc : ~0ULL;
    };
    EXPECT_EQ(0x01DD0000ABCDEF00ULL, readBack());
    // The instant is kept in its own 24-byte value beside RemindLater.
    EXPECT_EQ(24u, raw(key, L"RemindLaterUTC").bytes.size());

    // RemindLater rewritten alone, to another time: the instant no longer belongs to it.
    SYSTEMTIME other = at(2026, 10, 25, 9, 0);
    // Another writer changes only RemindLater; the stored instant is still there but no longer
    // matches, so it reads as 0.
    setRaw(key, L"RemindLater", REG_BINARY, &other, sizeof other);
    EXPECT_EQ(0u, readBack());
    // Cut short, or of another size: ignored, never read past.
    std::vector<BYTE> bytes = raw(key, L"RemindLaterUTC").bytes;
    // Sizes around 24: empty, 8, one short and one long; the 25-byte case is padded with 0xAB
    // after the copied bytes.
    for (DWORD size : {0u, 8u, 23u, 25u}) {
        std::vector<BYTE> cut(size, 0xAB);
        std::copy_n(bytes.begin(), std::min<size_t>(size, bytes.size()), cut.begin());
        setRaw(key, L"RemindLaterUTC", REG_BINARY, cut.data(), size);
        EXPECT_EQ(0u, readBack()) << size;
    }
    // Saved without a postponement, or with one of the clock only, no instant stays behind.
    ASSERT_TRUE(saveReminder(rem));
    // Zero means "no instant": the save removes the value rather than writing zeros.
    rem->remindLaterUtc = 0;
    ASSERT_TRUE(saveReminder(rem));
    EXPECT_FALSE(raw(key, L"RemindLaterUTC").present);
    rem->remindLaterUtc = 42;
    ASSERT_TRUE(saveReminder(rem));
    // No postponement at all: even a nonzero instant must not be written, and the old value is
    // removed.
    free(rem->remindLater);
    rem->remindLater = nullptr;
    ASSERT_TRUE(saveReminder(rem));
    EXPECT_FALSE(raw(key, L"RemindLaterUTC").present);
}

// One malformed value makes that reminder unreadable; its neighbours are still listed.
TEST_F(Store, DamagedRemindersAreSkipped) {
    // Only the first eight bytes are set, the rest are zero; the array lends its first 2, 8 or 12
    // bytes to the undersized and oversized cases.
    const BYTE twelve[12] = {0xEA, 0x07, 1, 0, 0, 0, 1, 0};
    SYSTEMTIME month13 = at(2026, 13, 1, 0, 0), month0 = at(2026, 0, 1, 0, 0);
    struct Case {
        const wchar_t* what;
        const wchar_t* value;
        // Every damaged case is written as REG_BINARY, whatever type the value normally has.
        const void* data; // null: delete the value
        DWORD size;
    } cases[] = {
        {L"no text", L"ReminderText", nullptr, 0},     {L"no frequency", L"Frequency", nullptr, 0},
        {L"no due", L"Due", nullptr, 0},               {L"no postponement", L"RemindLater", nullptr, 0},
        {L"no active", L"Active", nullptr, 0},         {L"no yes text", L"YesText", nullptr, 0},
        {L"no command", L"Cmd", nullptr, 0},           {L"short due", L"Due", twelve, 12},
        {L"month 13", L"Due", &month13, 16},           {L"month 0 later", L"RemindLater", &month0, 16},
        {L"8-byte later", L"RemindLater", twelve, 8},  {L"short frequency", L"Frequency", twelve, 2},
        {L"long active", L"Active", twelve, 12},
    };
    // Two readable neighbours that must stay listed, in this order, around each damaged record.
    Owned first(custom(L"First")), last(custom(L"Last"));
    ASSERT_TRUE(saveReminder(first));
    ASSERT_TRUE(saveReminder(last));
    for (const auto& c : cases) {
        // A fresh readable "Broken" is saved each time, so every case damages exactly one value.
        Owned broken(custom(L"Broken"));
        ASSERT_TRUE(saveReminder(broken));
        std::wstring key = CUSTOM + L"\\Default\\Broken";
        if (c.data) setRaw(key, c.value, REG_BINARY, c.data, c.size);
        else deleteValue(key, c.value);
        Listing list(getReminders(TRUE, nullptr));
        EXPECT_EQ((std::vector<std::wstring>{L"First", L"Last"}), list.names()) << c.what;
        // Removing the key restores the clean state before the next case; an ASSERT here stops the
        // loop if deletion fails.
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()));
    }
}

TEST_F(Store, NamesFromTheDefaultValueAndOverlongKeys) {
    // A custom reminder's default value only spells its key name; any other text there would make
    // the next save write a second key and leave this one due for ever.
    struct Case {
        const wchar_t* defaultValue;
        const wchar_t* shown;
    } const CASES[] = {{L"BACKUP", L"BACKUP"}, {L"Weekly backup", L"Backup"}, {L"", L"Backup"}};
    const SYSTEMTIME NEXT = at(2027, 1, 7, 9, 0);
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.defaultValue)));
        Owned rem(custom(L"Backup"));
        ASSERT_TRUE(saveReminder(rem));
        // Overwrites the default value that the save just made, with a size that counts the
        // terminating zero.
        setRaw(CUSTOM + L"\\Default\\Backup", nullptr, REG_SZ, c.defaultValue, DWORD((wcslen(c.defaultValue) + 1) * 2));
        Listing list(getReminders(TRUE, nullptr));
        ASSERT_EQ(std::vector<std::wstring>{c.shown}, list.names());
        *list.head->reminder->nextDue = NEXT;
        ASSERT_TRUE(saveReminder(list.head->reminder));
        Listing after(getReminders(TRUE, nullptr));
        ASSERT_EQ(std::vector<std::wstring>{c.shown}, after.names());
        EXPECT_EQ(0, memcmp(&NEXT, after.head->reminder->nextDue, sizeof NEXT));
        // Cleared so the next case starts from no "Backup" key.
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, (CUSTOM + L"\\Default\\Backup").c_str()));
    }

    // A key written by other means, with a name longer than any the suite writes.
    Owned other(custom(L"x"));
    ASSERT_TRUE(saveReminder(other));
    // Thirty characters, more than the 25 the store accepts, as the next test shows.
    std::wstring longName = CUSTOM + L"\\Default\\" + std::wstring(30, L'z');
    createKey(longName);
    HKEY from, to;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, (CUSTOM + L"\\Default\\x").c_str(), 0, KEY_READ, &from));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, KEY_ALL_ACCESS, &to));
    // Copies all values of "x" into the long key, so the only difference between the two records
    // is the key name length; only "x" must be listed.
    ASSERT_EQ(ERROR_SUCCESS, RegCopyTreeW(from, nullptr, to));
    RegCloseKey(from);
    RegCloseKey(to);
    Listing list(getReminders(TRUE, nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"x"}), list.names());
}

// What the reader would drop is refused on the way in, with nothing written: otherwise the call
// succeeds and the reminder (or group) is never seen again.
TEST_F(Store, WhatCouldNotBeReadBackIsNotWritten) {
    // 25 is the longest name and group accepted; 26 and 30 are each one step past it for the
    // checks below.
    const std::wstring NAME25(25, L'n'), NAME26(26, L'n'), GROUP30(30, L'g');
    Owned kept(custom(L"Kept"));
    ASSERT_TRUE(saveReminder(kept));
    // Snapshot of Kept's stored due date, used to show that failed saves of its clones change
    // nothing.
    const RawValue keptDue = raw(CUSTOM + L"\\Default\\Kept", L"Due");

    EXPECT_FALSE(renameReminder(TRUE, nullptr, L"Kept", NAME26.c_str()));
    EXPECT_EQ(DWORD(ERROR_INVALID_NAME), GetLastError());
    EXPECT_FALSE(createGroup(TRUE, GROUP30.c_str()));
    EXPECT_EQ(DWORD(ERROR_INVALID_NAME), GetLastError());
    // A too-long built-in group is refused too; only the result is checked here.
    EXPECT_FALSE(createGroup(FALSE, GROUP30.c_str()));
    // Even where such a group exists (made by hand), nothing is moved into it.
    createKey(CUSTOM + L"\\" + NAME26);
    EXPECT_FALSE(moveReminder(kept, nullptr, NAME26.c_str()));
    EXPECT_EQ(DWORD(ERROR_INVALID_NAME), GetLastError());
    // A refused move leaves the record's group untouched.
    EXPECT_EQ(nullptr, kept->group);
    Owned longName(custom(L"Long"));
    free(longName->name);
    longName->name = wcsdupHeap(NAME26.c_str());
    // A save with a 26-character name fails with ERROR_INVALID_NAME.
    EXPECT_FALSE(saveReminder(longName));
    EXPECT_EQ(DWORD(ERROR_INVALID_NAME), GetLastError());

    struct DateCase {
        const char* what;
        SYSTEMTIME due;
        bool postponed;
    } const DATES[] = {
        {"month 13", at(2026, 13, 1, 9, 0), false}, {"month 0", at(2026, 0, 1, 9, 0), false},
        {"day 32", at(2026, 1, 32, 9, 0), false},   {"day 0", at(2026, 1, 0, 9, 0), false},
        {"31 April", at(2026, 4, 31, 9, 0), false}, {"hour 24", at(2026, 1, 5, 24, 0), false},
        {"minute 60", at(2026, 1, 5, 9, 60), false}, {"postponed to month 13", at(2026, 13, 1, 9, 0), true},
        {"postponed to hour 24", at(2026, 1, 5, 24, 0), true},
    };
    for (const DateCase& c : DATES) {
        SCOPED_TRACE(c.what);
        // Each clone carries Kept's name, so a wrongly accepted save would overwrite Kept's key;
        // the checks that follow compare against that key.
        Owned rem(cloneReminder(kept));
        ASSERT_TRUE(rem.r);
        if (c.postponed) {
            rem->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
            *rem->remindLater = c.due;
        } else {
            *rem->nextDue = c.due;
        }
        EXPECT_FALSE(saveReminder(rem));
        EXPECT_EQ(DWORD(ERROR_INVALID_DATA), GetLastError());
        EXPECT_EQ(keptDue.bytes, raw(CUSTOM + L"\\Default\\Kept", L"Due").bytes);
        // No 16-byte RemindLater may have been written, so a refused postponement leaves Kept
        // unpostponed.
        EXPECT_FALSE(raw(CUSTOM + L"\\Default\\Kept", L"RemindLater").bytes.size() == sizeof(SYSTEMTIME));
    }
    // After all refusals only Kept is listed.
    EXPECT_EQ((std::vector<std::wstring>{L"Kept"}), Listing(getReminders(TRUE, nullptr)).names());

    // The edges that are real: a 25-character name and group, and a 29th of February in a year
    // without one, which the yearly step carries a leap day into.
    EXPECT_TRUE(renameReminder(TRUE, nullptr, L"Kept", NAME25.c_str()));
    EXPECT_TRUE(createGroup(TRUE, NAME25.c_str()));
    // The renamed Kept now has the 25-character name; the new group of that length is listed after
    // Default.
    EXPECT_EQ((std::vector<std::wstring>{L"Default", NAME25}), groups(TRUE));
    Owned leap(custom(L"Leap"));
    *leap->nextDue = at(2027, 2, 29, 23, 59);
    EXPECT_TRUE(saveReminder(leap));
    // The second name here is Kept after its rename to 25 characters.
    EXPECT_EQ((std::vector<std::wstring>{L"Leap", NAME25}), Listing(getReminders(TRUE, nullptr)).names());
}

// A frequency the schedule does not know would leave the reminder due at every check.
TEST_F(Store, FrequenciesOutsideTheScheduleAreUnreadable) {
    // Values not above FREQ_ONCE, which is stored as 8, are expected to be read and saved; 9, 99
    // and the all-ones value must be refused both ways.
    for (DWORD frequency : {0u, 8u, 9u, 99u, 0xFFFFFFFFu}) {
        Owned rem(custom(L"Often"));
        ASSERT_TRUE(saveReminder(rem));
        // Four little-endian bytes, written over the saved Frequency.
        setRaw(CUSTOM + L"\\Default\\Often", L"Frequency", REG_BINARY, &frequency, 4);
        // One listed reminder when the value is in range, none otherwise.
        EXPECT_EQ(frequency <= FREQ_ONCE ? 1u : 0u, Listing(getReminders(TRUE, nullptr)).names().size()) << frequency;
        rem->frequency = int(frequency);
        // The same frequency set in the record must be accepted by a save exactly when the reader
        // would list it.
        EXPECT_EQ(frequency <= FREQ_ONCE, saveReminder(rem) != FALSE) << frequency;
    }
}

// A command is one Windows command line at most; a stored longer one is a lost command, and one too
// large for any command is not even read.
TEST_F(Store, CommandsAreOneCommandLineAtMost) {
    // 32767 characters is the longest accepted command, and it reads back unchanged.
    const std::wstring LONGEST(32767, L'c');
    Owned rem(custom(L"Long", nullptr, LONGEST.c_str()));
    ASSERT_TRUE(saveReminder(rem));
    Listing list(getReminders(TRUE, nullptr));
    ASSERT_EQ(1u, list.names().size());
    EXPECT_EQ(LONGEST, list.head->reminder->cmd);

    Owned tooLong(custom(L"Too long", nullptr, (LONGEST + L"c").c_str()));
    EXPECT_FALSE(saveReminder(tooLong));
    EXPECT_EQ(DWORD(ERROR_INVALID_DATA), GetLastError());
    // A refused save creates no key at all.
    EXPECT_FALSE(keyExists(CUSTOM + L"\\Default\\Too long"));

    // Stored commands one character past the limit and one of a million characters, both properly
    // protected for this user.
    for (size_t chars : {size_t(32768), size_t(1024 * 1024)}) {
        std::string blob = protect(std::wstring(chars, L'x'));
        ASSERT_FALSE(blob.empty());
        setRaw(CUSTOM + L"\\Default\\Long", L"Cmd", REG_BINARY, blob.data(), DWORD(blob.size()));
        Listing lost(getReminders(TRUE, nullptr));
        ASSERT_EQ(std::vector<std::wstring>{L"Long"}, lost.names()) << chars;
        // The reminder is kept but its command becomes empty and is marked lost.
        EXPECT_STREQ(L"", lost.head->reminder->cmd) << chars;
        EXPECT_TRUE(lost.head->reminder->cmdLost) << chars;
    }
}

// Every form of command the reader can't use: one protected by someone else (other entropy
// stands for another account, PC or a reset password), damaged, cut short, empty, or far too large.
struct LostCase {
    // Label shown in the test trace.
    const char* what;
    // Bytes that replace the stored Cmd value.
    std::string blob;
};

std::vector<LostCase> lostCommands() {
    const std::string good = protect(L"C:\\Tools\\backup.exe /all");
    std::string flippedMiddle = good, flippedLast = good;
    // One byte in the middle and one at the end are altered, so the blob keeps its length but no
    // longer unprotects.
    flippedMiddle[good.size() / 2] = char(flippedMiddle[good.size() / 2] ^ 0x5A);
    flippedLast.back() = char(flippedLast.back() ^ 0x01);
    std::string megabyte(1024 * 1024, '\0');
    // Deterministic filler derived from the index, a megabyte that is not a protected blob of this
    // user.
    for (size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = char(i * 7919 >> 3);
    return {
        {"other entropy", protect(L"C:\\Tools\\backup.exe /all", "another account")},
        {"byte flipped in the middle", flippedMiddle},
        {"last byte flipped", flippedLast},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"cut by one byte", good.substr(0, good.size() - 1)},
        {"first 10 bytes", good.substr(0, 10)},
        {"empty", std::string()},
        {"one byte", std::string(1, '\x01')},
        {"garbage", std::string(40, '\x03')},
        {"one megabyte", megabyte},
    };
}

// Where storeLost puts a reminder named "Backup" with no group.
const std::wstring LOST_KEY = CUSTOM + L"\\Default\\Backup";

// A stored reminder whose command the reader can't use; `blob` replaces what the save wrote.
void storeLost(const std::string& blob, Reminder* rem) {
    // The save must succeed first, so the key and every other value are the store's own; only Cmd
    // is then replaced.
    ASSERT_TRUE(saveReminder(rem));
    // The key path uses the group's text as the key name, and "Default" when the reminder has
    // none.
    setRaw(CUSTOM + L"\\" + (rem->group ? rem->group : L"Default") + L"\\" + rem->name, L"Cmd", REG_BINARY,
           blob.data(), DWORD(blob.size()));
}

TEST_F(Store, ALostCommandKeepsItsReminder) {
    // A readable neighbour saved once, which must stay readable across every lost case.
    Owned neighbour(custom(L"Neighbour", nullptr, L"notepad.exe"));
    ASSERT_TRUE(saveReminder(neighbour));
    for (const LostCase& c : lostCommands()) {
        SCOPED_TRACE(c.what);
        // An empty blob from a failed protect would duplicate the "empty" case rather than test
        // other entropy.
        ASSERT_FALSE(c.what == std::string("other entropy") && c.blob.empty());
        Owned want(custom(L"Backup"));
        want->frequency = FREQ_MONTHLY;
        want->active = FALSE;
        want->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
        *want->remindLater = at(2026, 12, 25, 8, 0);
        // Postponed, inactive and monthly, so the checks below show that all these survive a lost
        // command.
        storeLost(c.blob, want);

        Listing list(getReminders(TRUE, nullptr));
        ASSERT_EQ(2u, list.names().size());
        Reminder* got = findReminder(list.head, L"Backup");
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->cmdLost);
        EXPECT_STREQ(L"", got->cmd);
        EXPECT_STREQ(want->reminderText, got->reminderText);
        EXPECT_STREQ(want->yesText, got->yesText);
        EXPECT_EQ(FREQ_MONTHLY, got->frequency);
        EXPECT_FALSE(got->active);
        EXPECT_EQ(0, memcmp(want->nextDue, got->nextDue, sizeof(SYSTEMTIME)));
        ASSERT_TRUE(got->remindLater);
        EXPECT_EQ(0, memcmp(want->remindLater, got->remindLater, sizeof(SYSTEMTIME)));
        Reminder* other = findReminder(list.head, L"Neighbour");
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->cmdLost);
        EXPECT_STREQ(L"notepad.exe", other->cmd);

        // Saved with its mark (an answered popup, a copy of the record), the stored bytes stay.
        incrementReminder(got, FALSE);
        ASSERT_TRUE(saveReminder(got));
        // A clone keeps the mark, so saving the copy also leaves the blob alone.
        Owned copy(cloneReminder(got));
        EXPECT_TRUE(copy->cmdLost);
        ASSERT_TRUE(saveReminder(copy));
        RawValue kept = raw(LOST_KEY, L"Cmd");
        ASSERT_TRUE(kept.present);
        EXPECT_TRUE(std::string(kept.bytes.begin(), kept.bytes.end()) == c.blob);
        Listing answered(getReminders(TRUE, nullptr));
        // The advanced due date from the answer was written even though Cmd was left untouched.
        EXPECT_EQ(0, memcmp(got->nextDue, findReminder(answered.head, L"Backup")->nextDue, sizeof(SYSTEMTIME)));

        // Saved without the mark, the command is protected again and reads back.
        got->cmdLost = FALSE;
        free(got->cmd);
        got->cmd = wcsdupHeap(L"notepad.exe backup.txt");
        ASSERT_TRUE(saveReminder(got));
        Listing resaved(getReminders(TRUE, nullptr));
        Reminder* back = findReminder(resaved.head, L"Backup");
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->cmdLost);
        EXPECT_STREQ(L"notepad.exe backup.txt", back->cmd);
        // Clears the key so the next case saves "Backup" from scratch.
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, LOST_KEY.c_str()));
    }
}

// An empty command saved without the mark is a command like any other, never a lost one.
TEST_F(Store, AnEmptyCommandIsNotALostOne) {
    Owned rem(custom(L"Backup", nullptr, L""));
    ASSERT_TRUE(saveReminder(rem));
    Listing list(getReminders(TRUE, nullptr));
    ASSERT_EQ(1u, list.names().size());
    EXPECT_FALSE(list.head->reminder->cmdLost);
}

// Renamed or moved, a reminder takes its lost command's bytes along; one too large for any command
// is left behind and the reminder gets an empty command it can read.
TEST_F(Store, RenamedAndMovedLostCommandsGoAlong) {
    // Target group for the moves below.
    ASSERT_TRUE(createGroup(TRUE, L"Work"));
    // A blob protected with extra entropy, which the store reads as a lost command.
    const std::string foreign = protect(L"backup.exe", "another account");
    ASSERT_FALSE(foreign.empty());
    auto storedCmd = [](const std::wstring& key) {
        RawValue v = raw(key, L"Cmd");
        return std::string(v.bytes.begin(), v.bytes.end());
    };

    Owned rem(custom(L"Backup"));
    storeLost(foreign, rem);
    ASSERT_TRUE(renameReminder(TRUE, nullptr, L"Backup", L"Nightly"));
    // The rename leaves no old key behind, and the foreign bytes arrive unchanged in the new one.
    EXPECT_FALSE(keyExists(LOST_KEY));
    EXPECT_TRUE(storedCmd(CUSTOM + L"\\Default\\Nightly") == foreign);

    Listing listed(getReminders(TRUE, nullptr));
    ASSERT_EQ(std::vector<std::wstring>{L"Nightly"}, listed.names());
    Reminder* nightly = listed.head->reminder;
    EXPECT_TRUE(nightly->cmdLost);
    // Moving a listed record whose command is lost copies the blob into the target group.
    ASSERT_TRUE(moveReminder(nightly, nullptr, L"Work"));
    EXPECT_TRUE(storedCmd(CUSTOM + L"\\Work\\Nightly") == foreign);
    Listing moved(getReminders(TRUE, L"Work"));
    ASSERT_EQ(std::vector<std::wstring>{L"Nightly"}, moved.names());
    EXPECT_TRUE(moved.head->reminder->cmdLost);

    Owned large(custom(L"Large"));
    // A megabyte blob, too large for any command, so the move does not carry it along.
    storeLost(std::string(1024 * 1024, '\x07'), large);
    Listing before(getReminders(TRUE, nullptr));
    ASSERT_EQ(std::vector<std::wstring>{L"Large"}, before.names());
    ASSERT_TRUE(moveReminder(before.head->reminder, nullptr, L"Work"));
    Listing work(getReminders(TRUE, L"Work"));
    Reminder* got = findReminder(work.head, L"Large");
    ASSERT_TRUE(got);
    // After the move the reminder has an empty command it can read and is no longer marked lost.
    EXPECT_FALSE(got->cmdLost);
    EXPECT_STREQ(L"", got->cmd);
}

TEST_F(Store, OpeningGroupKeys) {
    // With a null group the custom class opens Default.
    HKEY key = openRemindersKey(TRUE, nullptr, KEY_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, static_cast<HANDLE>(key));
    RegCloseKey(key);
    SetLastError(1234);
    // The built-in class has no default group: INVALID_HANDLE_VALUE, and the last error is left as
    // it was.
    EXPECT_EQ(INVALID_HANDLE_VALUE, static_cast<HANDLE>(openRemindersKey(FALSE, nullptr, KEY_READ)));
    EXPECT_EQ(1234u, GetLastError());
    // Built-in groups are looked up by display name ignoring case, so "system care" opens key
    // "System".
    key = openRemindersKey(FALSE, L"system care", KEY_READ); // display names, any case
    ASSERT_NE(INVALID_HANDLE_VALUE, static_cast<HANDLE>(key));
    RegCloseKey(key);
    // The built-in key name itself is not a display name and is not found.
    EXPECT_EQ(INVALID_HANDLE_VALUE, static_cast<HANDLE>(openRemindersKey(FALSE, L"System", KEY_READ)));

    // How a first run is recognised: "Default" is missing.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, (CUSTOM + L"\\Default").c_str()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, static_cast<HANDLE>(openRemindersKey(TRUE, nullptr, KEY_READ)));
    EXPECT_EQ(2u, GetLastError());
}

TEST_F(Store, BuiltinGroupNames) {
    createKey(BUILTIN + L"\\Nameless"); // no display name: passed over, never compared
    // Maps a display name, ignoring case, to the key name; HeapText releases the returned string.
    HeapText key(findBuiltinGroupName(L"SYSTEM CARE"));
    EXPECT_STREQ(L"System", key.get());
    // Neither a key name nor a key without a display name can be found this way.
    EXPECT_EQ(nullptr, findBuiltinGroupName(L"Nameless"));
    EXPECT_EQ(nullptr, findBuiltinGroupName(L"System"));
    // The group list shows display names, with a key that has none listed under its key name.
    EXPECT_EQ((std::vector<std::wstring>{L"Nameless", L"Other", L"Security", L"System Care"}), groups(FALSE));
    EXPECT_EQ((std::vector<std::wstring>{L"Default"}), groups(TRUE));
}

TEST_F(Store, SavingIntoAMissingGroupCreatesNothing) {
    Owned rem(custom(L"Lost", L"Nowhere"));
    EXPECT_FALSE(saveReminder(rem));
    // Error 2 (ERROR_FILE_NOT_FOUND), and the group key is not created by the save.
    EXPECT_EQ(2u, GetLastError());
    EXPECT_FALSE(keyExists(CUSTOM + L"\\Nowhere"));
}

// Key names that would address the group itself or a hidden nested key are refused.
TEST_F(Store, NamesThatAreNotKeyNamesAreRefused) {
    // Empty, a nested path, a lone backslash, and a relative path that climbs upward.
    for (const wchar_t* name : {L"", L"a\\b", L"\\", L"..\\..\\x"}) {
        Owned rem(custom(name));
        EXPECT_FALSE(saveReminder(rem)) << name;
        EXPECT_EQ(DWORD(ERROR_INVALID_NAME), GetLastError());
        // Each name is also refused for deleting the reminder and for creating or deleting a
        // group.
        EXPECT_FALSE(deleteReminder(rem));
        EXPECT_FALSE(createGroup(TRUE, name));
        EXPECT_FALSE(deleteGroup(TRUE, name));
    }
    // None of the refused calls removed or added keys in the custom tree.
    EXPECT_TRUE(keyExists(CUSTOM + L"\\Default"));
    EXPECT_TRUE(keyExists(CUSTOM));
    EXPECT_EQ((std::vector<std::wstring>{L"Default"}), groups(TRUE));
}

TEST_F(Store, GroupsAreCreatedAndDeleted) {
    Owned rem(custom(L"Keep", L"Work"));
    ASSERT_TRUE(createGroup(TRUE, L"Work"));
    ASSERT_TRUE(saveReminder(rem));
    // Creating a group that exists under another letter case succeeds and keeps its reminders.
    EXPECT_TRUE(createGroup(TRUE, L"work")); // exists: opened, its reminders stay
    EXPECT_EQ(1u, Listing(getReminders(TRUE, L"Work")).names().size());
    // A custom group is deleted with the reminder in it.
    EXPECT_TRUE(deleteGroup(TRUE, L"Work"));
    EXPECT_FALSE(keyExists(CUSTOM + L"\\Work"));

    // A built-in group: its reminders go, then the group.
    Owned av(custom(L"Scan", L"Security"));
    av->isCustom = FALSE;
    av->id = wcsdupHeap(L"Anti-Virus");
    ASSERT_TRUE(saveReminder(av));
    // A built-in group is found by display name in any case; its reminder and then its key go.
    EXPECT_TRUE(deleteGroup(FALSE, L"security"));
    EXPECT_EQ((std::vector<std::wstring>{L"Other", L"System Care"}), groups(FALSE));
    EXPECT_TRUE(createGroup(FALSE, L"Security"));
    // Recreating a built-in group writes the given name as the new key's display name.
    EXPECT_EQ(L"Security", std::wstring(reinterpret_cast<wchar_t*>(raw(BUILTIN + L"\\Security", nullptr).bytes.data())));
}

TEST_F(Store, AGroupWithAnUnreadableReminderIsKept) {
    ASSERT_TRUE(createGroup(TRUE, L"Work"));
    Owned good(custom(L"Good", L"Work")), bad(custom(L"Bad", L"Work"));
    ASSERT_TRUE(saveReminder(good));
    ASSERT_TRUE(saveReminder(bad));
    // Removing YesText makes "Bad" unreadable, so the whole group delete fails and its key stays.
    deleteValue(CUSTOM + L"\\Work\\Bad", L"YesText");
    EXPECT_FALSE(deleteGroup(TRUE, L"Work"));
    EXPECT_TRUE(keyExists(CUSTOM + L"\\Work\\Bad"));
}

TEST_F(Store, DeleteAllEmptiesBothClasses) {
    ASSERT_TRUE(createGroup(TRUE, L"Work"));
    Owned a(custom(L"A", L"Work")), b(custom(L"B"));
    ASSERT_TRUE(saveReminder(a));
    ASSERT_TRUE(saveReminder(b));
    // Both custom and built-in groups are removed, but the custom root key itself remains.
    EXPECT_TRUE(deleteAllReminders());
    EXPECT_TRUE(groups(TRUE).empty());
    EXPECT_TRUE(groups(FALSE).empty());
    EXPECT_TRUE(keyExists(CUSTOM));
}

TEST_F(Store, Rename) {
    Owned a(custom(L"Backup")), b(custom(L"Other"));
    ASSERT_TRUE(saveReminder(a));
    ASSERT_TRUE(saveReminder(b));

    EXPECT_FALSE(renameReminder(TRUE, nullptr, L"Missing", L"X"));
    // Error 2 (ERROR_FILE_NOT_FOUND) when the source reminder does not exist.
    EXPECT_EQ(2u, GetLastError());

    // A planted error code shows that a successful rename resets it to 0.
    SetLastError(99);
    // The source name is matched regardless of case.
    EXPECT_TRUE(renameReminder(TRUE, nullptr, L"backup", L"Nightly"));
    EXPECT_EQ(0u, GetLastError());
    EXPECT_EQ((std::vector<std::wstring>{L"Nightly", L"Other"}), Listing(getReminders(TRUE, nullptr)).names());
    EXPECT_FALSE(keyExists(CUSTOM + L"\\Default\\Backup"));

    // Only the letter case changes: the reminder stays and shows the new spelling.
    EXPECT_TRUE(renameReminder(TRUE, nullptr, L"Nightly", L"NIGHTLY"));
    EXPECT_EQ((std::vector<std::wstring>{L"NIGHTLY", L"Other"}), Listing(getReminders(TRUE, nullptr)).names());
    EXPECT_TRUE(renameReminder(TRUE, nullptr, L"nightly", L"Nightly2"));
    EXPECT_EQ((std::vector<std::wstring>{L"Nightly2", L"Other"}), Listing(getReminders(TRUE, nullptr)).names());

    // Onto another reminder of the group: refused, both kept.
    EXPECT_FALSE(renameReminder(TRUE, nullptr, L"Nightly2", L"other"));
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(2u, Listing(getReminders(TRUE, nullptr)).names().size());
}

TEST_F(Store, Move) {
    ASSERT_TRUE(createGroup(TRUE, L"Work"));
    Owned rem(custom(L"Report"));
    ASSERT_TRUE(saveReminder(rem));

    // A move into a missing group fails and leaves both the record and the registry as they were.
    EXPECT_FALSE(moveReminder(rem, nullptr, L"Nowhere"));
    EXPECT_EQ(nullptr, rem->group);
    EXPECT_EQ(1u, Listing(getReminders(TRUE, nullptr)).names().size());

    // Into its own group (any spelling): it stays.
    EXPECT_TRUE(moveReminder(rem, nullptr, L"default"));
    EXPECT_EQ(1u, Listing(getReminders(TRUE, nullptr)).names().size());

    EXPECT_TRUE(moveReminder(rem, nullptr, L"Work"));
    // A successful move records the target group in the reminder.
    EXPECT_STREQ(L"Work", rem->group);
    EXPECT_TRUE(Listing(getReminders(TRUE, nullptr)).names().empty());
    EXPECT_EQ(1u, Listing(getReminders(TRUE, L"Work")).names().size());

    // Onto a reminder of the same name in the target: refused, both kept.
    Owned twin(custom(L"report"));
    ASSERT_TRUE(saveReminder(twin));
    // "report" and "Report" clash regardless of case, so the move fails with ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(moveReminder(twin, nullptr, L"Work"));
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(1u, Listing(getReminders(TRUE, nullptr)).names().size());
    EXPECT_EQ(1u, Listing(getReminders(TRUE, L"Work")).names().size());
}

TEST_F(Store, DeleteLeavesTheRecord) {
    Owned rem(custom(L"Gone"));
    ASSERT_TRUE(saveReminder(rem));
    // Deleting removes the key but leaves the caller's record intact.
    EXPECT_TRUE(deleteReminder(rem));
    EXPECT_STREQ(L"Gone", rem->name);
    // A second delete finds nothing and fails with error 2 (ERROR_FILE_NOT_FOUND).
    EXPECT_FALSE(deleteReminder(rem));
    EXPECT_EQ(2u, GetLastError());
}

// Default group path used by the generator and by subkeys().
const std::wstring GROUP = CUSTOM + L"\\Default";

// Each field is drawn either from a plausible range or, on the other branch, from a wider one that
// can give invalid values such as month 0, day 35 or minute 65.
SYSTEMTIME hostileDate(Rng& rng) {
    SYSTEMTIME t{};
    t.wYear = WORD(pick(rng, 4) ? 2020 + pick(rng, 10) : pick(rng, 65536));
    t.wMonth = WORD(pick(rng, 4) ? 1 + pick(rng, 12) : pick(rng, 15));
    t.wDay = WORD(pick(rng, 4) ? 1 + pick(rng, 28) : pick(rng, 40));
    t.wHour = WORD(pick(rng, 4) ? pick(rng, 24) : pick(rng, 30));
    t.wMinute = WORD(pick(rng, 4) ? pick(rng, 60) : pick(rng, 70));
    return t;
}

// One record as anyone with the registry editor might leave it.
void writeHostileRecord(Rng& rng, const std::wstring& keyName, const std::string& shortCmd) {
    // Names in the list can repeat within a round, so a key may be written twice; values not
    // rewritten the second time stay from the first.
    const std::wstring path = GROUP + L"\\" + keyName;
    createKey(path);
    auto setValue = [&](const wchar_t* name, DWORD type, const void* data, size_t size) {
        setRaw(path, name, type, data, DWORD(size));
    };
    auto setText = [&](const wchar_t* name, const std::wstring& text) {
        setValue(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    };
    // Default value: absent, the key name, another text containing it, the key name in upper case,
    // or random text.
    switch (pick(rng, 5)) {
    case 0: break; // no default value
    case 1: setText(nullptr, keyName); break;
    case 2: setText(nullptr, L"Weekly " + keyName); break;
    case 3: {
        std::wstring upper = keyName;
        CharUpperW(upper.data());
        setText(nullptr, upper);
        break;
    }
    default: setText(nullptr, noise(rng, 40));
    }
    // Each value is left out on one branch of pick, giving records with missing fields.
    if (pick(rng, 12)) setText(L"ReminderText", noise(rng, 60));
    const DWORD FREQUENCIES[] = {0, 1, 5, 6, 7, 8, 9, 99, 0xFFFFFFFF};
    DWORD frequency = FREQUENCIES[pick(rng, int(std::size(FREQUENCIES)))];
    // Frequencies in and out of range, sometimes written as two bytes only.
    if (pick(rng, 12)) setValue(L"Frequency", REG_BINARY, &frequency, pick(rng, 10) ? 4 : 2);
    SYSTEMTIME due = hostileDate(rng), later = hostileDate(rng);
    // A due date sometimes cut to 12 bytes.
    if (pick(rng, 12)) setValue(L"Due", REG_BINARY, &due, pick(rng, 10) ? sizeof due : 12);
    const DWORD none = 0;
    // RemindLater is always written: either the four-byte "not postponed" form or a date,
    // sometimes cut to 8 bytes.
    if (pick(rng, 2)) setValue(L"RemindLater", REG_BINARY, &none, 4);
    else setValue(L"RemindLater", REG_BINARY, &later, pick(rng, 10) ? sizeof later : 8);
    // Active may be 0, 1 or 2.
    DWORD active = pick(rng, 3);
    if (pick(rng, 12)) setValue(L"Active", REG_BINARY, &active, 4);
    if (pick(rng, 12)) setText(L"YesText", noise(rng, 20));
    // Command: absent, random bytes of up to 299 bytes, or a blob protected for this user.
    switch (pick(rng, 6)) {
    case 0: break;
    case 1: {
        std::string junk;
        for (int n = pick(rng, 300); n > 0; --n) junk += char(pick(rng, 256));
        setValue(L"Cmd", REG_BINARY, junk.data(), junk.size());
        break;
    }
    default: setValue(L"Cmd", REG_BINARY, shortCmd.data(), shortCmd.size());
    }
}

// Names of the direct subkeys of Default, in enumeration order; an empty list if the group cannot
// be opened.
std::vector<std::wstring> subkeys() {
    std::vector<std::wstring> names;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, GROUP.c_str(), 0, KEY_READ, &key)) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // Reset each pass, because RegEnumKeyExW writes the name length back into it.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

// Whatever the records hold, what the store lists can be scheduled, answered and saved: a listed
// reminder is under its own key, its dates and frequency are real, its next date moves past now,
// and saving the answer neither fails nor makes a second key.
TEST_F(Store, HostileRecordsThatAreListedCanBeAnsweredAndSaved) {
    // A fixed seed makes every round the same on each run, so a failure can be repeated by its
    // round number.
    Rng rng(1204);
    const std::string SHORT_CMD = protect(L"notepad.exe");
    ASSERT_FALSE(SHORT_CMD.empty());
    const wchar_t* NAMES[] = {L"Backup", L"backup2", L" lead", L"Weekly backup", L"x", L"Twenty-five characters..",
                              L"Scan & clean", L"Z"};
    SYSTEMTIME now;
    GetLocalTime(&now);
    int listedInAll = 0;
    for (int round = 0; round < 300; ++round) {
        // Deletes Default with its contents; createKey then recreates it along with the first
        // record.
        RegDeleteTreeW(HKEY_CURRENT_USER, GROUP.c_str());
        for (int n = 1 + pick(rng, 3); n > 0; --n) {
            std::wstring name = NAMES[pick(rng, int(std::size(NAMES)))];
            writeHostileRecord(rng, name, SHORT_CMD);
        }
        // Snapshot taken before listing, to compare with after all answers are saved.
        const std::vector<std::wstring> keysBefore = subkeys();
        Listing list(getReminders(TRUE, nullptr));
        for (ReminderList* n = list.head; n; n = n->next) {
            Reminder* rem = n->reminder;
            ++listedInAll;
            SCOPED_TRACE(testing::Message() << "round " << round << " reminder " << testing::PrintToString(std::wstring(rem->name)));
            bool ownKey = false;
            // Each listed name must match an existing key ignoring case, since a default value in
            // another case can change the shown name.
            for (const std::wstring& k : keysBefore) ownKey = ownKey || _wcsicmp(k.c_str(), rem->name) == 0;
            ASSERT_TRUE(ownKey);
            ASSERT_GE(rem->frequency, FREQ_DAILY);
            ASSERT_LE(rem->frequency, FREQ_ONCE);
            // Answers as a popup would; for anything but FREQ_ONCE the next date must then be
            // after now.
            incrementReminder(rem, FALSE);
            if (rem->frequency != FREQ_ONCE) {
                ASSERT_FALSE(isRemDue(rem, &now));
            }
            ASSERT_TRUE(saveReminder(rem)) << GetLastError();
        }
        // Saving the answers must neither add nor remove keys, checked in enumeration order.
        ASSERT_EQ(keysBefore, subkeys()) << "round " << round;
    }
    // The generator must leave enough readable records for the checks above to mean something.
    EXPECT_GT(listedInAll, 30);
}

} // namespace
