// The Updates page, driven in the test's own thread beside the stand-in update.dll of this
// program's folder (fake_update.cpp), which answers downloads and checks as each test chose.
// The page's worker threads show their boxes themselves; the test thread owns the window those
// boxes belong to, so it keeps pumping its messages while it waits for them.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "mgr_support.h"

using namespace std::string_literals;

namespace {

// SetUp hands both paths to the library and the probe through TOLVA_FAKE_LOG and TOLVA_PROBE_LOG
// and deletes both files, so each test reads only the lines its own calls wrote.
std::wstring fakeLog() { return testFolder() + L"\\fake.log"; }
std::wstring probeLog() { return testFolder() + L"\\probe.log"; }

// The destination the page's news download is expected to write to, compared in the logged calls.
// An empty string comes back when expand yields nothing.
std::wstring newsDestination() {
    HeapText path(expand(L"%TEMP%\\tolva_news.txt"));
    return path.get() ? std::wstring(path) : std::wstring();
}

// SetUp unsets all of these, so a mirror list, dead host, forced result or stall chosen by one
// test does not reach the next.
const wchar_t* const FAKE_SETTINGS[] = {L"TOLVA_FAKE_MIRRORS", L"TOLVA_FAKE_DEAD",  L"TOLVA_FAKE_DOWNLOAD",
                                        L"TOLVA_FAKE_NEWS",    L"TOLVA_FAKE_CHECK", L"TOLVA_FAKE_STALL"};

// The update library runs inside this process, so variables set here are in the environment it
// reads.
void setEnv(const wchar_t* name, const std::wstring& value) { SetEnvironmentVariableW(name, value.c_str()); }

// Dispatches every queued message of this thread, then sleeps 10 ms, and repeats until ms have
// passed. At least one pass runs even for 0. WM_QUIT is dropped rather than ending the pump.
// Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
void pump(DWORD ms) {
    DWORD start = GetTickCount();
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        Sleep(10);
    } while (GetTickCount() - start < ms);
}

// done is tested before every 20 ms pump, so a condition that is already true returns at once
// without pumping. The timeout is checked only after done fails, so the effect of the last pump is
// still seen before giving up.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        pump(20);
    }
    return true;
}

// The whole text, however long: a line cut short by the reader would hide an unbounded one.
std::wstring fullText(HWND page, int id) {
    HWND control = GetDlgItem(page, id);
    // Leaves room for the terminator that GetWindowTextW writes. The resize then keeps only the
    // characters actually copied: a 3-character text takes a 4-unit buffer and ends at size 3.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::vector<std::wstring> newsShown(HWND page) {
    // The three news lines in order, so a test can compare them with one three-element vector.
    return {fullText(page, IDC_U_NEWS1), fullText(page, IDC_U_NEWS2), fullText(page, IDC_U_NEWS3)};
}

// The calls the fake noted of one kind ("download", "check"), without the kind.
std::vector<std::wstring> logged(const std::wstring& kind) {
    std::vector<std::wstring> calls;
    std::wstring all = readUtf8(fakeLog());
    // Splits at each '\n' and treats text after the last one as a final line, so a missing
    // trailing newline loses nothing, and an empty log gives no calls. For kind "check", the line
    // "check 0,0" yields "0,0"; the required space keeps "checked" from matching.
    for (size_t start = 0, end; start < all.size(); start = end + 1) {
        end = all.find(L'\n', start);
        if (end == std::wstring::npos) end = all.size();
        std::wstring line = all.substr(start, end - start);
        if (line.rfind(kind + L" ", 0) == 0) calls.push_back(line.substr(kind.size() + 1));
    }
    return calls;
}

std::vector<std::wstring> downloadedUrls() {
    std::vector<std::wstring> urls;
    // Signed downloads are logged as "url|destination". Only the URL is kept; a line without '|'
    // is kept whole, since find then returns npos.
    for (const std::wstring& call : logged(L"signed")) urls.push_back(call.substr(0, call.find(L'|')));
    return urls;
}

// The first news line the tests expect when the download ends with this code: string 0x2C6 with
// the code filled in.
std::wstring newsError(DWORD code) { return fillNumber(lang(0x2C6).c_str(), code); }

// UTF-16LE with its byte-order mark, as the mirrors publish the news.
std::wstring writeNews(const std::wstring& text) {
    // Each call gets its own temporary folder, so the English and German files one test writes
    // never overwrite each other.
    std::wstring path = makeTempFolder(L"news") + L"\\news.txt";
    writeFile(path, "\xFF\xFE" + utf16(text));
    return path;
}

void setMachineText(const wchar_t* name, const std::wstring& value) {
    HKEY key;
    // ASSERT_EQ in a void helper returns only from the helper on failure, so the calling test goes
    // on without the value written.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    // The size counts the terminating null: "1.0.0" is stored as 6 wide characters, 12 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void setMachineBinary(const wchar_t* name, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// Stores the 16 raw bytes of the SYSTEMTIME. The first test shows that a value of another size, or
// one whose fields name no real date, displays like no value at all.
void setLastUpdate(const SYSTEMTIME& t) { setMachineBinary(L"LastUpdate", &t, sizeof t); }

DWORD userDword(const wchar_t* value) {
    // 99 is kept when the value is missing or is not a DWORD, and it matches none of the combo
    // indices 0 to 2 the tests expect.
    DWORD data = 99, size = sizeof data;
    RegGetValueW(HKEY_CURRENT_USER, TOLVA_KEY, value, RRF_RT_REG_DWORD, nullptr, &data, &size);
    return data;
}

// Reads one combo entry into a 256-unit buffer, enough for the preference labels the tests
// compare.
std::wstring comboEntry(HWND page, int id, int index) {
    wchar_t buf[256] = L"";
    SendDlgItemMessageW(page, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buf));
    return buf;
}

BOOL CALLBACK findIcon(HWND child, LPARAM param) {
    wchar_t cls[16] = L"";
    GetClassNameW(child, cls, 16);
    if (_wcsicmp(cls, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HICON*>(param) = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        return FALSE;
    }
    return TRUE;
}

// What answerBox saw of one box: its contents and buttons, its owner, which is compared with the
// main dialog, and its icon, which is compared with the shared system icons from
// LoadIconW(nullptr, ...).
struct Box {
    ModalWindow window;
    HWND owner = nullptr;
    HICON icon = nullptr;
};

// Waits for the box titled `caption`, reads it, runs `meanwhile` while it is up, presses `press`
// and waits until it has gone.
Box answerBox(const std::wstring& caption, int press, const std::function<void()>& meanwhile = {},
              DWORD timeoutMs = 15000) {
    Box box;
    HWND found = nullptr;
    // Only a visible dialog of class #32770 with exactly this caption counts. On timeout the Box
    // comes back default-constructed.
    if (!pumpUntil([&] { return (found = FindWindowW(L"#32770", caption.c_str())) && IsWindowVisible(found); },
                   timeoutMs))
        return box;
    pump(200); // the button captions are set when the box first activates
    box.window = readWindow(found);
    // Read before pressing, since the box is destroyed afterwards.
    box.owner = GetWindow(found, GW_OWNER);
    EnumChildWindows(found, findIcon, reinterpret_cast<LPARAM>(&box.icon));
    // meanwhile runs while the worker that showed the box is still blocked in it, so anything
    // meanwhile writes is in place before the answer reaches the page.
    if (meanwhile) meanwhile();
    HWND button = GetDlgItem(found, press);
    // pressed is true only when the button exists and readWindow listed it, so a press on a
    // missing button does not pass as a real one.
    box.window.pressed = button && box.window.button(press);
    // Posted, not sent: the box belongs to a worker thread, and posting leaves this thread free to
    // keep pumping while the worker handles the click.
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    pumpUntil([&] { return !IsWindow(found); }, 10000);
    return box;
}

// Unlike answerBox, this ignores visibility. Any dialog with the caption counts, which suits
// checks that no box appeared.
bool boxShown(const std::wstring& caption) { return FindWindowW(L"#32770", caption.c_str()) != nullptr; }

// Sorted so the order the buttons were read in does not matter. Yes and No (IDYES 6, IDNO 7)
// compare equal to {IDYES, IDNO} either way.
std::vector<int> buttonIds(const ModalWindow& w) {
    std::vector<int> ids;
    for (const ModalButton& b : w.buttons) ids.push_back(b.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An installation folder with the language files and, unless left out, the probe as the updater.
std::wstring installWithUpdater(bool updater = true) {
    // Each call makes a new temporary folder, and TearDown points the program back at binFolder.
    // With updater false, the folder has no TolvaUpdater.exe, so starting the updater fails.
    std::wstring dir = makeTempFolder(L"install");
    CreateDirectoryW((dir + L"\\lang").c_str(), nullptr);
    CopyFileW((binFolder() + L"\\lang\\English.lng").c_str(), (dir + L"\\lang\\English.lng").c_str(), FALSE);
    // The probe runs under the updater's name. The tests read probe.log to see whether it started
    // and with what parameters.
    if (updater) CopyFileW((testFolder() + L"\\probe.exe").c_str(), (dir + L"\\TolvaUpdater.exe").c_str(), FALSE);
    installAt(dir);
    return dir;
}

class UpdatePage : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts with no machine settings, none of the library's choices, fresh log
        // paths and no news file left in %TEMP% by an earlier test.
        removeMachineSettings();
        prepareStore();
        for (const wchar_t* name : FAKE_SETTINGS) SetEnvironmentVariableW(name, nullptr);
        setEnv(L"TOLVA_FAKE_LOG", fakeLog());
        setEnv(L"TOLVA_PROBE_LOG", probeLog());
        DeleteFileW(fakeLog().c_str());
        DeleteFileW(probeLog().c_str());
        DeleteFileW(newsDestination().c_str());
    }
    void TearDown() override {
        // The event is signalled before the handle is closed, so calls still waiting on it are let
        // go.
        release();
        if (stall) CloseHandle(stall);
        // The page's threads of this test see the stall gone and finish before the next one.
        pump(300);
        // Points the program back at its own folder after tests that installed elsewhere.
        installAt(binFolder());
    }
    // The fake's downloads and checks wait until release().
    void holdFake() {
        // The process id in the name keeps two test processes from sharing one stall event.
        std::wstring name = L"TolvaFakeStall-" + std::to_wstring(GetCurrentProcessId());
        // A manual-reset event, created unsignalled: once it is signalled, every waiting call and
        // every later call passes.
        stall = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        // CreateEventW on a name that already exists opens that event in whatever state it is in,
        // so it is reset explicitly.
        ResetEvent(stall);
        setEnv(L"TOLVA_FAKE_STALL", name);
    }
    void release() {
        if (stall) SetEvent(stall);
    }
    // Null until holdFake is called; TearDown releases and closes it.
    HANDLE stall = nullptr;
};

} // namespace

TEST_F(UpdatePage, ShowsTheInstalledVersionAndTheLastUpdateOrUnknown) {
    // Fixed short formats make the expected texts predictable. The page shows hours and minutes
    // only, dropping the seconds the time format carries.
    TestLocale locale(L"dd/MM/yyyy", L"HH:mm:ss");
    struct Case {
        const char* what;
        const wchar_t* version; // null: no value
        std::optional<SYSTEMTIME> last;
        std::wstring versionShown, lastShown;
    } const CASES[] = {
        {"nothing stored", nullptr, std::nullopt, lang(0x224), lang(0x224)},
        {"both stored", L"1.2.3", at(2024, 3, 5, 7, 9), L"1.2.3", L"05/03/2024 07:09"},
        {"two-digit fields", L"10.0.12", at(1999, 12, 31, 23, 59), L"10.0.12", L"31/12/1999 23:59"},
        {"empty version, no date", L"", std::nullopt, lang(0x224), lang(0x224)},
        {"a date that is none", L"2.0", at(2024, 13, 40, 25, 61), L"2.0", lang(0x224)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        removeMachineSettings();
        // Each case starts from no machine settings and opens a new window after its values are
        // written.
        installAt(binFolder());
        // A null version leaves the value out. An empty one is written and still shows as string
        // 0x224.
        if (c.version) setMachineText(L"CurrentVersion", c.version);
        // The case "a date that is none" stores month 13, day 40 and 25:61, and must show string
        // 0x224 like a missing value.
        if (c.last) setLastUpdate(*c.last);
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        EXPECT_EQ(c.versionShown, fullText(page, IDC_U_VERSION));
        EXPECT_EQ(c.lastShown, fullText(page, IDC_U_LAST));
    }
    // A value of the wrong size is no date either.
    const BYTE shortValue[8] = {0xE8, 0x07, 3, 0, 0, 0, 5, 0};
    // 8 bytes instead of sizeof(SYSTEMTIME), which is 16. The window opened next must show no
    // date.
    setMachineBinary(L"LastUpdate", shortValue, sizeof shortValue);
    MainWindow win;
    EXPECT_EQ(lang(0x224), fullText(win.page(TAB_UPDATE), IDC_U_LAST));
}

// The last update is written as the user reads dates: the regional settings' short date and time,
// whatever the language, so 05/03 is never read as the wrong month.
TEST_F(UpdatePage, TheLastUpdateFollowsTheUsersShortDate) {
    // Stored once; each case changes only the regional formats.
    setLastUpdate(at(2024, 3, 5, 7, 9));
    struct Case {
        const wchar_t *date, *time, *shown;
    } const CASES[] = {
        {L"dd.MM.yyyy", L"HH:mm:ss", L"05.03.2024 07:09"},
        {L"M/d/yyyy", L"h:mm:ss tt", L"3/5/2024 7:09 AM"},
        {L"yyyy-MM-dd", L"HH:mm:ss", L"2024-03-05 07:09"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.date)));
        // For "h:mm:ss tt" the expected text keeps AM and an unpadded hour: 7:09 AM.
        TestLocale locale(c.date, c.time);
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        EXPECT_EQ(c.shown, fullText(page, IDC_U_LAST));
        // Another language changes the words, not how the user reads a date.
        installWithSecondLanguage({{L"224=Unknown", L"224=Unbekannt"}});
        setUserDword(L"Language", static_cast<DWORD>(getLangCode(0)));
        loadStrings();
        EXPECT_EQ(c.shown, fullText(page, IDC_U_LAST));
    }
}

TEST_F(UpdatePage, ALanguageChangeRelabelsRefillsAndRereadsThePage) {
    MainWindow win;
    HWND page = win.page(TAB_UPDATE);
    // Index 0 and string 0x224 are the starting state. The stored preference and version are then
    // changed without the page being told.
    EXPECT_EQ(0, selectedIndex(page, IDC_U_PREF));
    EXPECT_EQ(lang(0x224), fullText(page, IDC_U_VERSION));
    installWithSecondLanguage({{L"2c0=&Automatic updates:", L"2c0=&Automatische Updates:"},
                               {L"2c4=Check for &Updates", L"2c4=Jetzt &suchen"},
                               {L"2c5=Latest News", L"2c5=Neuigkeiten"},
                               {L"a29=Do not check for updates", L"a29=Nicht suchen"},
                               {L"a2a=Ask me before installing updates", L"a2a=Vorher fragen"},
                               {L"a2b=Install updates automatically", L"a2b=Automatisch installieren"},
                               {L"224=Unknown", L"224=Unbekannt"}});
    // Written before loadStrings, so the selection 2 and version 3.1 checked below prove the
    // reload rereads the registry, not only the labels.
    setUserDword(L"AutoUpdate", 2);
    setMachineText(L"CurrentVersion", L"3.1");
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(0)));
    loadStrings();
    EXPECT_EQ(L"&Automatische Updates:", fullText(page, IDC_U_PREF_LABEL));
    EXPECT_EQ(L"Jetzt &suchen", fullText(page, IDC_U_CHECK));
    EXPECT_EQ(L"Neuigkeiten", fullText(page, IDC_U_NEWS));
    // For labels the second language leaves out, the page must show whatever lang() now returns.
    EXPECT_EQ(lang(0x2C1), fullText(page, IDC_U_INFO));
    EXPECT_EQ(lang(0x2C2), fullText(page, IDC_U_LAST_LABEL));
    EXPECT_EQ(lang(0x2C3), fullText(page, IDC_U_VERSION_LABEL));
    // Refilled, not appended: still three entries, in the new words.
    ASSERT_EQ(3, SendDlgItemMessageW(page, IDC_U_PREF, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(L"Nicht suchen", comboEntry(page, IDC_U_PREF, 0));
    EXPECT_EQ(L"Vorher fragen", comboEntry(page, IDC_U_PREF, 1));
    EXPECT_EQ(L"Automatisch installieren", comboEntry(page, IDC_U_PREF, 2));
    EXPECT_EQ(2, selectedIndex(page, IDC_U_PREF));
    EXPECT_EQ(L"3.1", fullText(page, IDC_U_VERSION));
    EXPECT_EQ(L"Unbekannt", fullText(page, IDC_U_LAST));
}

TEST_F(UpdatePage, ThePreferenceIsWrittenAtOnceAndShownByTheNextWindow) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, TOLVA_KEY, 0, KEY_SET_VALUE, &key));
    // With AutoUpdate deleted, the combo must show no selection rather than default to an entry.
    RegDeleteValueW(key, L"AutoUpdate");
    RegCloseKey(key);
    {
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        EXPECT_EQ(CB_ERR, selectedIndex(page, IDC_U_PREF)); // no choice made yet, none pretended
        ASSERT_EQ(3, SendDlgItemMessageW(page, IDC_U_PREF, CB_GETCOUNT, 0, 0));
        // Entries are strings 0xA29, 0xA2A and 0xA2B in order, and the index chosen is the value
        // stored.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(lang(0xA29 + i), comboEntry(page, IDC_U_PREF, i));
    }
    // The order 2, 0, 1 makes each choice differ from the value stored before it, so a stale value
    // cannot pass.
    for (int index : {2, 0, 1}) {
        SCOPED_TRACE(index);
        {
            MainWindow win;
            chooseIndex(win.page(TAB_UPDATE), IDC_U_PREF, index);
            // Checked while the window is still open: the choice is written at once, not when the
            // window closes.
            EXPECT_EQ(static_cast<DWORD>(index), userDword(L"AutoUpdate"));
        }
        MainWindow win;
        EXPECT_EQ(index, selectedIndex(win.page(TAB_UPDATE), IDC_U_PREF));
    }
}

TEST_F(UpdatePage, NewsLinesGoToTheirControls) {
    struct Case {
        const char* what;
        std::wstring file;
        std::vector<std::wstring> shown;
    } const CASES[] = {
        {"one line", L"Tolva 1.1 is out.\r\n", {L"Tolva 1.1 is out.", L"", L""}},
        {"an empty second line", L"First\r\n\r\nThird\r\nFourth\r\n", {L"First", L"", L"Third"}},
        {"no line end at the end", L"Only & line", {L"Only & line", L"", L""}},
        {"controls and marks", L"A\tB\0C\x1b[1mD\x202E" L"E\x2028" L"F\r\nG\x85H\r\n"s, {L"A B C [1mD E F", L"G H", L""}},
        {"blanks around", L"  \t \r\n   Second  \r\n\0\0\0\r\n"s, {L"", L"Second", L""}},
        {"a long line", std::wstring(500, L'x') + L"\r\nnext\r\n", {std::wstring(200, L'x'), L"next", L""}},
        {"a pair cut at the limit", std::wstring(199, L'y') + L"\xD83D\xDE00 tail\r\n", {std::wstring(199, L'y'), L"", L""}},
    };
    // Each control or mark becomes one space ("A\tB" gives "A B"; NUL, ESC, U+202E, U+2028 and
    // U+0085 do the same). Blanks at the ends are trimmed. A line is cut at 200 units, and a
    // surrogate pair that would straddle unit 200 is dropped with the rest, leaving 199. Only the
    // first three lines are shown, empty ones included.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        DeleteFileW(fakeLog().c_str());
        setEnv(L"TOLVA_FAKE_NEWS", writeNews(c.file));
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        // Waits for the expected lines, then pumps 200 ms more, so a late update that changed them
        // fails the next check.
        EXPECT_TRUE(pumpUntil([&] { return newsShown(page) == c.shown; }, 10000));
        pump(200); // nothing more arrives
        EXPECT_EQ(c.shown, newsShown(page));
        std::vector<std::wstring> calls = logged(L"signed");
        // Exactly one signed download per window, from the default address to the %TEMP%
        // destination.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(L"http://www.ondrel.example/program/news.txt|" + newsDestination(), calls[0]);
    }
}

TEST_F(UpdatePage, TenMegabytesOfGarbageShowAtMostThreeShortCleanLines) {
    constexpr size_t SIZE = 10 * 1024 * 1024;
    unsigned seed = 12345;
    // A fixed-seed linear congruential generator makes the garbage the same on every run. The
    // shift drops its low bits, which repeat with short periods.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    std::string random(SIZE, '\0'), hostile(SIZE, '\0');
    for (char& b : random) b = static_cast<char>(next());
    // Many short lines of the characters a reader trips over.
    const wchar_t ALPHABET[] = {L'\0', L'\r', L'\n', 0x1B, 0x202E, L'A', 0xD800, L' ', 0xFFFF, L'%'};
    // Each chosen unit is stored low byte first, giving 5,242,880 UTF-16 units with no byte-order
    // mark.
    for (size_t i = 0; i + 1 < SIZE; i += 2) {
        wchar_t c = ALPHABET[next() % std::size(ALPHABET)];
        hostile[i] = static_cast<char>(c & 0xFF);
        hostile[i + 1] = static_cast<char>(c >> 8);
    }
    // "one endless line" is the mark plus SIZE/2 - 1 units: 2 + 2 × 5,242,879 = 10,485,760 bytes,
    // exactly SIZE. It must show its first 200 A's.
    struct Case {
        const char* what;
        std::string bytes;
        bool firstShown;       // whether the first line is sure to hold something
        std::wstring firstLine; // what it holds, when that is known
    } const CASES[] = {
        {"random bytes", random, true, L""},
        {"hostile lines", hostile, false, L""},
        {"one endless line", "\xFF\xFE" + utf16(std::wstring(SIZE / 2 - 1, L'A')), true, std::wstring(200, L'A')},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        DeleteFileW(fakeLog().c_str());
        std::wstring path = makeTempFolder(L"garbage") + L"\\news.txt";
        writeFile(path, c.bytes);
        setEnv(L"TOLVA_FAKE_NEWS", path);
        // Timed from before the window opens, so startup and reading the whole file must together
        // fit within 8 s.
        DWORD start = GetTickCount();
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        // The download must have happened before the lines are judged. For the hostile lines
        // nothing guarantees a visible first line, so only the limits below apply.
        ASSERT_TRUE(pumpUntil([] { return !logged(L"signed").empty(); }, 10000));
        if (c.firstShown) {
            EXPECT_TRUE(pumpUntil([&] { return !fullText(page, IDC_U_NEWS1).empty(); }, 10000));
        }
        pump(500);
        EXPECT_LT(GetTickCount() - start, 8000u);
        for (const std::wstring& line : newsShown(page)) {
            EXPECT_LE(line.size(), 200u);
            EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](wchar_t ch) {
                return ch < 0x20 || ch == 0x202E || ch == 0x2028;
            })) << testing::PrintToString(line);
        }
        if (!c.firstLine.empty()) {
            EXPECT_EQ(c.firstLine, fullText(page, IDC_U_NEWS1));
        }
        // The garbage file is deleted per case, and the downloaded copy in %TEMP% at the end, so
        // no 10 MiB files stay behind.
        DeleteFileW(path.c_str());
    }
    DeleteFileW(newsDestination().c_str());
}

TEST_F(UpdatePage, NewsComeFromTheFirstMirrorThatAnswers) {
    const std::wstring NEWS = L"From a mirror\r\n", DEFAULT_URL = L"http://www.ondrel.example/program/news.txt";
    std::wstring newsFile = writeNews(NEWS);
    auto url = [](const wchar_t* host) { return L"http://"s + host + L"/program/news.txt"; };
    struct Case {
        const char* what;
        const wchar_t* mirrors;  // null: the library names none
        const wchar_t* dead;
        const wchar_t* download; // null: the fake delivers the news file
        std::vector<std::wstring> urls;
        std::wstring firstLine;
    } const CASES[] = {
        {"no mirror named", nullptr, L"", nullptr, {DEFAULT_URL}, L"From a mirror"},
        {"the first answers", L"m1.example;m2.example", L"", nullptr, {url(L"m1.example")}, L"From a mirror"},
        {"the first is down", L"m1.example;127.0.0.1:8080/tree", L"m1.example", nullptr,
         {url(L"m1.example"), url(L"127.0.0.1:8080/tree")}, L"From a mirror"},
        {"one host listed twice", L"solo.example;SOLO.example", L"solo.example", nullptr, {url(L"solo.example")},
         newsError(2)},
        {"every mirror down", L"m1.example;m2.example", L"m1.example;m2.example", nullptr,
         {url(L"m1.example"), url(L"m2.example")}, newsError(2)},
        {"an HTTP error everywhere", L"m1.example;m2.example", L"", L"4", {url(L"m1.example"), url(L"m2.example")},
         newsError(4)},
        {"an unsigned copy everywhere", L"m1.example;m2.example", L"", L"7", {url(L"m1.example"), url(L"m2.example")},
         newsError(7)},
        {"no file can be written here", L"m1.example;m2.example", L"", L"3", {url(L"m1.example")}, newsError(3)},
        {"a success that left no file", nullptr, L"", L"0", {DEFAULT_URL}, newsError(ERROR_FILE_NOT_FOUND)},
    };
    // Mirrors are tried in the listed order, and a dead host counts as code 2. A host listed twice
    // in different case is tried once. An HTTP error (4) or an unsigned copy (7) moves on to the
    // next mirror, while 3 stops at the first. A reported success (0) that left no file shows
    // ERROR_FILE_NOT_FOUND.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        DeleteFileW(fakeLog().c_str());
        DeleteFileW(newsDestination().c_str());
        // SetEnvironmentVariableW with null removes the variable. Null mirrors leaves only the
        // default address; a null download lets the news file through.
        SetEnvironmentVariableW(L"TOLVA_FAKE_MIRRORS", c.mirrors);
        setEnv(L"TOLVA_FAKE_DEAD", c.dead);
        SetEnvironmentVariableW(L"TOLVA_FAKE_DOWNLOAD", c.download);
        setEnv(L"TOLVA_FAKE_NEWS", newsFile);
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        EXPECT_TRUE(pumpUntil([&] { return fullText(page, IDC_U_NEWS1) == c.firstLine; }, 10000))
            << testing::PrintToString(fullText(page, IDC_U_NEWS1));
        EXPECT_EQ(c.urls, downloadedUrls());
        // Only one line arrives, whether it is the news or an error.
        EXPECT_EQ(L"", fullText(page, IDC_U_NEWS2));
    }
}

TEST_F(UpdatePage, NewsComeInTheUsersLanguageWhereTheMirrorHasThem) {
    const std::wstring AT = L"http://m1.example/program/";
    std::wstring english = writeNews(L"In English\r\n"), german = writeNews(L"Auf Deutsch\r\nZweite Zeile\r\n");
    setEnv(L"TOLVA_FAKE_NEWS", english);
    setEnv(L"TOLVA_FAKE_MIRRORS", L"m1.example");
    // French shows the fallback: news.French.txt is tried first and, when absent, news.txt
    // follows. English and code 7 go straight to news.txt.
    struct Case {
        const char* what;
        DWORD code; // the user's Language value
        bool translated;
        std::vector<std::wstring> urls;
        std::vector<std::wstring> shown;
    } const CASES[] = {
        {"German, which the mirror has", static_cast<DWORD>(getLangCode(0)), true, {AT + L"news.German.txt"},
         {L"Auf Deutsch", L"Zweite Zeile", L""}},
        {"French, which it has not", static_cast<DWORD>(getLangCode(3)), false,
         {AT + L"news.French.txt", AT + L"news.txt"}, {L"In English", L"", L""}},
        {"English", static_cast<DWORD>(getLangCode(1)), true, {AT + L"news.txt"}, {L"In English", L"", L""}},
        {"a language that is none", 7, true, {AT + L"news.txt"}, {L"In English", L"", L""}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        DeleteFileW(fakeLog().c_str());
        setUserDword(L"Language", c.code);
        // The German copy stays offered in the English and code-7 cases, so fetching only news.txt
        // there shows that a language file is asked for only in the user's language.
        SetEnvironmentVariableW(L"TOLVA_FAKE_NEWS_German", c.translated ? german.c_str() : nullptr);
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        EXPECT_TRUE(pumpUntil([&] { return newsShown(page) == c.shown; }, 10000)) << testing::PrintToString(newsShown(page));
        EXPECT_EQ(c.urls, downloadedUrls());
    }

    // The language changed on the open window: the news follow it, and the German second line goes.
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(1)));
    setEnv(L"TOLVA_FAKE_NEWS_German", german);
    MainWindow win;
    HWND page = win.page(TAB_UPDATE);
    // Waiting for the English news first ensures the German lines below can only come from the
    // reload.
    ASSERT_TRUE(pumpUntil([&] { return fullText(page, IDC_U_NEWS1) == L"In English"; }, 10000));
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(0)));
    // loadStrings on the open window must fetch the news again in the new language.
    loadStrings();
    EXPECT_TRUE(pumpUntil([&] { return newsShown(page) == std::vector<std::wstring>{L"Auf Deutsch", L"Zweite Zeile", L""}; },
                          10000));
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(1)));
    loadStrings();
    EXPECT_TRUE(pumpUntil([&] { return newsShown(page) == std::vector<std::wstring>{L"In English", L"", L""}; }, 10000))
        << testing::PrintToString(newsShown(page));
    setUserDword(L"Language", static_cast<DWORD>(getLangCode(1)));
}

TEST_F(UpdatePage, TheWindowOpensAtOnceWhileTheNewsServerIsSilent) {
    // Held before the window opens, so the news download that starts when the window is created
    // hangs.
    holdFake();
    DWORD start = GetTickCount();
    MainWindow win;
    DWORD took = GetTickCount() - start;
    ASSERT_TRUE(win.dlg);
    // Creating the window must not wait for that download: it takes under 2 s.
    EXPECT_LT(took, 2000u);
    HWND page = win.page(TAB_UPDATE);
    // The download has begun and hangs; the page waits without a word and stays usable.
    ASSERT_TRUE(pumpUntil([] { return logged(L"signed").size() == 1; }, 5000));
    pump(300);
    EXPECT_EQ(std::vector<std::wstring>(3), newsShown(page));
    chooseIndex(page, IDC_U_PREF, 1);
    EXPECT_EQ(1u, userDword(L"AutoUpdate"));
    release();
    // Once released, with no news file chosen for the library, the download ends with code 2 and
    // the page shows that error.
    EXPECT_TRUE(pumpUntil([&] { return fullText(page, IDC_U_NEWS1) == newsError(2); }, 10000))
        << testing::PrintToString(fullText(page, IDC_U_NEWS1));
}

TEST_F(UpdatePage, CheckNowReturnsAtOnceAndRunsOneCheckAtATime) {
    installWithUpdater();
    setEnv(L"TOLVA_FAKE_CHECK", L"0");
    MainWindow win;
    HWND page = win.page(TAB_UPDATE);
    // Held after the window opens, so the check started by the click hangs in the library.
    holdFake();
    DWORD start = GetTickCount();
    click(page, IDC_U_CHECK);
    click(page, IDC_U_CHECK); // while the first check is still going
    // Both clicks return within 1 s, so the check runs off the UI thread.
    EXPECT_LT(GetTickCount() - start, 1000u);
    ASSERT_TRUE(pumpUntil([] { return !logged(L"check").empty(); }, 5000));
    pump(300);
    release();
    Box box = answerBox(lang(0xA26), IDOK);
    ASSERT_TRUE(box.window.found);
    EXPECT_EQ(lang(0xA28), box.window.text);
    EXPECT_EQ(std::vector<int>{IDOK}, buttonIds(box.window));
    EXPECT_EQ(LoadIconW(nullptr, IDI_INFORMATION), box.icon);
    // Owned by the main dialog, not left ownerless by the worker thread that showed it.
    EXPECT_EQ(win.dlg, box.owner);
    pump(500);
    EXPECT_FALSE(boxShown(lang(0xA26))); // the second click asked nothing
    // One logged check shows the second click ran no check of its own. The empty probe log shows
    // no updater ran.
    EXPECT_EQ(std::vector<std::wstring>{L"0,0"}, logged(L"check"));
    EXPECT_EQ(L"", readUtf8(probeLog()));
}

TEST_F(UpdatePage, CheckNowActsOnTheAnswer) {
    TestLocale locale(L"dd/MM/yyyy", L"HH:mm:ss");
    struct Case {
        const char* what;
        int check;
        int press;     // 0: no question is asked
        bool updater;  // TolvaUpdater.exe in the installation folder
        bool started;  // the updater ran and the fields were read again after it
        bool failure;  // the updater could not be started: an error box
    } const CASES[] = {
        {"the check failed", -1, 0, true, false, false},
        {"an unknown answer", 7, 0, true, false, false},
        {"an update declined", 2, IDNO, true, false, false},
        {"an update", 2, IDYES, true, true, false},
        {"a self-update", 1, IDYES, true, true, false},
        {"a re-install", 3, IDYES, true, true, false},
        {"no updater to start", 2, IDYES, false, false, true},
    };
    // Answers 2, 1 and 3 ask the Yes/No question; -1 and the unknown 7 ask nothing. Only Yes with
    // an updater present starts it. A missing TolvaUpdater.exe brings the error box with
    // ERROR_FILE_NOT_FOUND.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        DeleteFileW(fakeLog().c_str());
        DeleteFileW(probeLog().c_str());
        removeMachineSettings();
        installWithUpdater(c.updater);
        // Each case has fresh settings and a fresh installation, and the new window reads version
        // 1.0.0.
        setMachineText(L"CurrentVersion", L"1.0.0");
        setEnv(L"TOLVA_FAKE_CHECK", std::to_wstring(c.check));
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        ASSERT_EQ(L"1.0.0", fullText(page, IDC_U_VERSION));
        click(page, IDC_U_CHECK);
        ASSERT_TRUE(pumpUntil([] { return logged(L"check").size() == 1; }, 5000));
        // What an updater leaves behind, written while the question is up: read again only after
        // the updater has run.
        auto updated = [] {
            setMachineText(L"CurrentVersion", L"1.1.0");
            setLastUpdate(at(2025, 6, 1, 12, 30));
        };
        if (!c.press) {
            // With no question asked, the values are written after 1 s. The 800 ms wait below must
            // still show 1.0.0, so nothing rereads them.
            pump(1000);
            EXPECT_FALSE(boxShown(lang(0xA26)));
            updated();
        } else {
            Box box = answerBox(lang(0xA26), c.press, updated);
            ASSERT_TRUE(box.window.found);
            EXPECT_TRUE(box.window.pressed);
            EXPECT_EQ(lang(0xA27), box.window.text);
            EXPECT_EQ((std::vector<int>{IDYES, IDNO}), buttonIds(box.window));
            EXPECT_EQ(LoadIconW(nullptr, IDI_QUESTION), box.icon);
            EXPECT_EQ(win.dlg, box.owner);
        }
        if (c.failure) {
            Box error = answerBox(lang(IDS_ERROR_CAPTION), IDOK);
            // Expects string 0xA04 followed by the code text filled with ERROR_FILE_NOT_FOUND.
            EXPECT_EQ(lang(0xA04) + fillNumber(lang(IDS_ERROR_CODE).c_str(), ERROR_FILE_NOT_FOUND), error.window.text);
        }
        if (c.started) {
            // Allowed 15 s, since the page rereads the fields only after the updater has finished.
            EXPECT_TRUE(pumpUntil([&] { return fullText(page, IDC_U_VERSION) == L"1.1.0"; }, 15000));
            EXPECT_EQ(L"01/06/2025 12:30", fullText(page, IDC_U_LAST));
            EXPECT_EQ(L"TolvaUpdater.exe|\n", readUtf8(probeLog())); // no parameters
        } else {
            pump(800);
            EXPECT_EQ(L"1.0.0", fullText(page, IDC_U_VERSION));
            EXPECT_EQ(L"", readUtf8(probeLog()));
        }
        pump(300); // the check's thread ends
    }
}

TEST_F(UpdatePage, TheWaitForTheUpdaterLastsWhileAnUpdaterMutexIsHeld) {
    // The updater's next process holds a mutex; or the name is held by something the page may
    // not open (an updater of another token refuses it on Windows; here an event with an empty
    // ACL, which Wine, granting any wait, refuses as a mutex): only a missing name ends the wait.
    struct Case {
        const wchar_t* name;
        bool refused;
    };
    const Case cases[] = {
        {L"Global\\Tolva Updater Main", false},
        {L"Global\\Tolva Updater Install", false},
        {L"Global\\Tolva Updater Main", true},
        {L"Global\\Tolva Updater Install", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)) + (c.refused ? " refused" : ""));
        removeMachineSettings();
        installWithUpdater();
        setMachineText(L"CurrentVersion", L"1.0.0");
        setEnv(L"TOLVA_FAKE_CHECK", L"2");
        MainWindow win;
        HWND page = win.page(TAB_UPDATE);
        click(page, IDC_U_CHECK);
        // The stand-in updater exits at once without a mutex; the holder stands for the updater's
        // next process, which has taken over.
        std::unique_ptr<Program> holder;
        HANDLE squatter = nullptr;
        // The holder of the name is set up while the question is still open, so the name exists
        // before Yes reaches the page. The version is changed then too.
        Box box = answerBox(lang(0xA26), IDYES, [&] {
            if (c.refused) {
                squatter = holdNameRefusingOthers(c.name);
            } else {
                holder = std::make_unique<Program>(binFolder() + L"\\mutex_probe.exe",
                                                   L"\"" + std::wstring(c.name) + L"\" 3000");
            }
            // Ready when the holder's mutex opens or, in the refused case, when opening fails for
            // a reason other than a missing name. GetLastError is read before CloseHandle can
            // change it.
            pumpUntil([&] {
                HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, c.name);
                DWORD error = GetLastError();
                if (m) CloseHandle(m);
                return m ? !c.refused : c.refused && error != ERROR_FILE_NOT_FOUND;
            }, 5000);
            setMachineText(L"CurrentVersion", L"1.1.0");
        });
        ASSERT_TRUE(box.window.pressed);
        // A non-empty probe log means the updater has already run and exited; the page must keep
        // waiting past that.
        ASSERT_TRUE(pumpUntil([] { return !readUtf8(probeLog()).empty(); }, 10000));
        pump(1000);
        EXPECT_EQ(L"1.0.0", fullText(page, IDC_U_VERSION)); // still waiting for the holder
        if (c.refused) {
            ASSERT_NE(nullptr, squatter);
            CloseHandle(squatter);
        } else {
            // waitExit(0) only polls, so messages keep being pumped while the holder runs out its
            // time.
            ASSERT_TRUE(pumpUntil([&] { return holder->waitExit(0); }, 10000));
        }
        // Once the name is gone, the page rereads within 5 s and shows the version written while
        // the box was up.
        EXPECT_TRUE(pumpUntil([&] { return fullText(page, IDC_U_VERSION) == L"1.1.0"; }, 5000));
        pump(300);
    }
}
