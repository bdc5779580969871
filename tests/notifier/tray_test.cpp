// The tray icon against a stand-in for the shell's icon call: an Explorer that is not there yet,
// one that refuses the icon's identity, and the tip that counts waiting reminders.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Tolva.h"
#include "fixture.h"
#include "ntf_support.h"

namespace {

struct Call {
    DWORD message;
    UINT flags;
    GUID guid;
    UINT version;
    std::wstring tip;
    ULONGLONG tick;
};
std::vector<Call> calls;
int addFailuresLeft = 0;   // NIM_ADD calls still to refuse
bool refuseIdentity = false; // NIM_ADD with NIF_GUID always refused

BOOL WINAPI fakeNotify(DWORD message, PNOTIFYICONDATAW data) {
    calls.push_back({message, data->uFlags, data->guidItem, data->uVersion, data->szTip, GetTickCount64()});
    if (message != NIM_ADD) return TRUE;
    if (refuseIdentity && (data->uFlags & NIF_GUID)) return FALSE;
    if (addFailuresLeft > 0) {
        --addFailuresLeft;
        return FALSE;
    }
    return TRUE;
}

std::vector<Call> adds() {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.message == NIM_ADD) out.push_back(c);
    return out;
}

void pumpFor(DWORD ms) {
    ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// The notifier's hidden window, made on the test's thread so its timers and messages run here.
struct TrayWindow {
    HWND h = nullptr;
    TrayWindow() {
        static const wchar_t CLASS[] = L"TolvaTrayTest";
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = CLASS;
        RegisterClassExW(&wc);
        h = CreateWindowExW(0, CLASS, L"Tolva", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
        hwnd = h;
        calls.clear();
        notifyIcon = fakeNotify;
    }
    ~TrayWindow() {
        KillTimer(h, TRAY_RETRY_TIMER);
        DestroyWindow(h);
        pumpFor(50);
        hwnd = nullptr;
        notifyIcon = Shell_NotifyIconW;
        addFailuresLeft = 0;
        refuseIdentity = false;
        setWaitingReminders(0);
    }
};

std::wstring selfPath() {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
}

} // namespace

// At sign-in Explorer may not take the icon yet: the notifier tries again, waiting twice as long
// each time, and stops trying once it got in. It asks for version 4 and keeps its identity.
TEST(TrayIcon, AddIsRetriedWithBackOffUntilExplorerTakesIt) {
    prepareStore();
    const DWORD EXPECTED[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(trayRetryDelay(i + 1), EXPECTED[i]) << i + 1;
    DWORD total = 0;
    for (int i = 1; i <= TRAY_ADD_ATTEMPTS; ++i) total += trayRetryDelay(i);
    EXPECT_EQ(trayRetryDelay(TRAY_ADD_ATTEMPTS + 1), 0u) << "the tries must end";
    EXPECT_GE(total, 5u * 60000) << "Explorer can take minutes at a slow sign-in";
    EXPECT_LE(total, 15u * 60000);

    TrayWindow window;
    ASSERT_TRUE(window.h);
    // Each attempt asks with the identity, then without: two refusals an attempt.
    addFailuresLeft = 4;
    ULONGLONG started = GetTickCount64();
    startTrayIcon(window.h);
    pumpFor(4500);
    std::vector<Call> added = adds();
    ASSERT_EQ(added.size(), 5u);
    EXPECT_NEAR(double(added[2].tick - started), 1000.0, 400.0);
    EXPECT_NEAR(double(added[4].tick - added[2].tick), 2000.0, 400.0);
    const Call& last = added.back();
    EXPECT_TRUE(last.flags & NIF_GUID);
    EXPECT_TRUE(last.flags & NIF_SHOWTIP) << "version 4 shows no tip without it";
    GUID expected = trayGuidFor(selfPath());
    EXPECT_EQ(memcmp(&last.guid, &expected, sizeof expected), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(calls.back().version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(last.tip, L"Tolva");

    // In, it stays in: no more tries, until Explorer restarts and says so.
    calls.clear();
    pumpFor(2500);
    EXPECT_TRUE(adds().empty());
    SendMessageW(window.h, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(adds().size(), 1u);
}

// Windows binds an identity to the program's path and refuses it from another one (a moved or a
// second installation): the icon then comes without it, and later changes name it the same way.
TEST(TrayIcon, WithoutItsIdentityStillComesAndChangesTheSameIcon) {
    prepareStore();
    TrayWindow window;
    refuseIdentity = true;
    startTrayIcon(window.h);
    std::vector<Call> added = adds();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[0].flags & NIF_GUID);
    EXPECT_FALSE(added[1].flags & NIF_GUID);
    calls.clear();
    setWaitingReminders(2);
    pumpFor(200);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_FALSE(calls[0].flags & NIF_GUID);
    EXPECT_EQ(calls[0].tip, trayTip(2));

    // The identity: one for a path, whatever its case; another path, another icon.
    struct Case {
        const wchar_t *a, *b;
        bool same;
    } const CASES[] = {
        {L"C:\\Program Files\\Tolva\\Tolva.exe", L"c:\\program files\\tolva\\TOLVA.EXE", true},
        {L"C:\\Program Files\\Tolva\\Tolva.exe", L"D:\\Tolva\\Tolva.exe", false},
        {L"C:\\Program Files\\Tolva\\Tolva.exe", L"C:\\Program Files (x86)\\Tolva\\Tolva.exe", false},
    };
    for (const auto& c : CASES) {
        GUID a = trayGuidFor(c.a), b = trayGuidFor(c.b);
        EXPECT_EQ(memcmp(&a, &b, sizeof a) == 0, c.same) << std::string(c.b, c.b + wcslen(c.b));
        EXPECT_EQ(a.Data3 >> 12, 5) << "name-based";
        EXPECT_EQ(a.Data4[0] & 0xC0, 0x80) << "standard variant";
    }
}

// While reminders wait for the user, the tip says how many, in the user's language; the icon is
// the frame drawn for the taskbar's size.
TEST(TrayIcon, TipCountsWaitingRemindersInEveryLanguage) {
    prepareStore();
    EXPECT_EQ(trayTip(0), L"Tolva");
    EXPECT_EQ(trayTip(1), L"Tolva - 1 reminder is waiting until you are free");
    EXPECT_EQ(trayTip(3), L"Tolva - 3 reminders are waiting until you are free");
    for (DWORD language = 0; language < NUM_LANGUAGES; ++language) {
        SCOPED_TRACE(language);
        setUserDword(L"Language", language);
        std::wstring one = trayTip(1), many = trayTip(12);
        EXPECT_NE(one.find(L"1"), std::wstring::npos);
        EXPECT_NE(many.find(L"12"), std::wstring::npos);
        EXPECT_NE(one, many);
        EXPECT_LT(many.size(), 128u) << "the tip holds 127 characters";
        HeapText format(getString(IDS_MANY_WAITING));
        ASSERT_TRUE(format.get());
        EXPECT_TRUE(onlyIntegerFields(format, 1));
    }
    setUserDword(L"Language", 1);

    HICON icon = loadTrayIcon();
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXSMICON));
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

// Clicks on the icon as the shell reports them: version 4 sends the menu as WM_CONTEXTMENU (its
// button-down must then open nothing, or the menu would come twice) and Enter on the focused icon
// as NIN_KEYSELECT; an older shell that refused version 4 sends the plain button-down.
TEST(TrayIcon, ClicksAreReadInTheVersionTheShellSpeaks) {
    prepareStore();
    std::wstring dir = makeTempFolder(L"install");
    CreateDirectoryW((dir + L"\\lang").c_str(), nullptr);
    CopyFileW((binFolder() + L"\\lang\\English.lng").c_str(), (dir + L"\\lang\\English.lng").c_str(), FALSE);
    CopyFileW((testFolder() + L"\\probe.exe").c_str(), (dir + L"\\manager.exe").c_str(), FALSE);
    installAt(dir);
    std::wstring log = testFolder() + L"\\probe.log";
    struct Case {
        const char* what;
        bool version4;
        UINT event;
        bool manager, menu;
    } const CASES[] = {
        {"4: menu key or right click", true, WM_CONTEXTMENU, false, true},
        {"4: right button down", true, WM_RBUTTONDOWN, false, false},
        {"4: double click", true, WM_LBUTTONDBLCLK, true, false},
        {"4: Enter on the icon", true, NIN_KEYSELECT, true, false},
        {"4: pointer passing", true, WM_MOUSEMOVE, false, false},
        {"old: right button down", false, WM_RBUTTONDOWN, false, true},
        {"old: double click", false, WM_LBUTTONDBLCLK, true, false},
    };
    TrayWindow window;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        trayVersion4 = c.version4;
        DeleteFileW(log.c_str());
        std::atomic<bool> menuSeen{false};
        HWND owner = window.h;
        std::thread closer([&menuSeen, owner, wait = c.menu ? 4000u : 400u] {
            if (!findWindowOf(GetCurrentProcessId(), L"#32768", wait)) return;
            menuSeen = true;
            Sleep(100);
            PostMessageW(owner, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        WindowProcedure(window.h, TRAY_CALLBACK, MAKEWPARAM(200, 300), MAKELPARAM(c.event, TRAY_ICON_ID));
        closer.join();
        EXPECT_EQ(menuSeen.load(), c.menu);
        std::wstring said;
        for (int i = 0; i < (c.manager ? 100 : 6) && said.empty(); ++i, Sleep(50)) said = readUtf8(log);
        EXPECT_EQ(said, c.manager ? L"manager.exe|\n" : L"");
    }
    trayVersion4 = false;
    installAt(binFolder());
}
