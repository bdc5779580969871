// Reminder files: the exact bytes written, what comes back, and what a bad file may not do.
#include <gtest/gtest.h>

#include "fixture.h"
#include "impexp.h"
#include "mgr_support.h"
#include "reminderfile.h"

#include <commctrl.h>

#include <random>

namespace {

// The test thread's ID, taken once at start-up. Every box the import and export open here belongs
// to this thread, which is where ModalScript and ModalAnswer look for them.
const DWORD ME = GetCurrentThreadId();

class ReminderFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareStore();
        // The code under test reads hInst, which here is the test program's own module.
        hInst = GetModuleHandleW(nullptr);
        init(0x200);
        // A fresh folder for each test, so file counts and names start from nothing.
        folder = makeTempFolder(L"tlm");
    }
    std::wstring folder;
    std::wstring file(const wchar_t* name) const { return folder + L"\\" + name; }
};

// The SYSTEMTIME fields in order are year, month, weekday left at 0, day, hour, minute, second and
// milliseconds at 0.
SYSTEMTIME when(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) { return {y, mo, 0, d, h, mi, s, 0}; }

// A file that cannot be opened counts as carrying no commands.
bool fileCarriesCommands(const std::wstring& path) {
    File f(_wfopen(path.c_str(), L"rb"));
    return f && carriesCommands(readRecords(f));
}

// Runs the import as a double-click does: the commands (when the file carries any) taken, the type
// dialog answered with `button`, then the result.
std::wstring importByDialog(const std::wstring& path, int button) {
    // The steps are answered in order: the type dialog with button, then the result box with OK.
    // When the file carries commands, the commands dialog comes first and is answered with
    // IDC_CMDS_WITH.
    std::vector<ModalStep> steps = {{button}, {IDOK}};
    if (fileCarriesCommands(path)) steps.insert(steps.begin(), {IDC_CMDS_WITH});
    ModalScript answers(ME, steps);
    importReminders(path.c_str());
    const auto& w = answers.result();
    // When another number of boxes showed than scripted, the last text is not returned.
    return w.size() == steps.size() ? w.back().text : L"";
}

// Nine comma-separated fields: name, a flag, text, frequency, due time as dd-mm-yyyy_hh-mm-ss,
// another flag, a lone space each for yes text and command, and group. The due time
// 05-03-2026_09-30-00 is 5 March 2026, 9:30.
std::wstring goodLine(const wchar_t* name) {
    return std::wstring(name) + L",1,Some text,3,05-03-2026_09-30-00,1, , ,Default\r\n";
}

// Puts a reminder with an id, a yes text and a quoted command into the non-custom half of the
// store. The name and text are copied into std::wstring because createReminder takes non-const
// pointers.
void storeBuiltin(const wchar_t* group, const wchar_t* id, const wchar_t* text) {
    createGroup(FALSE, group);
    std::wstring n = id, t = text;
    SYSTEMTIME due = when(2027, 1, 31, 23, 59, 58);
    Reminder* rem = createReminder(n.data(), FALSE, t.data(), FREQ_YEARLY, &due, FALSE, nullptr, L"&Scan now",
                                   L"\"C:\\Program Files\\Scanner\\scan.exe\" /all", group);
    rem->id = wcsdupHeap(id);
    saveReminder(rem);
    freeReminder(rem);
}

} // namespace

TEST_F(ReminderFiles, TheWorkedExampleByteForByte) {
    storeCustom(L"Default", L"Backup", when(2026, 3, 5, 9, 30, 0), L"Back up files", 3);
    struct Case {
        const wchar_t* given;
        const wchar_t* written;
    } cases[] = {{L"library", L"library.tlm"}, {L"Library.TLM", L"Library.TLM"}};
    // A name without an extension is written with .tlm added. A name that already ends in .TLM, in
    // any case, keeps its own spelling.
    for (const Case& c : cases) {
        ExportResult result = exportLibrary(file(c.given).c_str());
        ASSERT_TRUE(result.ok) << result.code;
        EXPECT_EQ(1, result.count);
        // Compared without regard to case, as Windows paths are.
        EXPECT_EQ(_wcsicmp(file(c.written).c_str(), result.path.c_str()), 0) << result.path;
        std::string bytes = readFileBytes(file(c.written));
        // The file holds exactly the record's UTF-16 bytes and a CRLF.
        EXPECT_EQ(utf16(L"Backup,1,Back up files,3,05-03-2026_09-30-00,1, , ,Default\r\n"), bytes);
        // The first six bytes are the start of "Backup" in little-endian UTF-16, so no byte-order
        // mark comes first.
        EXPECT_EQ(std::string("\x42\x00\x61\x00\x63\x00", 6), bytes.substr(0, 6));
    }
    // An empty library is an empty file, and replacing with it leaves the empty group "Default".
    deleteGroup(TRUE, L"Default");
    ExportResult empty = exportLibrary(file(L"empty").c_str());
    ASSERT_TRUE(empty.ok);
    // With no reminders left, the export writes a file of zero bytes.
    EXPECT_EQ(0u, readFileBytes(file(L"empty.tlm")).size());
    storeCustom(L"Default", L"Doomed", when(2026, 3, 5, 9, 30, 0));
    EXPECT_EQ(0u, importByDialog(file(L"empty.tlm"), IDC_REPLACE).find(lang(0x221)));
    EXPECT_TRUE(storedNames(TRUE, L"Default").empty());
    HKEY key;
    // After that replace, the Default group's registry key must still exist under
    // REMINDERS_KEY\Custom.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, REMINDERS_KEY L"\\Custom\\Default", 0, KEY_READ, &key));
    RegCloseKey(key);
}

TEST_F(ReminderFiles, HardTextsComeBackFieldForField) {
    // A group name with non-ASCII letters and an ampersand, which must come back exactly.
    makeGroup(L"Ärger & Co");
    // Commas, backslashes, a tab, mixed line ends, a lone space, an empty text and non-ASCII
    // letters. The lone space and the empty text must come back different from each other.
    const wchar_t* texts[] = {L"a, b and c", L"C:\\Temp\\ and \\\\server\\share", L"tab\there", L"two\r\nlines\nand\rmore",
                              L" ", L"", L"Grüße, Straße, 日本語"};
    int i = 0;
    for (const wchar_t* t : texts) {
        std::wstring name = L"R" + std::to_wstring(i);
        // Odd indices go to Default and even ones to the other group. i % 9 equals i here, so the
        // seven texts get frequencies 0 to 6.
        storeCustom(i % 2 ? L"Default" : L"Ärger & Co", name.c_str(), when(2026, 2, 28, 0, 0, 0), t, i % 9);
        ++i;
    }
    storeBuiltin(L"Security", L"Scanner", L"Scan, then \\update\\");
    ReminderPtr cmdHolder = storedCustom(L"Default", L"R1");
    free(cmdHolder->cmd);
    // The old strings are freed before the fields get new heap copies. R1 gets a command with
    // quotes, a comma and a tab, and a yes text of one space.
    cmdHolder->cmd = wcsdupHeap(L"notepad.exe \"C:\\a,b.txt\"\t-x");
    free(cmdHolder->yesText);
    cmdHolder->yesText = wcsdupHeap(L" ");
    saveReminder(cmdHolder.get());

    // Flattens every reminder of both halves of the store into one sortable line of group, id or
    // "-", name, text, frequency, due time, active, yes text and command. Two states of the store
    // can then be compared as vectors whatever order they were listed in.
    auto snapshot = [] {
        std::vector<std::wstring> rows;
        for (BOOL custom : {TRUE, FALSE}) {
            StringList* groups = getGroups(custom);
            for (StringList* g = groups; g; g = g->next) {
                ReminderList* list = getReminders(custom, g->string);
                for (ReminderList* n = list; n; n = n->next) {
                    Reminder* r = n->reminder;
                    wchar_t due[64];
                    swprintf(due, 64, L"%d-%d-%d %d:%d:%d", r->nextDue->wYear, r->nextDue->wMonth, r->nextDue->wDay,
                             r->nextDue->wHour, r->nextDue->wMinute, r->nextDue->wSecond);
                    rows.push_back(std::wstring(g->string) + L"|" + (r->id ? r->id : L"-") + L"|" + r->name + L"|" +
                                   r->reminderText + L"|" + std::to_wstring(r->frequency) + L"|" + due + L"|" +
                                   std::to_wstring(r->active) + L"|" + r->yesText + L"|" + r->cmd);
                    freeReminder(r);
                }
                freeReminderList(list);
            }
            freeStringList(groups);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    std::vector<std::wstring> before = snapshot();
    // Eight lines: the seven custom reminders and the one built-in.
    ASSERT_EQ(8u, before.size());
    ASSERT_TRUE(exportLibrary(file(L"hard.tlm").c_str()).ok);
    // A replace with the library's own export must give back the same snapshot, field for field.
    EXPECT_EQ(0u, importByDialog(file(L"hard.tlm"), IDC_REPLACE).find(lang(0x221)));
    EXPECT_EQ(before, snapshot());
    // And once more, appended over itself: the same records, not doubled.
    EXPECT_EQ(0u, importByDialog(file(L"hard.tlm"), IDC_APPEND).find(lang(0x221)));
    EXPECT_EQ(before, snapshot());
}

TEST_F(ReminderFiles, BadFilesNeverCostAReminder) {
    // A text of a million characters, far longer than any text the store keeps.
    std::wstring huge = L"Huge,1," + std::wstring(1000000, L'x') + L",3,05-03-2026_09-30-00,1, , ,Default\r\n";
    std::wstring nul = L"Nul,1,te";
    // The NUL is appended on its own, since a wide literal would end at it.
    nul += L'\0';
    nul += L"xt,3,05-03-2026_09-30-00,1, , ,Default\r\n";
    std::string utf8 = "Backup,1,Back up files,3,05-03-2026_09-30-00,1, , ,Default\r\n";
    // 41 bytes, an odd count that cuts a UTF-16 character in half.
    std::string truncated = utf16(goodLine(L"Cut")).substr(0, 41);
    // The length is given because the literal holds zero bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff" "a", 33);
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::wstring> imported; // names that must land in "Default"; none: a garbage file
    } cases[] = {
        {"eight fields", utf16(L"Bad,1,t,3,05-03-2026_09-30-00,1, ,Default\r\n"), {}},
        {"ten fields", utf16(L"Bad,1,t,3,05-03-2026_09-30-00,1, , ,Default,more\r\n"), {}},
        {"month 13", utf16(L"Bad,1,t,3,05-13-2026_09-30-00,1, , ,Default\r\n"), {}},
        {"day 32", utf16(L"Bad,1,t,3,32-03-2026_09-30-00,1, , ,Default\r\n"), {}},
        {"29 February of a common year", utf16(L"Bad,1,t,3,29-02-2027_09-30-00,1, , ,Default\r\n"), {}},
        {"hour 24", utf16(L"Bad,1,t,3,05-03-2026_24-00-00,1, , ,Default\r\n"), {}},
        {"frequency 9", utf16(L"Bad,1,t,9,05-03-2026_09-30-00,1, , ,Default\r\n"), {}},
        {"name with a backslash", utf16(L"Ba\\\\d,1,t,3,05-03-2026_09-30-00,1, , ,Default\r\n"), {}},
        {"name too long", utf16(L"Abcdefghijklmnopqrstuvwxyz,1,t,3,05-03-2026_09-30-00,1, , ,Default\r\n"), {}},
        {"a million characters", utf16(huge), {}},
        {"embedded NUL", utf16(nul), {}},
        {"UTF-8", utf8, {}},
        {"odd byte count", truncated, {}},
        {"PNG", png, {}},
        {"byte-order mark", utf16(L"\xFEFF" + goodLine(L"Marked")), {L"Marked"}},
        {"third line empty", utf16(goodLine(L"A") + goodLine(L"B") + L"\r\n" + goodLine(L"C")), {L"A", L"B"}},
        {"a bad line among good ones", utf16(goodLine(L"A") + L"Bad,1\r\n" + goodLine(L"B")), {L"A", L"B"}},
        {"29 February of a leap year", utf16(L"Leap,1,t,3,29-02-2028_09-30-00,1, , ,Default\r\n"), {L"Leap"}},
    };
    // Each case is run as both Append and Replace.
    for (const Case& c : cases) {
        for (int button : {IDC_APPEND, IDC_REPLACE}) {
            SCOPED_TRACE(std::string(c.label) + (button == IDC_APPEND ? " / Append" : " / Replace"));
            // Every run starts from the same store: Keep1 in Default and Keep2 in Work.
            prepareStore();
            makeGroup(L"Work");
            storeCustom(L"Default", L"Keep1", when(2026, 6, 1, 8, 0, 0));
            storeCustom(L"Work", L"Keep2", when(2026, 6, 1, 8, 0, 0));
            writeFile(file(L"case.tlm"), c.bytes);
            std::wstring box = importByDialog(file(L"case.tlm"), button);
            // clean is true only for cases that import something with no bad line. "third line
            // empty" counts as clean and stores only A and B. "a bad line among good ones" also
            // stores A and B, but its box must start with the lang(0x220) text instead of
            // lang(0x221).
            bool clean = c.imported.size() && std::string(c.label).find("bad line") == std::string::npos;
            EXPECT_EQ(0u, box.find(lang(clean ? 0x221 : 0x220))) << box;
            int counted = button == IDC_APPEND ? 0x2D9 : 0x244; // an Append counts new ones apart
            // fillNumber puts the count into the chosen text, and the box must contain the result.
            // For example, both A-and-B cases need the number 2.
            EXPECT_NE(std::wstring::npos, box.find(fillNumber(lang(counted).c_str(), static_cast<long long>(c.imported.size()))))
                << box;
            std::vector<std::wstring> defaults = storedNames(TRUE, L"Default");
            std::vector<std::wstring> expected = c.imported;
            // Keep1 stays after any Append, and after any case that imports nothing: a garbage
            // file may not empty the store even on Replace.
            if (button == IDC_APPEND || c.imported.empty()) expected.insert(expected.begin(), L"Keep1");
            std::sort(defaults.begin(), defaults.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, defaults);
            // The same rule holds for the Work group and Keep2.
            bool workKept = button == IDC_APPEND || c.imported.empty();
            EXPECT_EQ(workKept, storedNames(TRUE, L"Work") == std::vector<std::wstring>{L"Keep2"});
        }
    }
}

TEST_F(ReminderFiles, AReplaceThatFailsPartWayPutsTheLibraryBack) {
    makeGroup(L"Work");
    storeCustom(L"Default", L"Keep1", when(2026, 6, 1, 8, 0, 0), L"first");
    storeCustom(L"Work", L"Keep2", when(2026, 6, 2, 9, 15, 30), L"second", FREQ_MONTHLY);
    storeBuiltin(L"Security", L"Scanner", L"scan");
    writeFile(file(L"three.tlm"), utf16(goodLine(L"N1") + goodLine(L"N2") + goodLine(L"N3")));
    File f(_wfopen(file(L"three.tlm").c_str(), L"rb"));
    FileContents contents = readRecords(f);
    ASSERT_EQ(3u, contents.records.size());
    // static, so the capture-free lambda can count its calls without capturing anything.
    static int calls;
    calls = 0;
    // The second save fails with ERROR_WRITE_FAULT after N1 was already stored, so the replace has
    // to undo work it had partly done.
    ImportResult result = importContents(contents, true, [](Reminder* rem) {
        if (++calls == 2) {
            SetLastError(ERROR_WRITE_FAULT);
            return 0;
        }
        return saveReminder(rem);
    });
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.restored);
    // Keep1 alone in Default means N1 was removed again.
    EXPECT_EQ((std::vector<std::wstring>{L"Keep1"}), storedNames(TRUE, L"Default"));
    ReminderPtr keep2 = storedCustom(L"Work", L"Keep2");
    ASSERT_TRUE(keep2);
    EXPECT_STREQ(L"second", keep2->reminderText);
    EXPECT_EQ(FREQ_MONTHLY, keep2->frequency);
    // The seconds of the due time survive, not only the date.
    EXPECT_EQ(30, keep2->nextDue->wSecond);
    StringList* groups = getGroups(FALSE);
    bool security = false;
    // The built-in group is listed under the name lang(0xA41), and it must still be there with
    // Scanner in it.
    for (StringList* g = groups; g; g = g->next) security |= wcscmp(g->string, lang(0xA41).c_str()) == 0;
    freeStringList(groups);
    EXPECT_TRUE(security);
    EXPECT_EQ((std::vector<std::wstring>{L"Scanner"}), storedNames(FALSE, lang(0xA41).c_str()));
}

TEST_F(ReminderFiles, AFailedExportLeavesTheOldFileAsItWas) {
    storeCustom(L"Default", L"Backup", when(2026, 3, 5, 9, 30, 0));
    std::wstring target = file(L"old.tlm");
    writeFile(target, "old contents");
    // Held open by another program that shares neither writing nor deleting.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // ModalAnswer presses OK on the error box that the export opens on this thread.
    ModalAnswer box(ME, IDOK);
    exportReminders(target.c_str());
    // The box must start with the lang(0x222) text.
    EXPECT_EQ(0u, box.result().text.find(lang(0x222))) << box.result().text;
    CloseHandle(held);
    // The old file's bytes are untouched after the handle is closed.
    EXPECT_EQ("old contents", readFileBytes(target));
    WIN32_FIND_DATAW found;
    // Counts the plain files in the folder, where only old.tlm may remain.
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    int files = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_EQ(1, files); // no temporary file left behind
}

TEST(ReminderFileLines, RecordsTheStoreCouldNotKeepAreRefused) {
    struct Case {
        const wchar_t* line;
        bool ok;
    } cases[] = {
        {L"A,1,t,3,05-03-2026_09-30-00,1, , ,Default", true},
        {L"A,,1,t,3,05-03-2026_09-30-00,1, , ,Default", true}, // a doubled comma is one separator
        {L"A,1,t,8,31-12-30827_23-59-59,0,x,y,G", true},
        {L"A,1,t,3,05-03-1600_09-30-00,1, , ,Default", false},
        {L"A,1,t,-1,05-03-2026_09-30-00,1, , ,Default", false},
        {L"A,x,t,3,05-03-2026_09-30-00,1, , ,Default", false},
        {L"A,1,t,3,5-3-2026_09-30-00,1, , ,Default", false},
        {L"A,1,t,3,05-03-2026_09-60-00,1, , ,Default", false},
        {L"A,1,t,3,05-03-2026_09-30-00x,1, , ,Default", false},
        {L" A,1,t,3,05-03-2026_09-30-00,1, , ,Default", false},
        {L" ,1,t,3,05-03-2026_09-30-00,1, , ,Default", false},
        {L"A,1,t,3,05-03-2026_09-30-00,1, , ,Gr\\\\oup", false},
        {L"A,1,t\\q,3,05-03-2026_09-30-00,1, , ,Default", false},
        {L"A,1,t\\0u,3,05-03-2026_09-30-00,1, , ,Default", false},
        {L"A,1,t\\,3,05-03-2026_09-30-00,1, , ,Default", false},
    };
    // From the cases above: frequency 8 with year 30827 and a zero flag is accepted, and year 1600
    // is refused. Also refused are frequency -1, a word as a flag, one-digit day and month, minute
    // 60, text after the time, a name with a leading space or made of one space, a backslash pair
    // in the group, and the escapes \q, \0u and a lone trailing backslash.
    for (const Case& c : cases) {
        FileRecord r;
        EXPECT_EQ(c.ok, parseRecord(c.line, r)) << c.line;
    }
    FileRecord blank;
    // In a field, a lone space stands for empty and \s for a real space. Text \s reads as " ", yes
    // text " " as "", and command \s as " ". Formatting writes the very same line back with CRLF.
    ASSERT_TRUE(parseRecord(L"A,1,\\s,3,05-03-2026_09-30-00,1, ,\\s,Default", blank));
    EXPECT_EQ(L" ", blank.text);
    EXPECT_EQ(L"", blank.yesText);
    EXPECT_EQ(L" ", blank.cmd);
    EXPECT_EQ(L"A,1,\\s,3,05-03-2026_09-30-00,1, ,\\s,Default\r\n", formatRecord(blank));
}

namespace {

// Generated damage to good record lines: whatever parses is a record the store can keep, and it
// writes back as a line that parses to the same record.
TEST(ReminderFileLines, DamagedLinesParseOnlyIntoStorableRecords) {
    const std::wstring GOOD[] = {L"Backup,1,Weekly\\nbackup\\c all,5,29-02-2028_09-30-00,1,&Run,notepad.exe,Default",
                                 L"Anti-Virus,0,Scan,7,31-12-2027_23-59-59,0, , ,Security"};
    const std::wstring PIECES[] = {L",", L"\\", L"\\c", L"\\0", L"-", L"_", L"99", L"13", L"32", L"24", L"60",
                                   L" ", L"\r", L"\n", L"..\\x", std::wstring(1, L'\0'), std::wstring(30, L'n')};
    // A fixed seed, so every run damages the lines the same way and a failure repeats.
    std::mt19937 rng(1206);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    // Most days of each month, with February at 29 and index 0 unused.
    static const int LONGEST[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Both lines must parse undamaged, or the damaged rounds would prove nothing.
    for (const std::wstring& good : GOOD) {
        FileRecord r;
        ASSERT_TRUE(parseRecord(good, r)) << testing::PrintToString(good);
    }
    for (int round = 0; round < 400; ++round) {
        std::wstring line = GOOD[pick(std::size(GOOD))];
        // One to three edits per round. Each replaces a character with one of the 75 from '0' on,
        // erases up to 5 characters, inserts a piece, or doubles up to 11 characters in place.
        for (int edits = 1 + int(pick(3)); edits > 0; --edits) {
            size_t at = pick(line.size() + 1);
            switch (pick(4)) {
            case 0: if (at < line.size()) line[at] = wchar_t(L'0' + pick(75)); break;
            case 1: line.erase(at, pick(6)); break;
            case 2: line.insert(at, PIECES[pick(std::size(PIECES))]); break;
            default: line.insert(at, line.substr(at, pick(12))); break;
            }
        }
        FileRecord r;
        // A line that fails to parse is fine; only what parses is checked.
        if (!parseRecord(line, r)) continue;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(line));
        // Name and group must not be empty, must fit MAX_NAME and must hold no backslash. Groups
        // are registry key names under REMINDERS_KEY, as the Default key check shows.
        for (const std::wstring& key : {r.name, r.group}) {
            ASSERT_FALSE(key.empty());
            ASSERT_LE(key.size(), size_t(MAX_NAME));
            ASSERT_EQ(std::wstring::npos, key.find(L'\\'));
        }
        ASSERT_GE(r.frequency, FREQ_DAILY);
        ASSERT_LE(r.frequency, FREQ_ONCE);
        ASSERT_TRUE(r.due.wMonth >= 1 && r.due.wMonth <= 12);
        ASSERT_TRUE(r.due.wDay >= 1 && r.due.wDay <= LONGEST[r.due.wMonth]);
        ASSERT_TRUE(r.due.wHour < 24 && r.due.wMinute < 60 && r.due.wSecond < 60);
        ASSERT_LE(r.text.size(), size_t(MAX_TEXT));
        for (const std::wstring* t : {&r.name, &r.text, &r.yesText, &r.cmd, &r.group})
            ASSERT_EQ(std::wstring::npos, t->find(L'\0'));
        // formatRecord ends with CRLF, which is cut off before parsing again. Formatting the
        // reparsed record must then give the identical line.
        std::wstring again = formatRecord(r);
        FileRecord back;
        ASSERT_TRUE(parseRecord(again.substr(0, again.size() - 2), back)) << testing::PrintToString(again);
        EXPECT_EQ(formatRecord(back), again);
    }
}

} // namespace

// A file's mark of the web, read from any bytes.
TEST(ReminderFileLines, TheZoneOfADownloadedFile) {
    struct Case {
        const char* text;
        int zone;
    } cases[] = {
        {"[ZoneTransfer]\r\nZoneId=3\r\n", 3},
        {"[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.test/\r\nHostUrl=https://example.test/r.tlm\r\n", 3},
        {"[ZoneTransfer]\nZoneId=0\n", 0},
        {"  zoneid = 4  \r\n", 4},
        {"ReferrerUrl=a=b\r\nZoneId=2", 2},
        {"", -1},
        {"[ZoneTransfer]\r\n", -1},
        {"ZoneId=\r\n", -1},
        {"ZoneId=three\r\n", -1},
        {"ZoneId=999\r\n", -1},
        {"ZoneId=-1\r\n", -1},
        {"ZoneId=3x\r\n", -1},
        {"\xff\xfe[\0Z\0", -1},
    };
    // The key and value match without regard to case and with the surrounding spaces trimmed, as "
    // zoneid = 4  " gives 4. A value without a final line end counts, as in ZoneId=2. Empty,
    // missing, non-numeric, 999, -1, trailing-letter and UTF-16 inputs all give -1.
    for (const Case& c : cases) EXPECT_EQ(c.zone, zoneOfIdentifier(c.text)) << c.text;
    std::mt19937 random(8128);
    for (int i = 0; i < 300; ++i) {
        // Random lengths below 200 bytes, three quarters of them drawn from the 12 characters of
        // "ZoneId=34\r\n ", so near-valid lines are common.
        std::string bytes(random() % 200, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 4 ? "ZoneId=34\r\n "[random() % 12] : random());
        int zone = zoneOfIdentifier(bytes);
        // Whatever the bytes, the result is -1 or a zone from 0 to 99.
        EXPECT_TRUE(zone >= -1 && zone <= 99) << zone;
    }
}

namespace {

// The rows of the commands dialog's list: name, group and command of each.
std::vector<std::wstring> commandRows(HWND dlg) {
    // Each row joins three columns with '|', and each column's text is cut at 511 characters.
    HWND list = GetDlgItem(dlg, IDC_CMDS_LIST);
    std::vector<std::wstring> rows;
    int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        std::wstring row;
        for (int column = 0; column < 3; ++column) {
            wchar_t text[512] = L"";
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 512;
            SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
            row += (column ? L"|" : L"") + std::wstring(text);
        }
        rows.push_back(row);
    }
    return rows;
}

std::wstring storedCommand(const wchar_t* group, const wchar_t* name) {
    ReminderPtr r = storedCustom(group, name);
    // "(none)" covers both a reminder that is not stored and one without a command.
    return r && r->cmd ? r->cmd : L"(none)";
}

} // namespace

// A file that would give reminders commands shows them, with their names and groups, before
// anything is stored; each answer does what it says. One downloaded from the Internet says so,
// and gives its commands only once the user says the file is trusted.
TEST_F(ReminderFiles, CommandsAreShownBeforeAnythingIsStored) {
    std::wstring path = file(L"commands.tlm");
    writeFile(path, utf16(L"Scan,1,Scan now,5,05-03-2026_09-30-00,1,&Scan now,\"scan.exe\" /all,Default\r\n"
                          L"Plain,1,No command here,5,05-03-2026_09-30-00,1, , ,Default\r\n"
                          L"Wipe,1,Tidy up,5,05-03-2026_09-30-00,1,Go,cmd.exe /c rmdir /s /q %USERPROFILE%,Work\r\n"));
    // Only the records with a command are listed. Plain, whose command field is a lone space, is
    // left out.
    const std::vector<std::wstring> listed = {L"Scan|Default|\"scan.exe\" /all",
                                              L"Wipe|Work|cmd.exe /c rmdir /s /q %USERPROFILE%"};
    struct Case {
        const char* what;
        int answer;
        bool marked;                     // a Zone.Identifier stream says Internet
        const wchar_t *scan, *wipe;      // the commands stored afterwards ("(none)": not stored at all)
    } cases[] = {
        {"cancelled", IDCANCEL, false, L"(none)", L"(none)"},
        {"without commands", IDC_CMDS_WITHOUT, false, L"", L""},
        {"with commands", IDC_CMDS_WITH, false, L"\"scan.exe\" /all", L"cmd.exe /c rmdir /s /q %USERPROFILE%"},
        {"from the Internet, without", IDC_CMDS_WITHOUT, true, L"", L""},
        {"from the Internet, trusted", IDC_CMDS_WITH, true, L"\"scan.exe\" /all", L"cmd.exe /c rmdir /s /q %USERPROFILE%"},
    };
    // The Zone.Identifier stream of the file, where a download's zone is kept.
    std::wstring mark = path + L":Zone.Identifier";
    for (const Case& c : cases) {
        prepareStore();
        DeleteFileW(mark.c_str());
        if (c.marked) writeFile(mark, "[ZoneTransfer]\r\nZoneId=3\r\n");
        std::vector<std::wstring> rows;
        bool warned = false, withEnabledAtFirst = false;
        // Runs while the commands dialog is open, before it is answered. It records the rows,
        // whether the warning and the trust box show, and whether the With button starts out
        // enabled.
        auto look = [&](HWND dlg) {
            rows = commandRows(dlg);
            warned = IsWindowVisible(GetDlgItem(dlg, IDC_CMDS_WARN)) && IsWindowVisible(GetDlgItem(dlg, IDC_CMDS_TRUST));
            withEnabledAtFirst = IsWindowEnabled(GetDlgItem(dlg, IDC_CMDS_WITH));
            if (c.marked && c.answer == IDC_CMDS_WITH) {
                // Pressed while not trusted, it does nothing; ticked, it imports.
                SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_CMDS_WITH, BN_CLICKED), 0);
                EXPECT_TRUE(IsWindow(dlg)) << c.what;
                // BM_CLICK ticks the trust box, after which the scripted With answer imports.
                SendDlgItemMessageW(dlg, IDC_CMDS_TRUST, BM_CLICK, 0, 0);
            }
            saveScreenshot(artifactsFolder() + L"\\manager-import-commands" + (c.marked ? L"-marked" : L"") + L".bmp");
        };
        std::vector<ModalStep> steps = {{c.answer, look}};
        // Cancel ends the import at the commands dialog. Any other answer is followed by the type
        // dialog, answered with Append, and the result box.
        if (c.answer != IDCANCEL) steps.push_back({IDC_APPEND}), steps.push_back({IDOK});
        {
            // The script's scope ends before the checks, so its answering has stopped before the
            // store is read.
            ModalScript answers(ME, steps);
            importReminders(path.c_str());
            EXPECT_EQ(steps.size(), answers.result().size()) << c.what;
        }
        EXPECT_EQ(listed, rows) << c.what;
        EXPECT_EQ(c.marked, warned) << c.what;
        EXPECT_EQ(!c.marked, withEnabledAtFirst) << c.what;
        // Without commands, Scan and Wipe are stored with empty commands. Plain is stored with an
        // empty command unless the import was cancelled, in which case nothing is stored.
        EXPECT_EQ(std::wstring(c.scan), storedCommand(L"Default", L"Scan")) << c.what;
        EXPECT_EQ(std::wstring(c.wipe), storedCommand(L"Work", L"Wipe")) << c.what;
        EXPECT_EQ(std::wstring(c.answer == IDCANCEL ? L"(none)" : L""), storedCommand(L"Default", L"Plain")) << c.what;
    }
    DeleteFileW(mark.c_str());
}

// The same dialog in German, for a person to look at.
TEST_F(ReminderFiles, TheCommandsDialogInGerman) {
    // Switches the user's language to the one getLangCode(0) returns, which the expected German
    // caption shows to be German.
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(0)));
    std::wstring path = file(L"befehle.tlm");
    writeFile(path, utf16(L"Sichern,1,Dateien sichern,5,05-03-2026_09-30-00,1,&Jetzt,backup.exe /alles,Default\r\n"));
    // The Internet mark makes the dialog show its warning in the screenshot.
    writeFile(path + L":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
    std::wstring caption;
    {
        // Cancels right after the screenshot, so nothing is stored.
        ModalScript answers(ME, {{IDCANCEL, [&](HWND) {
                                      saveScreenshot(artifactsFolder() + L"\\manager-import-commands-de.bmp");
                                  }}});
        importReminders(path.c_str());
        ASSERT_EQ(1u, answers.result().size());
        caption = answers.result()[0].caption;
    }
    EXPECT_EQ(L"Befehle in dieser Datei", caption);
    DeleteFileW((path + L":Zone.Identifier").c_str());
    // Sets the language back to the code at index 1.
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(1)));
}

// An Append of a file exported moments ago changes nothing: a pending postponement stays, and the
// box says nothing was added. A record the file changes is updated and keeps its postponement; a
// new one is added; each is counted apart.
TEST_F(ReminderFiles, AnAppendKeepsWhatTheFileCannotSay) {
    SYSTEMTIME later = when(2026, 12, 24, 18, 5, 0);
    storeCustom(L"Default", L"Backup", when(2026, 6, 1, 8, 0, 0), L"Back up files", 3);
    storeCustom(L"Default", L"Scan", when(2026, 6, 2, 9, 30, 0), L"Scan the disk", 5);
    for (const wchar_t* name : {L"Backup", L"Scan"}) {
        ReminderPtr r = storedCustom(L"Default", name);
        // The postponement is set on the loaded reminder and saved. The nine fields of a record
        // line have no place for it.
        r->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
        *r->remindLater = later;
        ASSERT_TRUE(saveReminder(r.get()));
    }
    ASSERT_TRUE(exportLibrary(file(L"same.tlm").c_str()).ok);
    // The three count lines, added, updated and unchanged, in the order the box lists them, joined
    // by newlines.
    auto counts = [](int added, int updated, int unchanged) {
        return fillNumber(lang(0x2D9).c_str(), added) + L"\n" + fillNumber(lang(0x2DA).c_str(), updated) + L"\n" +
               fillNumber(lang(0x2DB).c_str(), unchanged);
    };
    auto postponed = [&](const wchar_t* name) {
        ReminderPtr r = storedCustom(L"Default", name);
        // Day 24 and hour 18 come from later, so a match means the postponement is still the one
        // set above.
        return r && r->remindLater && r->remindLater->wDay == 24 && r->remindLater->wHour == 18;
    };
    std::wstring box = importByDialog(file(L"same.tlm"), IDC_APPEND);
    // Both records match the file exactly: 0 added, 0 updated, 2 unchanged.
    EXPECT_NE(std::wstring::npos, box.find(counts(0, 0, 2))) << box;
    EXPECT_TRUE(postponed(L"Backup"));
    EXPECT_TRUE(postponed(L"Scan"));

    // Scan's text changed in the file, and a new reminder beside it.
    std::string bytes = readFileBytes(file(L"same.tlm"));
    // Read back as UTF-16 text at two bytes a character; the file carries no byte-order mark.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    size_t at = text.find(L"Scan the disk");
    ASSERT_NE(std::wstring::npos, at);
    // 13 is the length of "Scan the disk".
    text.replace(at, 13, L"Scan every disk");
    text += goodLine(L"Fresh");
    writeFile(file(L"changed.tlm"), utf16(text));
    box = importByDialog(file(L"changed.tlm"), IDC_APPEND);
    // Fresh is added, Scan updated and Backup unchanged, giving 1, 1 and 1.
    EXPECT_NE(std::wstring::npos, box.find(counts(1, 1, 1))) << box;
    EXPECT_EQ(0u, box.find(lang(0x221))) << box;
    ReminderPtr scan = storedCustom(L"Default", L"Scan");
    ASSERT_TRUE(scan);
    EXPECT_STREQ(L"Scan every disk", scan->reminderText);
    EXPECT_TRUE(postponed(L"Scan")) << "the update kept the postponement";
    EXPECT_TRUE(postponed(L"Backup"));
    EXPECT_TRUE(storedCustom(L"Default", L"Fresh"));
}
