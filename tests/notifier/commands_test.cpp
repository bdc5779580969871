// Reminder commands, the temporary-file cleanup, the tray menu and the programs it starts.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "Tolva.h"

#include <winioctl.h>
#include "fixture.h"
#include "modal.h"
#include "ntf_support.h"

namespace {

std::wstring text(int id) {
    HeapText t(getString(id));
    return t.get() ? std::wstring(t) : std::wstring();
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring probeLog() { return testFolder() + L"\\probe.log"; }

// Waits for the probe to write, or for a quiet moment when nothing is expected.
std::wstring probeLines(bool expectSome) {
    std::wstring lines;
    for (int i = 0; i < 100; ++i) {
        lines = readUtf8(probeLog());
        if (expectSome && !lines.empty()) break;
        if (!expectSome && i >= 6) break;
        Sleep(50);
    }
    return lines;
}

// A junction (mount point) from `link` to `target`, as the system's own tools make them.
bool makeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring substitute = L"\\??\\" + target, print = target;
    std::vector<BYTE> buf(8 + 8 + (substitute.size() + print.size() + 2) * 2);
    auto* d = reinterpret_cast<WORD*>(buf.data());
    *reinterpret_cast<DWORD*>(buf.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    d[2] = static_cast<WORD>(buf.size() - 8);                 // data length
    d[4] = 0;                                                  // substitute offset
    d[5] = static_cast<WORD>(substitute.size() * 2);           // substitute length
    d[6] = static_cast<WORD>((substitute.size() + 1) * 2);     // print offset
    d[7] = static_cast<WORD>(print.size() * 2);                // print length
    auto* path = reinterpret_cast<wchar_t*>(buf.data() + 16);
    wcscpy(path, substitute.c_str());
    wcscpy(path + substitute.size() + 1, print.c_str());
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                              &got, nullptr);
    CloseHandle(h);
    if (!ok) RemoveDirectoryW(link.c_str());
    return ok;
}

// An installation folder holding the probe as `program` and the language files.
std::wstring installWith(const wchar_t* program) {
    std::wstring dir = makeTempFolder(L"install");
    CreateDirectoryW((dir + L"\\lang").c_str(), nullptr);
    CopyFileW((binFolder() + L"\\lang\\English.lng").c_str(), (dir + L"\\lang\\English.lng").c_str(), FALSE);
    if (program) CopyFileW((testFolder() + L"\\probe.exe").c_str(), (dir + L"\\" + program).c_str(), FALSE);
    installAt(dir);
    return dir;
}

#ifdef LINK_CASE_UNIX
// The folder the test run laid out with host links, as this Windows program sees it.
std::wstring linkCaseFolder() {
    std::wstring host = L"Z:";
    for (const char* p = LINK_CASE_UNIX; *p; ++p) host += *p == '/' ? L'\\' : wchar_t(*p);
    return host;
}
#endif

} // namespace

// Nested folders, a read-only file, a file held open and a junction to a folder outside: what can
// go goes, the folder outside is untouched, and the cleanup says how much it freed: the three
// one-byte files it deleted, nothing for what stayed or what a link points to.
TEST(TempCleanup, EmptiesTheFolderWithoutFollowingLinks) {
    prepareStore();
    std::wstring root = makeTempFolder(L"temp"), outside = makeTempFolder(L"outside");
    bool hostLink = false;
#ifdef LINK_CASE_UNIX
    // Wine can't make junctions, but it shows a host symbolic link as a reparse point: the test
    // run lays out such a link (link -> outside) before this program starts.
    std::wstring host = linkCaseFolder();
    if (exists(host + L"\\scratch\\link")) root = host + L"\\scratch", outside = host + L"\\outside", hostLink = true;
#endif
    writeFile(outside + L"\\precious.txt", "keep me");
    writeFile(root + L"\\loose.tmp", "x");
    CreateDirectoryW((root + L"\\nested").c_str(), nullptr);
    CreateDirectoryW((root + L"\\nested\\deeper").c_str(), nullptr);
    writeFile(root + L"\\nested\\a.tmp", "a");
    writeFile(root + L"\\nested\\deeper\\b.tmp", "b");
    writeFile(root + L"\\readonly.tmp", "r");
    SetFileAttributesW((root + L"\\readonly.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
    writeFile(root + L"\\inuse.tmp", "o");
    HANDLE open = CreateFileW((root + L"\\inuse.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    // A junction where the file system makes them, else a folder symbolic link.
    bool junction = exists(root + L"\\link") || makeJunction(root + L"\\link", outside) ||
                    CreateSymbolicLinkW((root + L"\\link").c_str(), outside.c_str(),
                                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    junction = junction && exists(root + L"\\link\\precious.txt");
    // And a link to a single file outside: removing it must never remove the file it names.
    if (!hostLink) writeFile(outside + L"\\linked.txt", "keep me\n");
    bool fileLink = exists(root + L"\\filelink") ||
                    CreateSymbolicLinkW((root + L"\\filelink").c_str(), (outside + L"\\linked.txt").c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);

    ModalAnswer done(GetCurrentThreadId(), IDOK);
    const wchar_t* const folders[] = {root.c_str()};
    cleanTempFolders(folders, 1, false);
    const ModalWindow& box = done.result();
    CloseHandle(open);

    EXPECT_TRUE(box.pressed);
    EXPECT_EQ(box.caption, text(IDS_CLEANUP_TITLE));
    EXPECT_EQ(box.text, cleanupText(text(IDS_CLEANUP_FREED).c_str(), 3));
    EXPECT_NE(box.text.find(byteSizeText(3)), std::wstring::npos);
    struct Expect {
        const wchar_t* path;
        bool remains;
    } const AFTER[] = {
        {L"", true},            {L"\\loose.tmp", false},   {L"\\nested", false},
        {L"\\readonly.tmp", true}, {L"\\inuse.tmp", true}, {L"\\link", false},
    };
    for (const auto& e : AFTER) {
        // Wine can delete neither a host link nor what it points to through it; only the outside matters there.
        if (hostLink && wcscmp(e.path, L"\\link") == 0) continue;
        EXPECT_EQ(exists(root + e.path), e.remains) << std::string(e.path, e.path + wcslen(e.path));
    }
    EXPECT_EQ(readUtf8(outside + L"\\precious.txt"), L"keep me");
    EXPECT_EQ(readUtf8(outside + L"\\linked.txt"), L"keep me\n");
    if (!junction || !fileLink) GTEST_SKIP() << "this system cannot make links; a link case was not exercised";
}

// The cleanup acts on what its listing found. A folder listed as a plain one and swapped for a
// link to somewhere else before the cleanup reaches it is not followed.
TEST(TempCleanup, DoesNotFollowAFolderSwappedForALinkAfterTheListing) {
    prepareStore();
    std::wstring root = makeTempFolder(L"swap"), elsewhere = makeTempFolder(L"swapped-to");
    bool linked = false;
#ifdef LINK_CASE_UNIX
    // Wine moves what a host link points to rather than the link, so the fixture lays the link
    // in place beforehand and the listing handed to the cleanup is the one from before the swap.
    std::wstring host = linkCaseFolder();
    if (exists(host + L"\\swap-root\\sub")) root = host + L"\\swap-root", elsewhere = host + L"\\swapped-to", linked = true;
#endif
    if (!linked)
        linked = makeJunction(root + L"\\sub", elsewhere) ||
                 CreateSymbolicLinkW((root + L"\\sub").c_str(), elsewhere.c_str(),
                                     SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (!linked) GTEST_SKIP() << "this system cannot make folder links";
    writeFile(elsewhere + L"\\precious.txt", "keep me");
    writeFile(root + L"\\loose.tmp", "x");
    ASSERT_TRUE(exists(root + L"\\sub\\precious.txt"));
    std::wstring folder = emptiableFolder(root.c_str());
    ASSERT_FALSE(folder.empty());

    const std::vector<Found> listedBeforeTheSwap = {{L"sub", FILE_ATTRIBUTE_DIRECTORY},
                                                    {L"loose.tmp", FILE_ATTRIBUTE_ARCHIVE}};
    emptyListed(folder, listedBeforeTheSwap);

    EXPECT_EQ(readUtf8(elsewhere + L"\\precious.txt"), L"keep me");
    EXPECT_FALSE(exists(root + L"\\loose.tmp"));
}

// Nothing is left behind because its path is longer than MAX_PATH.
TEST(TempCleanup, EmptiesTreesDeeperThanMaxPath) {
    prepareStore();
    std::wstring root = makeTempFolder(L"deep");
    std::wstring deep = L"\\\\?\\" + root;
    for (wchar_t letter : {L'a', L'b', L'c'}) {
        deep += L"\\" + std::wstring(100, letter);
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    writeFile(deep + L"\\far.tmp", "f");
    ASSERT_GT(deep.size(), 4u + 300u);
    ASSERT_TRUE(exists(deep + L"\\far.tmp"));

    ModalAnswer done(GetCurrentThreadId(), IDOK);
    const wchar_t* const folders[] = {root.c_str()};
    cleanTempFolders(folders, 1, false);
    EXPECT_TRUE(done.result().pressed);
    EXPECT_FALSE(exists(deep + L"\\far.tmp"));
    EXPECT_FALSE(exists(L"\\\\?\\" + root + L"\\" + std::wstring(100, L'a')));
    EXPECT_TRUE(exists(root));
}

// Which temporary-folder values the cleanup accepts, and the form it works on.
TEST(TempCleanup, ResolvesTheFolderBeforeJudgingIt) {
    SetEnvironmentVariableW(L"TOLVA_TEST_TEMP", L"C:\\Users\\me\\Temp");
    struct Case {
        const wchar_t* value;
        const wchar_t* worksOn; // empty: refused
    } const CASES[] = {
        {L"C:\\Users\\me\\Temp", L"\\\\?\\C:\\Users\\me\\Temp"},
        {L"C:\\Users\\me\\Temp\\", L"\\\\?\\C:\\Users\\me\\Temp"},
        {L"%TOLVA_TEST_TEMP%", L"\\\\?\\C:\\Users\\me\\Temp"},
        {L"C:\\Users\\me\\.\\Temp", L"\\\\?\\C:\\Users\\me\\Temp"},
        {L"\\\\?\\C:\\Users\\me\\Temp", L"\\\\?\\C:\\Users\\me\\Temp"},
        {L"\\\\server\\share\\temp", L"\\\\?\\UNC\\server\\share\\temp"},
        // The whole disk, however it is spelt.
        {L"C:\\", L""},
        {L"C:\\.", L""},
        {L"C:\\.\\", L""},
        {L"C:\\Users\\..", L""},
        {L"C:\\Users\\me\\..\\..\\.", L""},
        {L"\\\\?\\C:\\.", L""},
        {L"\\\\server\\share", L""},
        {L"\\\\server\\share\\.", L""},
        // Relative, unset, empty or a device: never resolved against the current folder.
        {L".", L""},
        {L"Temp", L""},
        {L"C:Temp", L""},
        {L"%TOLVA_NEVER_SET%\\Temp", L""},
        {L"", L""},
        {L"\\\\.\\C:", L""},
    };
    for (const auto& c : CASES) {
        std::wstring got = emptiableFolder(c.value);
        EXPECT_EQ(got, c.worksOn) << std::string(c.value, c.value + wcslen(c.value));
    }
}

TEST(TempCleanup, RefusesFoldersThatAreNotSafelyEmptiable) {
    // An unset variable, a relative name or a bare drive must never be emptied.
    std::wstring root = makeTempFolder(L"cwd");
    writeFile(root + L"\\keep.txt", "k");
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(root.c_str());
    ModalAnswer done(GetCurrentThreadId(), IDOK);
    const wchar_t* const folders[] = {L"%TOLVA_NEVER_SET%", L".", L"keep.txt\\..", L""};
    cleanTempFolders(folders, 4, false);
    EXPECT_TRUE(done.result().pressed);
    SetCurrentDirectoryW(before);
    EXPECT_TRUE(exists(root + L"\\keep.txt"));
}

namespace {

// The shell's Recycle Bin as the stand-ins play it: what it holds, what the user answers.
struct FakeBin {
    HRESULT query = S_OK;
    ULONGLONG bytes = 0, items = 0;
    bool userSaysYes = true;
    int emptied = 0;
    HWND owner = nullptr;
    DWORD flags = 0;
} bin;

HRESULT WINAPI fakeQueryBin(LPCWSTR root, LPSHQUERYRBINFO info) {
    if (root || !info || info->cbSize != sizeof *info) return E_INVALIDARG;
    if (FAILED(bin.query)) return bin.query;
    info->i64Size = static_cast<__int64>(bin.bytes);
    info->i64NumItems = static_cast<__int64>(bin.items);
    return S_OK;
}

HRESULT WINAPI fakeEmptyBin(HWND owner, LPCWSTR root, DWORD flags) {
    ++bin.emptied;
    bin.owner = owner;
    bin.flags = flags;
    if (root) return E_INVALIDARG;
    if (!bin.userSaysYes) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    bin.bytes = bin.items = 0;
    return S_OK;
}

std::vector<NOTIFYICONDATAW> balloons;
BOOL WINAPI recordBalloon(DWORD message, PNOTIFYICONDATAW data) {
    if (message != NIM_MODIFY || !(data->uFlags & NIF_INFO)) return FALSE;
    balloons.push_back(*data);
    return TRUE;
}
BOOL WINAPI noIcon(DWORD, PNOTIFYICONDATAW) { return FALSE; }

} // namespace

// The sum the clean-up reports, and its sentence: the temporary files plus what the bin lost,
// never a wrapped-around number, and never a format that would read what it was never given.
TEST(TempCleanup, FreedSpaceIsTheFilesPlusWhatTheBinLost) {
    const RecycleBinState UNKNOWN{false, 0, 0};
    struct Case {
        const char* what;
        ULONGLONG files;
        RecycleBinState before, after;
        ULONGLONG freed;
        bool kept;
    } const CASES[] = {
        {"bin emptied", 1000, {true, 5000, 3}, {true, 0, 0}, 6000, false},
        {"bin declined", 1000, {true, 5000, 3}, {true, 5000, 3}, 1000, true},
        {"bin already empty", 1000, {true, 0, 0}, {true, 0, 0}, 1000, false},
        {"bin grew meanwhile", 0, {true, 5000, 3}, {true, 7000, 4}, 0, true},
        {"bin partly emptied", 0, {true, 5000, 3}, {true, 2000, 1}, 3000, false},
        {"bin unreadable", 1000, UNKNOWN, UNKNOWN, 1000, false},
        {"bin unreadable afterwards", 1000, {true, 5000, 3}, UNKNOWN, 1000, false},
        {"huge", ~0ULL - 10, {true, 5000, 3}, {true, 0, 0}, ~0ULL, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cleanupFreed(c.files, c.before, c.after), c.freed);
        EXPECT_EQ(recycleBinKept(c.before, c.after), c.kept);
    }

    const std::wstring size = byteSizeText(1536);
    EXPECT_EQ(size.find(L"1"), 0u);
    EXPECT_NE(size, L"1536") << "written the Windows way, in KB";
    struct Text {
        const wchar_t* format;
        std::wstring expected;
    } const TEXTS[] = {
        {L"Disk space freed: %s.", L"Disk space freed: " + size + L"."},
        {L"%s freigegeben (100%%).", size + L" freigegeben (100%)."},
        {L"Freed %d bytes.", L"Disk space freed: " + size + L"."},
        {L"Freed %s of %s.", L"Disk space freed: " + size + L"."},
        {L"Freed nothing.", L"Disk space freed: " + size + L"."},
        {L"Freed %", L"Disk space freed: " + size + L"."},
        {nullptr, L"Disk space freed: " + size + L"."},
    };
    for (const auto& t : TEXTS) EXPECT_EQ(cleanupText(t.format, 1536), t.expected);
}

// The Recycle Bin is emptied the way Explorer does it: the shell asks first (no flag that skips
// its question), owned by the notifier's window; an empty bin is not asked about at all; a "No"
// still tells what the temporary files freed. The report is a balloon from the icon, or a box
// where there is no icon.
TEST(TempCleanup, EmptiesTheRecycleBinAfterTheShellsQuestionAndTellsWhatItFreed) {
    prepareStore();
    struct Case {
        const char* what;
        ULONGLONG bytes, items;
        HRESULT query;
        bool yes, icon;
        int emptied;
        ULONGLONG freed; // besides the temporary file's 4 bytes
        int text;
    } const CASES[] = {
        {"yes", 4096, 2, S_OK, true, true, 1, 4096, IDS_CLEANUP_FREED},
        {"no", 4096, 2, S_OK, false, true, 1, 0, IDS_CLEANUP_BIN_KEPT},
        {"empty bin", 0, 0, S_OK, true, true, 0, 0, IDS_CLEANUP_FREED},
        {"bin unreadable", 0, 0, E_FAIL, true, true, 1, 0, IDS_CLEANUP_FREED},
        {"no icon", 4096, 2, S_OK, true, false, 1, 4096, IDS_CLEANUP_FREED},
    };
    HWND owner = CreateWindowExW(0, L"Static", L"owner", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    HWND savedHwnd = hwnd, savedIcon = tnd.hWnd;
    auto savedNotify = notifyIcon;
    hwnd = owner;
    queryRecycleBin = fakeQueryBin;
    emptyRecycleBin = fakeEmptyBin;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        bin = FakeBin{c.query, c.bytes, c.items, c.yes};
        balloons.clear();
        tnd.hWnd = c.icon ? owner : nullptr;
        notifyIcon = c.icon ? recordBalloon : noIcon;
        std::wstring root = makeTempFolder(L"bin");
        writeFile(root + L"\\four.tmp", "four");
        const wchar_t* const folders[] = {root.c_str()};
        // A box would come at once, before the clean-up returns.
        ModalAnswer box(GetCurrentThreadId(), IDOK, c.icon ? 500 : 15000);
        cleanTempFolders(folders, 1, true);
        const ModalWindow& w = box.result();

        EXPECT_EQ(bin.emptied, c.emptied);
        if (c.emptied) {
            EXPECT_EQ(bin.flags & SHERB_NOCONFIRMATION, 0u) << "the shell asks";
            EXPECT_EQ(bin.owner, owner);
        }
        std::wstring expected = cleanupText(text(c.text).c_str(), 4 + c.freed);
        if (c.icon) {
            EXPECT_FALSE(w.found) << "a balloon, no box to answer";
            ASSERT_EQ(balloons.size(), 1u);
            EXPECT_EQ(std::wstring(balloons[0].szInfo), expected);
            EXPECT_EQ(std::wstring(balloons[0].szInfoTitle), text(IDS_CLEANUP_TITLE));
            EXPECT_EQ(balloons[0].hWnd, owner);
            EXPECT_EQ(balloons[0].uID, tnd.uID);
        } else {
            EXPECT_TRUE(w.pressed);
            EXPECT_EQ(w.text, expected);
        }
    }
    queryRecycleBin = SHQueryRecycleBinW;
    emptyRecycleBin = SHEmptyRecycleBinW;
    notifyIcon = savedNotify;
    tnd.hWnd = savedIcon;
    hwnd = savedHwnd;
    DestroyWindow(owner);
}

// Commands start directly with their references expanded, wide names included; a colon name
// that is not an action does nothing; a document is an error that shows the command as stored.
TEST(Commands, StartProgramsOrReportTheCommandAsStored) {
    prepareStore();
    std::wstring wide = makeTempFolder(L"wide") + L"\\Ωμέγα 日本";
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((testFolder() + L"\\probe.exe").c_str(), (wide + L"\\probe.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"TOLVA_TEST_FOLDER", testFolder().c_str());
    std::wstring document = makeTempFolder(L"doc") + L"\\notes.txt";
    writeFile(document, "a document");
    std::wstring wideCommand = L"\"" + wide + L"\\probe.exe\" wide";

    struct Case {
        const wchar_t* what;
        std::wstring command;
        std::wstring probeSays; // empty: nothing started
        bool errorShown;
    } const CASES[] = {
        {L"reference", L"\"%TOLVA_TEST_FOLDER%\\probe.exe\" expanded %TOLVA_NEVER_SET%",
         L"probe.exe|expanded %TOLVA_NEVER_SET%\n", false},
        {L"wide path", wideCommand, L"probe.exe|wide\n", false},
        {L"unknown action", L":nothing", L"", false},
        {L"empty", L"", L"", false},
        {L"document", document, L"", true},
        {L"missing program", L"%TOLVA_TEST_FOLDER%\\absent.exe /x", L"", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.what, c.what + wcslen(c.what)));
        DeleteFileW(probeLog().c_str());
        ModalAnswer box(GetCurrentThreadId(), IDOK, c.errorShown ? 15000 : 1500);
        doCommand(c.command.c_str());
        const ModalWindow& w = box.result();
        EXPECT_EQ(w.found, c.errorShown);
        if (c.errorShown) {
            std::wstring format = text(IDS_NO_COMMAND);
            std::wstring message = format.substr(0, format.find(L"%s")) + c.command;
            EXPECT_EQ(w.text.substr(0, message.size()), message);
        }
        EXPECT_EQ(probeLines(!c.probeSays.empty()), c.probeSays);
    }
}

TEST(Commands, BuiltInActionNamesIgnoreCase) {
    // Wine has no defragmenter, so ":DEFRAG" shows the start failure naming the program it tried.
    prepareStore();
    ModalAnswer box(GetCurrentThreadId(), IDOK, 5000);
    doCommand(L":DEFRAG");
    const ModalWindow& w = box.result();
    if (getOSVersion() == OS_UNSUPPORTED) {
        EXPECT_FALSE(w.found);
        return;
    }
    ASSERT_TRUE(w.found);
    EXPECT_NE(w.text.find(L"dfrg"), std::wstring::npos);
}

TEST(TrayMenu, ListsFiveCommandsWithTwoSeparators) {
    prepareStore();
    HMENU menu = buildTrayMenu();
    ASSERT_TRUE(menu);
    struct Item {
        UINT id;
        int label; // 0: separator
    } const EXPECTED[] = {{CMD_MANAGER, IDS_MENU_MANAGER}, {CMD_UPDATE, IDS_MENU_UPDATE}, {0, 0},
                          {CMD_ABOUT, IDS_MENU_ABOUT},     {CMD_HELP, IDS_MENU_HELP},     {0, 0},
                          {CMD_EXIT, IDS_MENU_EXIT}};
    ASSERT_EQ(GetMenuItemCount(menu), 7);
    for (int i = 0; i < 7; ++i) {
        MENUITEMINFOW info{};
        wchar_t label[128] = L"";
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = label;
        info.cch = 128;
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
        if (!EXPECTED[i].label) {
            EXPECT_TRUE(info.fType & MFT_SEPARATOR) << i;
            continue;
        }
        EXPECT_EQ(info.wID, EXPECTED[i].id) << i;
        EXPECT_EQ(std::wstring(label), text(EXPECTED[i].label)) << i;
        // Only what a double click on the icon does is bold.
        MENUITEMINFOW state{};
        state.cbSize = sizeof state;
        state.fMask = MIIM_STATE;
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &state));
        EXPECT_EQ((state.fState & MFS_DEFAULT) != 0, EXPECTED[i].id == CMD_MANAGER) << i;
    }
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(CMD_MANAGER));
    DestroyMenu(menu);
}

// The manager from the installation folder, with "/about" for the About command; a missing
// installation folder or program is reported.
TEST(TrayMenu, StartsTheManager) {
    struct Case {
        const char* what;
        void (*action)();
        const wchar_t* installed; // null: no InstallDir at all
        std::wstring probeSays;
        int errorText; // 0: none
    } const CASES[] = {
        {"open", launchManager, L"manager.exe", L"manager.exe|\n", 0},
        {"about", launchAbout, L"manager.exe", L"manager.exe|/about\n", 0},
        {"manager missing", launchManager, L"", L"", IDS_NO_MANAGER},
        {"about, manager missing", launchAbout, L"", L"", IDS_NO_MANAGER},
        {"no installation folder", launchManager, nullptr, L"", IDS_NO_INSTALLDIR},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        prepareStore();
        if (c.installed) installWith(*c.installed ? c.installed : nullptr);
        else removeMachineSettings();
        DeleteFileW(probeLog().c_str());
        ModalAnswer box(GetCurrentThreadId(), IDOK, c.errorText ? 15000 : 1500);
        c.action();
        const ModalWindow& w = box.result();
        // Without an installation folder even the message is a placeholder; it must still appear.
        std::wstring expected = c.errorText ? text(c.errorText) : L"";
        EXPECT_EQ(w.found, c.errorText != 0);
        EXPECT_EQ(probeLines(!c.probeSays.empty()), c.probeSays);
        installAt(binFolder());
        if (c.errorText) {
            EXPECT_EQ(w.text.substr(0, expected.size()), expected);
        }
    }
}

TEST(Pictures, ScaleBitmapStretchesOnlyWhenTheSizeDiffers) {
    HBITMAP popup = drawPopupPicture(318, 168, 96, PopupKind::Reminder);
    ASSERT_TRUE(popup);
    BITMAP bm{};
    GetObjectW(popup, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 318);
    EXPECT_EQ(bm.bmHeight, 168);
    EXPECT_EQ(ScaleBitmap(popup, 318, 168), popup);
    HBITMAP big = ScaleBitmap(popup, 477, 252);
    ASSERT_TRUE(big);
    ASSERT_NE(big, popup);
    BITMAP scaled{};
    GetObjectW(big, sizeof scaled, &scaled);
    EXPECT_EQ(scaled.bmWidth, 477);
    EXPECT_EQ(scaled.bmHeight, 252);
    EXPECT_EQ(scaled.bmBitsPixel, bm.bmBitsPixel);
    EXPECT_EQ(scaled.bmPlanes, bm.bmPlanes);
    // The corner keeps the picture's colour: the stretch copied pixels, not a blank.
    HDC screen = GetDC(nullptr);
    HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
    HGDIOBJ oa = SelectObject(a, popup), ob = SelectObject(b, big);
    EXPECT_EQ(GetPixel(a, 150, 10), GetPixel(b, 225, 15));
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    ReleaseDC(nullptr, screen);
    DeleteObject(big);
    DeleteObject(popup);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TOLVA), IMAGE_ICON,
                                               24, 24, 0));
    EXPECT_TRUE(icon);
    if (icon) DestroyIcon(icon);
}

// The threads that start programs through the shell sit in a single-threaded apartment.
TEST(Commands, ShellThreadsAreInAnApartment) {
    HRESULT again = E_FAIL;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID result) -> DWORD {
            initShellThread();
            // Asking for the other model tells which one the thread already has.
            *static_cast<HRESULT*>(result) = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            return 0;
        },
        &again, 0, nullptr);
    ASSERT_TRUE(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(RPC_E_CHANGED_MODE, again);
}

// The program and its arguments as a direct process start reads a command line: a quoted program
// ends at its quote; an unquoted one at the first blank that ends a name of an existing program,
// ".exe" added to a name without an extension. The stand-in knows a few programs.
TEST(Commands, SplitAsADirectStartWouldSplit) {
    static const std::vector<std::wstring>* existing;
    auto resolve = [](const std::wstring& written) -> std::wstring {
        std::wstring name = written;
        size_t slash = name.find_last_of(L"\\/");
        if (name.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) name += L".exe";
        for (const auto& e : *existing) {
            if (_wcsicmp(e.c_str(), name.c_str()) == 0) return e;
            // A bare name is searched for, and found in the system folder.
            if (name.find(L'\\') == std::wstring::npos && e.size() > name.size() &&
                _wcsicmp(e.c_str() + e.size() - name.size(), name.c_str()) == 0 && e[e.size() - name.size() - 1] == L'\\')
                return e;
        }
        return {};
    };
    const std::vector<std::wstring> PROGRAMS = {L"C:\\Program Files\\App\\app.exe", L"C:\\Windows\\system32\\notepad.exe",
                                                L"C:\\Tools\\run.exe", L"C:\\my.tools\\run.exe"};
    const std::vector<std::wstring> WITH_TRAP = {L"C:\\Program.exe", L"C:\\Program Files\\App\\app.exe"};
    struct Case {
        const wchar_t* line;
        const std::vector<std::wstring>* programs;
        const wchar_t* program;
        const wchar_t* arguments;
    } const CASES[] = {
        {L"\"C:\\Program Files\\App\\app.exe\" /x \"y z\"", &PROGRAMS, L"C:\\Program Files\\App\\app.exe", L"/x \"y z\""},
        {L"\"C:\\Program Files\\App\\app.exe\"", &PROGRAMS, L"C:\\Program Files\\App\\app.exe", L""},
        {L"\"C:\\Program Files\\App\\app.exe\"/x", &PROGRAMS, L"C:\\Program Files\\App\\app.exe", L"/x"},
        {L"  \"C:\\Program Files\\App\\app.exe\"   a  b", &PROGRAMS, L"C:\\Program Files\\App\\app.exe", L"a  b"},
        {L"C:\\Program Files\\App\\app.exe /x", &PROGRAMS, L"C:\\Program Files\\App\\app.exe", L"/x"},
        // The system's own reading, trap included: the shorter name that exists wins.
        {L"C:\\Program Files\\App\\app.exe /x", &WITH_TRAP, L"C:\\Program.exe", L"Files\\App\\app.exe /x"},
        {L"\"C:\\Program Files\\App\\app.exe\" /x", &WITH_TRAP, L"C:\\Program Files\\App\\app.exe", L"/x"},
        {L"notepad readme.txt", &PROGRAMS, L"C:\\Windows\\system32\\notepad.exe", L"readme.txt"},
        {L"notepad\treadme.txt", &PROGRAMS, L"C:\\Windows\\system32\\notepad.exe", L"readme.txt"},
        {L"C:\\Tools\\run", &PROGRAMS, L"C:\\Tools\\run.exe", L""},
        {L"C:\\my.tools\\run --all", &PROGRAMS, L"C:\\my.tools\\run.exe", L"--all"},
        {L"C:\\Program Files\\App\\app /x", &PROGRAMS, L"C:\\Program Files\\App\\app.exe", L"/x"},
        {L"absent.exe /x", &PROGRAMS, L"absent.exe", L"/x"},
        {L"\"C:\\Tools\\run.exe /x", &PROGRAMS, L"C:\\Tools\\run.exe /x", L""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.line, c.line + wcslen(c.line)));
        existing = c.programs;
        CommandSplit split = splitCommandLine(c.line, resolve);
        EXPECT_EQ(split.program, c.program);
        EXPECT_EQ(split.arguments, c.arguments);
    }
    // The real search finds a program of the system folder by its bare name.
    EXPECT_FALSE(findProgram(L"notepad").empty());
    EXPECT_TRUE(findProgram(L"C:\\windows").empty()) << "a folder is no program";
}

namespace {

DWORD shellAnswer = ERROR_SUCCESS; // what the stand-in shell says; success starts nothing
int shellCalls = 0;
std::wstring shellFile;
BOOL WINAPI fakeShell(SHELLEXECUTEINFOW* info) {
    ++shellCalls;
    shellFile = info->lpFile ? info->lpFile : L"";
    SetLastError(shellAnswer);
    return shellAnswer == ERROR_SUCCESS;
}

struct FakeShell {
    explicit FakeShell(DWORD answer) {
        shellAnswer = answer;
        shellCalls = 0;
        shellExecute = fakeShell;
    }
    ~FakeShell() { shellExecute = ShellExecuteExW; }
};

} // namespace

// A program whose manifest asks for administrator rights starts through the shell, which on
// Windows brings up the elevation prompt (a direct start fails there with error 740).
TEST(Commands, AProgramAskingForAdministratorRightsStartsThroughTheShell) {
    prepareStore();
    std::wstring elevated = testFolder() + L"\\elevated_probe.exe";
    ASSERT_NE(GetFileAttributesW(elevated.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(probeLog().c_str());
    ModalAnswer box(GetCurrentThreadId(), IDOK, 1500);
    EXPECT_EQ(doCommand((L"\"" + elevated + L"\" asked for rights").c_str()), LaunchResult::Started);
    EXPECT_FALSE(box.result().found);
    EXPECT_EQ(probeLines(true), L"elevated_probe.exe|asked for rights\n");
}

// No to Windows' elevation prompt is an answer, not a fault: no error box, and the popup counts as
// Remind Later. Any other failure is reported and the reminder moves on as before.
TEST(Commands, ACancelledElevationPromptMeansRemindLater) {
    std::wstring elevated = L"\"" + testFolder() + L"\\elevated_probe.exe\" x";
    struct Case {
        const char* what;
        std::wstring cmd;
        DWORD shell;
        bool errorShown;
        bool postponed;
    } const CASES[] = {
        {"program, cancelled", elevated, ERROR_CANCELLED, false, true},
        {"program, refused", elevated, ERROR_ACCESS_DENIED, true, false},
        {"defragmenter, cancelled", L":defrag", ERROR_CANCELLED, false, true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        if (c.cmd == L":defrag" && getOSVersion() < OS_VISTA) GTEST_SKIP() << "no defragmenter through the shell here";
        prepareStore();
        SYSTEMTIME due = nowPlusMinutes(-5);
        storeReminder({.name = L"Elevated", .due = due, .cmd = c.cmd.c_str()});
        FakeShell shell(c.shell);
        ModalAnswer box(GetCurrentThreadId(), IDOK, c.errorShown ? 15000 : 1500);
        SYSTEMTIME now = nowPlusMinutes(0);
        checkRemindersWith(&now, [](HWND, Reminder*) { return static_cast<int>(IDC_LAUNCH); });
        EXPECT_EQ(box.result().found, c.errorShown);
        EXPECT_EQ(shellCalls, 1);
        if (c.cmd == L":defrag") {
            EXPECT_NE(shellFile.find(L"dfrgui.exe"), std::wstring::npos);
        }
        ReminderPtr r = loadReminder(L"Elevated");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->remindLater != nullptr, c.postponed);
        if (c.postponed) {
            EXPECT_NEAR(static_cast<double>(minutesBetween(now, *r->remindLater)), 60.0, 1.0);
            EXPECT_EQ(minutesBetween(due, *r->nextDue), 0);
        } else {
            EXPECT_EQ(minutesBetween(due, *r->nextDue), 24 * 60);
        }
    }
}
