// The check cycle driven with chosen times, and the reminder popup itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Tolva.h"

#include <commctrl.h>
#include "datetext.h"
#include "fixture.h"
#include "modal.h"
#include "ntf_support.h"

namespace {

struct NotifierEnvironment : ::testing::Environment {
    void SetUp() override {
        init(0x100);
        hInst = GetModuleHandleW(nullptr);
        SetEnvironmentVariableW(L"TOLVA_PROBE_LOG", (testFolder() + L"\\probe.log").c_str());
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new NotifierEnvironment);

std::wstring text(int id) {
    HeapText t(getString(id));
    return t.get() ? std::wstring(t) : std::wstring();
}

std::wstring hhmm(const SYSTEMTIME& t) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%02u:%02u", t.wHour, t.wMinute);
    return buf;
}

struct Shown {
    std::wstring name;
    std::wstring when;
};
std::vector<Shown> shown;
const SYSTEMTIME* checking = nullptr;
int nextAnswer = IDC_DONE;

int recordAndAnswer(HWND, Reminder* rem) {
    shown.push_back({rem->name, hhmm(*checking)});
    return nextAnswer;
}

void runChecks(const SYSTEMTIME& from, int minutes) {
    for (int m = 0; m < minutes; ++m) {
        SYSTEMTIME t = from;
        t.wHour = static_cast<WORD>(from.wHour + (from.wMinute + m) / 60);
        t.wMinute = static_cast<WORD>((from.wMinute + m) % 60);
        t.wSecond = 0;
        checking = &t;
        checkRemindersWith(&t, recordAndAnswer);
    }
}

// The simulated day lies in the past: the store moves an answered reminder past the real present,
// so nothing answered on that day can come up again on it.
SYSTEMTIME fiveDaysAgoAt(WORD hour, WORD minute) {
    SYSTEMTIME d = nowPlusMinutes(-5 * 24 * 60);
    return at(d.wYear, d.wMonth, d.wDay, hour, minute);
}

} // namespace

namespace {

HRESULT stateResult = S_OK;
QUERY_USER_NOTIFICATION_STATE fakeState = QUNS_ACCEPTS_NOTIFICATIONS;
HRESULT WINAPI fakeNotificationState(QUERY_USER_NOTIFICATION_STATE* state) {
    *state = fakeState;
    return stateResult;
}

// Puts the stand-in in place for a test and Windows' answer back afterwards.
struct UserState {
    explicit UserState(int state, HRESULT result = S_OK) {
        set(state, result);
        queryNotificationState = fakeNotificationState;
    }
    static void set(int state, HRESULT result = S_OK) {
        fakeState = static_cast<QUERY_USER_NOTIFICATION_STATE>(state);
        stateResult = result;
    }
    ~UserState() {
        queryNotificationState = nullptr;
        setWaitingReminders(0);
    }
};

} // namespace

// A simulated morning, minute by minute: each due reminder comes up once, at its own minute, own
// reminders before built-in ones; inactive ones never; a postponement replaces the due time.
TEST(CheckCycle, ShowsEachDueReminderOnceAtItsMinute) {
    prepareStore();
    SYSTEMTIME postponedTo = fiveDaysAgoAt(10, 15);
    const StoredReminder REMINDERS[] = {
        {.name = L"Defrag", .custom = false, .due = fiveDaysAgoAt(8, 0), .frequency = FREQ_WEEKLY},
        {.name = L"Morning", .due = fiveDaysAgoAt(8, 0)},
        {.name = L"Noon", .due = fiveDaysAgoAt(12, 30)},
        {.name = L"Sleeping", .due = fiveDaysAgoAt(9, 0), .active = false},
        {.name = L"Postponed", .due = fiveDaysAgoAt(7, 0), .later = &postponedTo},
        {.name = L"Once", .due = fiveDaysAgoAt(11, 45), .frequency = FREQ_ONCE},
    };
    for (const auto& r : REMINDERS) storeReminder(r);

    shown.clear();
    nextAnswer = IDC_DONE;
    runChecks(fiveDaysAgoAt(6, 0), 7 * 60);

    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Morning", L"08:00"}, {L"Defrag", L"08:00"}, {L"Postponed", L"10:15"},
        {L"Once", L"11:45"},    {L"Noon", L"12:30"},
    };
    std::wstring seen;
    for (size_t i = 0; i < shown.size() && i < 12; ++i) seen += shown[i].name + L"@" + shown[i].when + L" ";
    ASSERT_EQ(shown.size(), expected.size()) << std::string(seen.begin(), seen.end());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].name, expected[i].first) << i;
        EXPECT_EQ(shown[i].when, expected[i].second) << i;
    }
    // Done moved each one to its first occurrence after the present, keeping its time of day; the
    // once-only one went inactive where it was, the inactive one was left alone.
    SYSTEMTIME base = fiveDaysAgoAt(0, 0), now = nowPlusMinutes(0);
    struct After {
        const wchar_t* name;
        bool custom;
        long long period; // minutes; 0: did not move
        long long minuteOfDay;
        bool active;
    } const AFTER[] = {
        {L"Morning", true, 24 * 60, 8 * 60, true},   {L"Defrag", false, 7 * 24 * 60, 8 * 60, true},
        {L"Postponed", true, 24 * 60, 7 * 60, true}, {L"Once", true, 0, 11 * 60 + 45, false},
        {L"Sleeping", true, 0, 9 * 60, false},
    };
    for (const auto& a : AFTER) {
        ReminderPtr r = loadReminder(a.name, a.custom);
        ASSERT_TRUE(r) << a.name;
        long long fromBase = minutesBetween(base, *r->nextDue), ahead = minutesBetween(now, *r->nextDue);
        EXPECT_EQ(fromBase % (24 * 60), a.minuteOfDay) << a.name;
        if (a.period) {
            EXPECT_GT(ahead, 0) << a.name;
            EXPECT_LE(ahead, a.period) << a.name;
        } else {
            EXPECT_EQ(fromBase, a.minuteOfDay) << a.name;
        }
        EXPECT_EQ(r->active != FALSE, a.active) << a.name;
        EXPECT_EQ(r->remindLater, nullptr) << a.name;
    }
}

// What each way of closing the popup does to a reminder that is overdue right now.
TEST(CheckCycle, AnswerDecidesBetweenAdvanceLaunchAndPostpone) {
    std::wstring probe = testFolder() + L"\\probe.exe";
    std::wstring command = L"\"" + probe + L"\" launched-from-popup";
    struct Case {
        const char* what;
        int answer;
        const wchar_t* cmd;
        int postponedMinutes; // 0: not postponed
        bool launched;
        bool untouched = false; // never seen, so shown again at the next check
    } const CASES[] = {
        {"Done", IDC_DONE, command.c_str(), 0, false},
        {"Launch", IDC_LAUNCH, command.c_str(), 0, true},
        {"Launch without command", IDC_LAUNCH, L"", 0, false},
        {"Remind Later", IDC_LATER, command.c_str(), 60, false},
        {"Later: 5 minutes", IDC_LATER_5MIN, command.c_str(), 5, false},
        {"Later: 15 minutes", IDC_LATER_15MIN, command.c_str(), 15, false},
        {"Later: 30 minutes", IDC_LATER_30MIN, command.c_str(), 30, false},
        {"Later: 1 hour", IDC_LATER_1HOUR, command.c_str(), 60, false},
        {"Later: 4 hours", IDC_LATER_4HOURS, command.c_str(), 4 * 60, false},
        {"Later: tomorrow", IDC_LATER_TOMORROW, command.c_str(), 24 * 60, false},
        {"Escape", IDCANCEL, command.c_str(), 0, false},
        {"dialog failed", -1, command.c_str(), 0, false, true},
        {"no owner window", 0, command.c_str(), 0, false, true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        prepareStore();
        std::wstring log = testFolder() + L"\\probe.log";
        DeleteFileW(log.c_str());
        SYSTEMTIME due = nowPlusMinutes(-5);
        storeReminder({.name = L"Overdue", .due = due, .cmd = c.cmd});

        shown.clear();
        nextAnswer = c.answer;
        SYSTEMTIME now = nowPlusMinutes(0);
        checking = &now;
        checkRemindersWith(&now, recordAndAnswer);
        ASSERT_EQ(shown.size(), 1u);

        ReminderPtr r = loadReminder(L"Overdue");
        ASSERT_TRUE(r);
        if (c.postponedMinutes) {
            ASSERT_NE(r->remindLater, nullptr);
            EXPECT_NEAR(static_cast<double>(minutesBetween(now, *r->remindLater)), c.postponedMinutes, 1.0);
            EXPECT_EQ(minutesBetween(due, *r->nextDue), 0);
            // Minutes and hours are kept as an instant too (real time across summer time); a
            // whole day is the time of day on the clock.
            FILETIME utcNow;
            GetSystemTimeAsFileTime(&utcNow);
            ULONGLONG ticks = (ULONGLONG(utcNow.dwHighDateTime) << 32) | utcNow.dwLowDateTime;
            if (c.postponedMinutes == 24 * 60) EXPECT_EQ(r->remindLaterUtc, 0u);
            else EXPECT_NEAR(double(r->remindLaterUtc) - double(ticks), c.postponedMinutes * 600000000.0, 600000000.0);
        } else {
            EXPECT_EQ(r->remindLater, nullptr);
            EXPECT_EQ(minutesBetween(due, *r->nextDue), c.untouched ? 0 : 24 * 60);
        }
        std::wstring line;
        for (int i = 0; i < 100 && c.launched && line.empty(); ++i, Sleep(50)) line = readUtf8(log);
        if (!c.launched) Sleep(300), line = readUtf8(log);
        EXPECT_EQ(line, c.launched ? L"probe.exe|launched-from-popup\n" : L"");

        // Answered, the reminder is not due again in the same minute; never shown, it comes back.
        shown.clear();
        checkRemindersWith(&now, recordAndAnswer);
        EXPECT_EQ(shown.empty(), !c.untouched);
    }
}

// The check knows the instant of its minute: a postponement whose instant is still ahead waits,
// even where its clock reading has passed (the hour the clocks go back repeats).
TEST(CheckCycle, APostponementByRealTimeWaitsForItsInstant) {
    prepareStore();
    SYSTEMTIME wall = nowPlusMinutes(-30);
    storeReminder({.name = L"Repeated hour", .due = nowPlusMinutes(-60)});
    ReminderPtr r = loadReminder(L"Repeated hour");
    ASSERT_TRUE(r);
    r->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
    *r->remindLater = wall;
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    ULONGLONG now = (ULONGLONG(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    r->remindLaterUtc = now + 5 * 600000000ULL;
    ASSERT_TRUE(saveReminder(r.get()));

    SYSTEMTIME local = nowPlusMinutes(0);
    checking = &local;
    shown.clear();
    nextAnswer = IDC_DONE;
    checkRemindersWith(&local, recordAndAnswer, now);
    EXPECT_TRUE(shown.empty());
    checkRemindersWith(&local, recordAndAnswer, now + 5 * 600000000ULL);
    EXPECT_EQ(shown.size(), 1u);
}

// While a popup is open the manager may change the store under it: the answer then touches only
// what it decides (due date, postponement, active) in the record as it is now, and never brings
// back a reminder that was deleted, renamed or moved away.
TEST(CheckCycle, AnswerKeepsWhatTheManagerChangedMeanwhile) {
    struct Case {
        const char* what;
        bool custom;
        std::function<void(Reminder*)> meanwhile;
        const wchar_t* remaining; // key left in the group afterwards; null for none
        bool advanced;            // the remaining record carries the answer
    };
    // What the manager's page does when the user changes a reminder's text and frequency.
    auto editTextAndFrequency = [](Reminder* r) {
        ReminderPtr edited(cloneReminder(r));
        // A copy carries no key name of a built-in reminder; the manager's page keeps it.
        if (r->id) edited->id = wcsdupHeap(r->id);
        free(edited->reminderText);
        edited->reminderText = wcsdupHeap(L"Edited text");
        edited->frequency = FREQ_WEEKLY;
        ASSERT_TRUE(saveReminder(edited.get()));
    };
    const Case CASES[] = {
        {"deleted", true, [](Reminder* r) { ASSERT_TRUE(deleteReminder(r)); }, nullptr, false},
        {"renamed", true, [](Reminder*) { ASSERT_TRUE(renameReminder(TRUE, nullptr, L"Overdue", L"Renamed")); },
         L"Renamed", false},
        {"moved", true,
         [](Reminder* r) {
             ASSERT_TRUE(createGroup(TRUE, L"Elsewhere"));
             ReminderPtr copy(cloneReminder(r));
             ASSERT_TRUE(moveReminder(copy.get(), nullptr, L"Elsewhere"));
         },
         nullptr, false},
        {"edited", true, editTextAndFrequency,
         L"Overdue", true},
        {"built-in edited", false, editTextAndFrequency,
         L"Overdue", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        prepareStore();
        SYSTEMTIME due = nowPlusMinutes(-5);
        storeReminder({.name = L"Overdue", .custom = c.custom, .due = due});
        static const Case* current;
        current = &c;
        SYSTEMTIME now = nowPlusMinutes(0);
        int popups = 0;
        static int* counter;
        counter = &popups;
        checkRemindersWith(&now, [](HWND, Reminder* rem) {
            ++*counter;
            current->meanwhile(rem);
            return static_cast<int>(IDC_DONE);
        });
        ASSERT_EQ(popups, 1);

        ReminderPtr left = loadReminder(L"Overdue", c.custom);
        ReminderPtr renamed = loadReminder(L"Renamed", c.custom);
        ReminderList* elsewhere = getReminders(TRUE, L"Elsewhere");
        bool movedThere = elsewhere != nullptr;
        for (ReminderList* n = elsewhere; n; n = n->next) freeReminder(n->reminder);
        freeReminderList(elsewhere);
        const Reminder* remaining = left ? left.get() : renamed.get();
        if (!c.remaining) {
            EXPECT_FALSE(left);
            EXPECT_FALSE(renamed);
            EXPECT_EQ(movedThere, std::string(c.what) == "moved");
            continue;
        }
        ASSERT_TRUE(remaining);
        EXPECT_FALSE(left && renamed) << "the old record came back beside the renamed one";
        EXPECT_EQ(minutesBetween(due, *remaining->nextDue), c.advanced ? 24 * 60 : 0);
        if (c.advanced) {
            EXPECT_STREQ(remaining->reminderText, L"Edited text");
            EXPECT_EQ(remaining->frequency, FREQ_WEEKLY);
        }
    }
}

// A reminder whose command no longer unprotects comes up like one without a command, and no answer
// writes over the stored bytes: the account they were protected for may still read them.
TEST(CheckCycle, ALostCommandComesUpWithoutLaunchAndStaysAsStored) {
    struct Case {
        const char* what;
        bool custom;
        int press;
        bool postponed;
    } const CASES[] = {
        {"custom, done", true, IDC_DONE, false},
        {"custom, later", true, IDC_LATER, true},
        {"built-in, done", false, IDC_DONE, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        prepareStore();
        setUserDword(L"DisplayDueDate", 0);
        storeReminder({.name = L"Lost", .custom = c.custom, .due = nowPlusMinutes(-5), .cmd = L":temp",
                       .yesText = L"Clean Now"});
        loseCommand(L"Lost", c.custom);
        const std::string stored = storedCmdBytes(L"Lost", c.custom);
        ASSERT_FALSE(stored.empty());

        static bool launchEnabled, launchShown;
        launchEnabled = launchShown = true;
        ModalScript script(GetCurrentThreadId(), {{c.press, [](HWND dlg) {
                                                       launchEnabled = IsWindowEnabled(GetDlgItem(dlg, IDC_LAUNCH)) != FALSE;
                                                       launchShown = IsWindowVisible(GetDlgItem(dlg, IDC_LAUNCH)) != FALSE;
                                                   }}});
        SYSTEMTIME now = nowPlusMinutes(0);
        checkRemindersWith(&now, showReminderPopup);
        const auto& windows = script.result();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].text, L"Lost\nReminder text");
        EXPECT_FALSE(launchEnabled);
        EXPECT_FALSE(launchShown);
        ASSERT_TRUE(windows[0].button(IDC_LAUNCH));
        EXPECT_EQ(windows[0].button(IDC_LAUNCH)->caption, text(IDS_LAUNCH));

        EXPECT_TRUE(storedCmdBytes(L"Lost", c.custom) == stored);
        ReminderPtr after = loadReminder(L"Lost", c.custom);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->cmdLost);
        EXPECT_EQ(after->remindLater != nullptr, c.postponed);
        if (!c.postponed) {
            EXPECT_GT(minutesBetween(nowPlusMinutes(0), *after->nextDue), 0);
        }
    }
}

// The check thread wakes at each whole minute of the clock, and at once when the window hears of
// a clock change or a resume from sleep. The reminder that "fell due while the PC slept" is one
// stored overdue after the last check: the thread cannot have seen it before the change.
TEST(CheckLoop, WakesAtTheWholeMinuteAndAtOnceAfterAClockChange) {
    prepareStore();
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Too close to a whole minute, the first check could already count as the next one.
    if (now.wSecond >= 55) Sleep((61 - now.wSecond) * 1000);
    SYSTEMTIME next = nowPlusMinutes(1);
    storeReminder({.name = L"At the minute", .due = next});
    // Overdue while the user is busy at the first check, free a moment later: it comes up at the
    // next whole minute, not before and not later.
    storeReminder({.name = L"Waited", .due = nowPlusMinutes(-3)});
    UserState user(QUNS_PRESENTATION_MODE);
    recheckNow = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD loopThread = 0;
    Handle loop(CreateThread(
        nullptr, 0, [](LPVOID stopEvent) -> DWORD {
            checkLoop(0, static_cast<HANDLE>(stopEvent));
            return 0;
        },
        stop.h, CREATE_SUSPENDED, &loopThread));
    ASSERT_TRUE(loop.h);

    SYSTEMTIME shownAt{};
    {
        ModalScript atMinute(loopThread, {{IDC_DONE, [&shownAt](HWND) { GetLocalTime(&shownAt); }}, {IDC_DONE}}, 75000);
        ResumeThread(loop);
        Sleep(1500);
        EXPECT_EQ(waitingReminders(), 1);
        UserState::set(QUNS_ACCEPTS_NOTIFICATIONS);
        const auto& windows = atMinute.result();
        ASSERT_EQ(windows.size(), 2u);
        std::wstring names = windows[0].text.substr(0, windows[0].text.find(L'\n')) + L"|" +
                             windows[1].text.substr(0, windows[1].text.find(L'\n'));
        EXPECT_TRUE(names == L"At the minute|Waited" || names == L"Waited|At the minute")
            << std::string(names.begin(), names.end());
    }
    EXPECT_EQ(minutesBetween(next, at(shownAt.wYear, shownAt.wMonth, shownAt.wDay, shownAt.wHour, shownAt.wMinute)), 0);
    EXPECT_LE(shownAt.wSecond, 2) << "shown " << shownAt.wSecond << "." << shownAt.wMilliseconds << " s past the minute";

    storeReminder({.name = L"Fell due asleep", .due = nowPlusMinutes(-10)});
    ULONGLONG sent = GetTickCount64();
    {
        ModalAnswer afterChange(loopThread, IDC_DONE, 10000);
        WindowProcedure(nullptr, WM_TIMECHANGE, 0, 0);
        const ModalWindow& w = afterChange.result();
        EXPECT_EQ(w.text.find(L"Fell due asleep"), 0u);
    }
    EXPECT_LT(GetTickCount64() - sent, 2000u);

    // A resume from sleep is heard the same way.
    storeReminder({.name = L"Fell due resumed", .due = nowPlusMinutes(-10)});
    sent = GetTickCount64();
    {
        ModalAnswer afterResume(loopThread, IDC_DONE, 10000);
        EXPECT_EQ(WindowProcedure(nullptr, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
        const ModalWindow& w = afterResume.result();
        EXPECT_EQ(w.text.find(L"Fell due resumed"), 0u);
    }
    EXPECT_LT(GetTickCount64() - sent, 2000u);

    SetEvent(stop);
    EXPECT_EQ(WaitForSingleObject(loop, 10000), WAIT_OBJECT_0);
    CloseHandle(recheckNow);
    recheckNow = nullptr;
}

// The real popup: texts, labels, bold name, corner placement, rounded shape and picture.
TEST(ReminderPopup, ShowsTheReminderInTheCorner) {
    struct Case {
        const wchar_t* cmd;
        DWORD displayDueDate;
        int press;
    } const CASES[] = {
        {L":temp", 1, IDC_LATER},
        {L"", 0, IDC_DONE},
    };
    for (const auto& c : CASES) {
        prepareStore();
        setUserDword(L"DisplayDueDate", c.displayDueDate);
        std::wstring name = L"Back up photos", body = L"Copy the photo folder to the external disk.";
        SYSTEMTIME due = at(2031, 3, 5, 7, 9);
        Reminder* rem = createReminder(name.data(), TRUE, body.data(), FREQ_WEEKLY, &due, TRUE, nullptr,
                                       L"Clean Now", c.cmd, L"Default");
        ASSERT_TRUE(rem);

        struct Seen {
            LONG weight = 0;
            bool launchEnabled = false, launchShown = false, topmost = false, rounded = false;
            RECT window{}, area{};
            SIZE picture{};
        } seen;
        ModalScript script(GetCurrentThreadId(), {{c.press, [&seen](HWND dlg) {
                                                       LOGFONTW lf{};
                                                       auto font = reinterpret_cast<HFONT>(
                                                           SendDlgItemMessageW(dlg, IDC_NAME, WM_GETFONT, 0, 0));
                                                       if (font && GetObjectW(font, sizeof lf, &lf))
                                                           seen.weight = lf.lfWeight;
                                                       seen.launchEnabled = IsWindowEnabled(GetDlgItem(dlg, IDC_LAUNCH));
                                                       seen.launchShown = IsWindowVisible(GetDlgItem(dlg, IDC_LAUNCH));
                                                       seen.topmost = (GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
                                                       HRGN rgn = CreateRectRgn(0, 0, 0, 0);
                                                       seen.rounded = GetWindowRgn(dlg, rgn) != ERROR;
                                                       DeleteObject(rgn);
                                                       GetWindowRect(dlg, &seen.window);
                                                       SystemParametersInfoW(SPI_GETWORKAREA, 0, &seen.area, 0);
                                                       auto bmp = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(
                                                           dlg, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
                                                       BITMAP bm{};
                                                       if (bmp && GetObjectW(bmp, sizeof bm, &bm))
                                                           seen.picture = {bm.bmWidth, bm.bmHeight};
                                                   }}});
        int result = showReminderPopup(nullptr, rem);
        const auto& windows = script.result();
        freeReminder(rem);

        EXPECT_EQ(result, c.press);
        ASSERT_EQ(windows.size(), 1u);
        const ModalWindow& w = windows[0];
        std::wstring expectedText = name + L"\n" + body;
        // The user's own short date and time, not a pattern of the program's.
        if (c.displayDueDate) expectedText += L"\n" + shortDateTime(due);
        EXPECT_EQ(w.text, expectedText);
        ASSERT_TRUE(w.button(IDC_DONE) && w.button(IDC_LAUNCH) && w.button(IDC_LATER));
        EXPECT_EQ(w.button(IDC_DONE)->caption, text(IDS_DONE));
        EXPECT_EQ(w.button(IDC_LATER)->caption, text(IDS_REMIND_LATER));
        EXPECT_EQ(w.button(IDC_LAUNCH)->caption, *c.cmd ? L"Clean Now" : text(IDS_LAUNCH));
        EXPECT_EQ(seen.launchEnabled, *c.cmd != 0);
        // Without a command there is nothing to launch: no button that does nothing.
        EXPECT_EQ(seen.launchShown, *c.cmd != 0);
        EXPECT_EQ(seen.weight, FW_BOLD);
        EXPECT_TRUE(seen.topmost);
        EXPECT_TRUE(seen.rounded);
        EXPECT_EQ(seen.window.right, seen.area.right);
        EXPECT_EQ(seen.window.bottom, seen.area.bottom);
        EXPECT_EQ(seen.picture.cx, seen.window.right - seen.window.left);
        EXPECT_EQ(seen.picture.cy, seen.window.bottom - seen.window.top);
    }
}

TEST(ReminderPopup, DueDateFormatTakesOnlyNumbers) {
    SYSTEMTIME due = at(2024, 3, 5, 7, 9);
    struct Case {
        const wchar_t* format;
        const wchar_t* expected;
    } const CASES[] = {
        {L"%02d/%02d/%d %02d:%02d", L"05/03/2024 07:09"},
        {L"%d.%d.%d, %d:%02d", L"5.3.2024, 7:09"},
        // A damaged language file must not make the formatter read text it was never given.
        {L"%s/%s/%d", L"05/03/2024 07:09"},
        {L"%02d/%02d/%d %02d:%02d and far too much text", L"05/03/2024 07:09 and"},
        {nullptr, L"05/03/2024 07:09"},
    };
    for (const auto& c : CASES) EXPECT_EQ(formatDueDate(c.format, due), c.expected);
}

// Remind Later is a split button: a click on its arrow offers the other postponements, and the one
// chosen is the popup's answer. "&" in the name shows as typed. The screenshot shows the open menu.
TEST(ReminderPopup, RemindLaterOffersOtherPostponements) {
    prepareStore();
    std::wstring name = L"R&D backup & sync", body = L"Sync the lab's share & check the log.";
    SYSTEMTIME due = at(2031, 3, 5, 7, 9);
    Reminder* rem = createReminder(name.data(), TRUE, body.data(), FREQ_WEEKLY, &due, TRUE, nullptr, L"", L"",
                                   L"Default");
    ASSERT_TRUE(rem);
    bool split = false;
    std::vector<std::wstring> items;
    ModalScript script(GetCurrentThreadId(), {{IDC_DONE, [&](HWND dlg) {
                                                   HWND later = GetDlgItem(dlg, IDC_LATER);
                                                   split = (GetWindowLongW(later, GWL_STYLE) & BS_TYPEMASK) == BS_SPLITBUTTON;
                                                   Sleep(600); // past the slide-in
                                                   // A click on the arrow at the button's right end.
                                                   RECT r{};
                                                   GetClientRect(later, &r);
                                                   LPARAM arrow = MAKELPARAM(r.right - 4, r.bottom / 2);
                                                   PostMessageW(later, WM_LBUTTONDOWN, MK_LBUTTON, arrow);
                                                   PostMessageW(later, WM_LBUTTONUP, 0, arrow);
                                                   HWND menu = findWindowOf(GetCurrentProcessId(), L"#32768", 4000);
                                                   if (!menu) return;
                                                   Sleep(300);
                                                   auto hmenu = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
                                                   for (int i = 0; hmenu && i < GetMenuItemCount(hmenu); ++i) {
                                                       wchar_t text[100] = L"";
                                                       GetMenuStringW(hmenu, i, text, 100, MF_BYPOSITION);
                                                       items.push_back(text);
                                                   }
                                                   saveScreenshot(artifactsFolder() + L"\\notifier-popup-later-menu.bmp");
                                                   // The second choice, by keyboard as a user would.
                                                   for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
                                                       PostMessageW(menu, WM_KEYDOWN, key, 0);
                                                       Sleep(50);
                                                   }
                                                   for (int i = 0; i < 200 && IsWindow(dlg); ++i) Sleep(20);
                                               }}}, 30000);
    int answer = showReminderPopup(nullptr, rem);
    freeReminder(rem);
    ASSERT_EQ(script.result().size(), 1u);
    EXPECT_EQ(script.result()[0].text.find(name + L"\n" + body), 0u);
    EXPECT_TRUE(split);
    const std::vector<std::wstring> expected = {text(IDS_LATER_5MIN),  text(IDS_LATER_15MIN),  text(IDS_LATER_30MIN),
                                                text(IDS_LATER_1HOUR), text(IDS_LATER_4HOURS), text(IDS_LATER_TOMORROW)};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(answer, IDC_LATER_15MIN);
}

// The popup in German, as a German user sees it: labels from the shipped file, for a person to
// look at in build/artifacts.
TEST(ReminderPopup, SpeaksTheUsersLanguage) {
    prepareStore();
    setUserDword(L"Language", 0);
    setUserDword(L"DisplayDueDate", 1);
    SYSTEMTIME due = at(2031, 3, 5, 7, 9);
    std::wstring name = text(0xA54), body = text(0xA64);
    // No button text of its own: the button says what the language says, never nothing.
    Reminder* rem = createReminder(name.data(), TRUE, body.data(), FREQ_MONTHLY, &due, TRUE, nullptr, L"",
                                   L":defrag", L"Default");
    ASSERT_TRUE(rem);
    // The user's own text is shown as typed: an "&" is no mnemonic there.
    bool noPrefix = true, centred = true;
    ModalScript script(GetCurrentThreadId(), {{IDC_LATER, [&](HWND dlg) {
                                                   for (int id : {IDC_NAME, IDC_TEXT, IDC_DUE})
                                                       noPrefix &= (GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & SS_NOPREFIX) != 0;
                                                   for (int id : {IDC_NAME, IDC_DUE})
                                                       centred &= (GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & SS_TYPEMASK) == SS_CENTER;
                                                   Sleep(600);
                                                   saveScreenshot(artifactsFolder() + L"\\notifier-de-popup.bmp");
                                               }}});
    showReminderPopup(nullptr, rem);
    freeReminder(rem);
    setUserDword(L"Language", 1);
    ASSERT_EQ(1u, script.result().size());
    const ModalWindow& w = script.result()[0];
    EXPECT_EQ(0u, w.text.find(L"Defragmentierung\n")) << std::string(w.text.begin(), w.text.end());
    EXPECT_TRUE(noPrefix);
    EXPECT_TRUE(centred);
    ASSERT_TRUE(w.button(IDC_LATER));
    EXPECT_EQ(L"&Später erinnern", w.button(IDC_LATER)->caption);
    ASSERT_TRUE(w.button(IDC_LAUNCH));
    EXPECT_EQ(L"&Ausführen", w.button(IDC_LAUNCH)->caption);
}

// While the user plays full screen, presents, is in quiet time or away, a due reminder waits as it
// is stored: not shown, not moved on, not postponed, and counted in the tray's tip. The moment the
// user takes notifications again, the next check shows it.
TEST(QuietHours, ADueReminderWaitsUnchangedWhileTheUserIsBusy) {
    struct Case {
        const char* what;
        int state;
        HRESULT result;
        bool waits;
    } const CASES[] = {
        {"full screen", QUNS_BUSY, S_OK, true},
        {"game", QUNS_RUNNING_D3D_FULL_SCREEN, S_OK, true},
        {"presentation", QUNS_PRESENTATION_MODE, S_OK, true},
        {"quiet time", QUNS_QUIET_TIME, S_OK, true},
        {"full-screen app", 7, S_OK, true},
        {"locked", QUNS_NOT_PRESENT, S_OK, true},
        {"free", QUNS_ACCEPTS_NOTIFICATIONS, S_OK, false},
        {"state unknown", QUNS_BUSY, E_FAIL, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        prepareStore();
        SYSTEMTIME due = nowPlusMinutes(-5), later = nowPlusMinutes(-1);
        storeReminder({.name = L"Overdue", .due = due});
        storeReminder({.name = L"Postponed", .due = nowPlusMinutes(-60), .later = &later});
        const std::string storedBefore = storedCmdBytes(L"Overdue");
        UserState user(c.state, c.result);
        shown.clear();
        nextAnswer = IDC_DONE;
        SYSTEMTIME now = nowPlusMinutes(0);
        checking = &now;
        for (int minute = 0; minute < 3; ++minute) checkRemindersWith(&now, recordAndAnswer);
        EXPECT_EQ(shown.size(), c.waits ? 0u : 2u);
        EXPECT_EQ(waitingReminders(), c.waits ? 2 : 0);
        if (!c.waits) continue;
        ReminderPtr r = loadReminder(L"Overdue"), p = loadReminder(L"Postponed");
        ASSERT_TRUE(r && p);
        EXPECT_EQ(minutesBetween(due, *r->nextDue), 0);
        EXPECT_EQ(r->remindLater, nullptr);
        EXPECT_TRUE(r->active);
        ASSERT_NE(p->remindLater, nullptr);
        EXPECT_EQ(minutesBetween(later, *p->remindLater), 0);
        EXPECT_TRUE(storedCmdBytes(L"Overdue") == storedBefore);

        UserState::set(QUNS_ACCEPTS_NOTIFICATIONS);
        checkRemindersWith(&now, recordAndAnswer);
        EXPECT_EQ(shown.size(), 2u);
        EXPECT_EQ(waitingReminders(), 0);
    }
}

// Three reminders that fell due while the user was busy come up one at a time once the user is
// free, each popup alone on the screen until it is answered; the tip counted all three meanwhile.
TEST(QuietHours, WaitingRemindersComeUpOneAtATimeAfterwards) {
    prepareStore();
    for (const wchar_t* name : {L"First", L"Second", L"Third"}) storeReminder({.name = name, .due = nowPlusMinutes(-5)});
    UserState user(QUNS_RUNNING_D3D_FULL_SCREEN);
    SYSTEMTIME now = nowPlusMinutes(0);
    {
        ModalAnswer none(GetCurrentThreadId(), IDC_DONE, 1500);
        checkRemindersWith(&now, showReminderPopup);
        EXPECT_FALSE(none.result().found);
    }
    EXPECT_EQ(waitingReminders(), 3);
    EXPECT_EQ(trayTip(waitingReminders()), L"Tolva - 3 reminders are waiting until you are free");

    UserState::set(QUNS_ACCEPTS_NOTIFICATIONS);
    std::vector<int> popupsOnScreen;
    DWORD me = GetCurrentThreadId();
    auto count = [&popupsOnScreen, me](HWND) {
        int visible = 0;
        EnumThreadWindows(
            me,
            [](HWND w, LPARAM n) {
                wchar_t cls[16] = L"";
                GetClassNameW(w, cls, 16);
                if (IsWindowVisible(w) && wcscmp(cls, L"#32770") == 0) ++*reinterpret_cast<int*>(n);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&visible));
        popupsOnScreen.push_back(visible);
    };
    ModalScript script(GetCurrentThreadId(), {{IDC_DONE, count}, {IDC_DONE, count}, {IDC_DONE, count}});
    checkRemindersWith(&now, showReminderPopup);
    const auto& windows = script.result();
    ASSERT_EQ(windows.size(), 3u);
    std::vector<std::wstring> names;
    for (const auto& w : windows) names.push_back(w.text.substr(0, w.text.find(L'\n')));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"First", L"Second", L"Third"}));
    EXPECT_EQ(popupsOnScreen, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(waitingReminders(), 0);
    for (const wchar_t* name : {L"First", L"Second", L"Third"}) {
        ReminderPtr r = loadReminder(name);
        ASSERT_TRUE(r);
        EXPECT_GT(minutesBetween(nowPlusMinutes(0), *r->nextDue), 0) << "answered Done";
    }
}

// What the popup draws itself follows its scaling: the picture at the window's size, its lines and
// mark thicker at 200 %, and a popup moved to a monitor of another scaling lays itself out anew
// (picture, bold name, corner, rounding) once the system has rescaled the template.
TEST(ReminderPopup, DrawsItselfForTheScalingItIsShownAt) {
    struct Case {
        UINT dpi;
    } const CASES[] = {{96}, {144}, {192}};
    const COLORREF AMBER = RGB(0xF5, 0xA5, 0x24);
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.dpi);
        int w = MulDiv(318, c.dpi, 96), h = MulDiv(168, c.dpi, 96);
        HBITMAP picture = drawPopupPicture(w, h, c.dpi, PopupKind::Reminder);
        ASSERT_TRUE(picture);
        BITMAP bm{};
        GetObjectW(picture, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, w);
        EXPECT_EQ(bm.bmHeight, h);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        int band = MulDiv(h, 30, 168), line = MulDiv(1, c.dpi, 96);
        // The amber rule under the title band, two lines of the scaling thick.
        int rule = 0;
        for (int y = band - 1; y < band + 8; ++y) rule += GetPixel(dc, w / 2, y) == AMBER;
        EXPECT_EQ(rule, 2 * line);
        // The frame, one line of the scaling wide.
        int frame = 0;
        for (int x = 0; x < 6; ++x) frame += GetPixel(dc, x, h / 2) == RGB(0x0B, 0x5B, 0x69);
        EXPECT_EQ(frame, line);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(picture);
    }

    prepareStore();
    SYSTEMTIME due = at(2031, 3, 5, 7, 9);
    Reminder* rem = createReminder(const_cast<wchar_t*>(L"Scaled"), TRUE, const_cast<wchar_t*>(L"Moved to a sharper screen."),
                                   FREQ_WEEKLY, &due, TRUE, nullptr, L"", L"", L"Default");
    ASSERT_TRUE(rem);
    struct Seen {
        HBITMAP picture = nullptr;
        HFONT font = nullptr;
        LONG weight = 0;
        int cornerCut = -1; // pixels of the top row left out of the window at its left end
        RECT window{};
        SIZE pictureSize{};
    } before, after;
    auto look = [](HWND dlg, Seen& s) {
        s.picture = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dlg, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP bm{};
        if (s.picture && GetObjectW(s.picture, sizeof bm, &bm)) s.pictureSize = {bm.bmWidth, bm.bmHeight};
        s.font = reinterpret_cast<HFONT>(SendDlgItemMessageW(dlg, IDC_NAME, WM_GETFONT, 0, 0));
        LOGFONTW lf{};
        if (s.font && GetObjectW(s.font, sizeof lf, &lf)) s.weight = lf.lfWeight;
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        if (GetWindowRgn(dlg, rgn) != ERROR)
            for (s.cornerCut = 0; s.cornerCut < 20 && !PtInRegion(rgn, s.cornerCut, 0); ++s.cornerCut) {
            }
        DeleteObject(rgn);
        GetWindowRect(dlg, &s.window);
    };
    ModalScript script(GetCurrentThreadId(), {{IDC_DONE, [&](HWND dlg) {
                                                   Sleep(600);
                                                   look(dlg, before);
                                                   popupDpiForTests = [](HWND) -> UINT { return 192; };
                                                   RECT suggested = before.window;
                                                   SendMessageW(dlg, WM_DPICHANGED, MAKEWPARAM(192, 192),
                                                                reinterpret_cast<LPARAM>(&suggested));
                                                   Sleep(300);
                                                   look(dlg, after);
                                                   popupDpiForTests = nullptr;
                                               }}});
    // Shown at 100 % whatever the bench's scaling, then moved to a 200 % monitor.
    popupDpiForTests = [](HWND) -> UINT { return 96; };
    showReminderPopup(nullptr, rem);
    freeReminder(rem);
    ASSERT_EQ(script.result().size(), 1u);
    RECT area = taskbarWorkArea();
    for (const Seen* s : {&before, &after}) {
        EXPECT_EQ(s->window.right, area.right);
        EXPECT_EQ(s->window.bottom, area.bottom);
        EXPECT_EQ(s->pictureSize.cx, s->window.right - s->window.left);
        EXPECT_EQ(s->pictureSize.cy, s->window.bottom - s->window.top);
        EXPECT_EQ(s->weight, FW_BOLD);
    }
    EXPECT_NE(after.picture, before.picture) << "drawn again for the new scaling";
    EXPECT_NE(after.font, before.font) << "the bold name made again from the dialog's font";
    // The rounding doubles with the scaling.
    EXPECT_GT(before.cornerCut, 0);
    EXPECT_GE(after.cornerCut, 2 * before.cornerCut - 1) << before.cornerCut << " then " << after.cornerCut;
}

// Reminders due together each say which of how many they are; one due alone says nothing of the
// kind. A damaged format in the language file falls back to the plain one.
TEST(ReminderPopup, SaysWhichOfTheRemindersDueTogetherItIs) {
    struct Case {
        std::vector<const wchar_t*> due;
        std::vector<std::wstring> places;
    } const CASES[] = {
        {{L"First", L"Second", L"Third"}, {L"1 of 3", L"2 of 3", L"3 of 3"}},
        {{L"Alone"}, {L""}},
    };
    for (const auto& c : CASES) {
        prepareStore();
        setUserDword(L"DisplayDueDate", 0);
        for (const wchar_t* name : c.due) storeReminder({.name = name, .due = nowPlusMinutes(-5)});
        // A built-in reminder not due yet is not counted.
        storeReminder({.name = L"Later", .custom = false, .due = nowPlusMinutes(60)});
        std::vector<std::wstring> places;
        auto readPlace = [&places](HWND dlg) {
            wchar_t place[64] = L"";
            GetDlgItemTextW(dlg, IDC_PLACE, place, 64);
            places.push_back(place);
        };
        std::vector<ModalStep> steps;
        for (size_t i = 0; i < c.due.size(); ++i) steps.push_back({IDC_DONE, readPlace});
        ModalScript script(GetCurrentThreadId(), steps);
        SYSTEMTIME now = nowPlusMinutes(0);
        checkRemindersWith(&now, showReminderPopup);
        ASSERT_EQ(script.result().size(), c.due.size());
        EXPECT_EQ(places, c.places);
    }

    struct Format {
        const wchar_t* format;
        int index, count;
        const wchar_t* expected;
    } const FORMATS[] = {
        {L"%d of %d", 2, 6, L"2 of 6"},
        {L"%d von %d", 2, 3, L"2 von 3"},
        {L"%d of %d", 1, 1, L""},
        {L"%d of %d", 0, 0, L""},
        {L"%s of %s", 2, 3, L"2 of 3"},
        {L"%d of %d of %d", 2, 3, L"2 of 3"},
        {nullptr, 2, 3, L"2 of 3"},
    };
    for (const auto& f : FORMATS) EXPECT_EQ(placeText(f.format, f.index, f.count), f.expected);
}

// The due date as the user's regional settings write it: a user who has set a short date and a
// time format of their own (Control Panel's Region, which writes them with SetLocaleInfo into
// HKCU\Control Panel\International) reads the date that way in the popup.
TEST(ReminderPopup, DueDateFollowsTheUsersRegionalSettings) {
    prepareStore();
    setUserDword(L"DisplayDueDate", 1);
    struct Setting {
        LCTYPE type;
        const wchar_t* value;
        std::wstring before;
    } settings[] = {{LOCALE_SSHORTDATE, L"dd.MM.yyyy", L""}, {LOCALE_STIMEFORMAT, L"HH:mm:ss", L""}};
    for (auto& s : settings) {
        wchar_t buf[80] = L"";
        GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, s.type, buf, 80);
        s.before = buf;
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, s.type, s.value));
    }
    SYSTEMTIME due = at(2031, 3, 5, 7, 9);
    Reminder* rem = createReminder(const_cast<wchar_t*>(L"Regional"), TRUE, const_cast<wchar_t*>(L"Read the date."),
                                   FREQ_WEEKLY, &due, TRUE, nullptr, L"", L"", L"Default");
    ASSERT_TRUE(rem);
    ModalScript script(GetCurrentThreadId(), {{IDC_DONE}});
    showReminderPopup(nullptr, rem);
    freeReminder(rem);
    for (const auto& s : settings) SetLocaleInfoW(LOCALE_USER_DEFAULT, s.type, s.before.c_str());
    ASSERT_EQ(script.result().size(), 1u);
    EXPECT_EQ(script.result()[0].text, L"Regional\nRead the date.\n05.03.2031 07:09");
}

// The rows make room for what the texts need, each row moving the ones under it; the popup never
// grows past the height it is given.
TEST(PopupLayout, RowsMakeRoomForWhatTheTextsNeed) {
    // The template at 100 %: name 39+13, text 65+49, due 114+13, buttons at 137, 169 in all.
    const PopupRows T{39, 13, 65, 49, 114, 13, 137, 169};
    struct Case {
        const char* what;
        int name, text, due, most;
        PopupRows expected;
    } const CASES[] = {
        {"everything fits", 13, 39, 13, 0, T},
        {"nothing shown", 0, 0, 0, 0, T},
        {"a long text", 13, 91, 13, 0, {39, 13, 65, 91, 156, 13, 179, 211}},
        {"a name on two lines", 26, 49, 13, 0, {39, 26, 78, 49, 127, 13, 150, 182}},
        {"both, and a date on two lines", 26, 91, 26, 0, {39, 26, 78, 91, 169, 26, 205, 237}},
        {"higher than the screen", 13, 400, 13, 300, {39, 13, 65, 180, 245, 13, 268, 300}},
        {"screen lower than the template", 13, 39, 13, 100, T},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        PopupRows r = stackPopupRows(T, c.name, c.text, c.due, c.most);
        const PopupRows& e = c.expected;
        EXPECT_EQ(r.nameTop, e.nameTop);
        EXPECT_EQ(r.nameHeight, e.nameHeight);
        EXPECT_EQ(r.textTop, e.textTop);
        EXPECT_EQ(r.textHeight, e.textHeight);
        EXPECT_EQ(r.dueTop, e.dueTop);
        EXPECT_EQ(r.dueHeight, e.dueHeight);
        EXPECT_EQ(r.buttonsTop, e.buttonsTop);
        EXPECT_EQ(r.height, e.height);
        // Nothing runs into the row under it.
        EXPECT_LE(r.nameTop + r.nameHeight, r.textTop);
        EXPECT_LE(r.textTop + r.textHeight, r.dueTop);
        EXPECT_LE(r.dueTop + r.dueHeight, r.buttonsTop);
    }
}

// The button row keeps the same margin at both ends at every width the scalings give, with
// Launch in the middle or, without it, the two other buttons sharing the row.
TEST(PopupLayout, ButtonsKeepTheSameMarginAtBothEnds) {
    struct Case {
        int width, edge, gap, done, launch, later;
        bool launchShown;
    } const CASES[] = {
        {318, 6, 6, 102, 90, 102, true},  {477, 9, 9, 153, 135, 153, true}, {636, 12, 12, 204, 180, 204, true},
        {319, 6, 6, 102, 90, 102, true},  {318, 6, 6, 102, 90, 102, false}, {477, 9, 9, 153, 135, 153, false},
        {637, 12, 12, 204, 180, 204, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.width << (c.launchShown ? " with Launch" : " without Launch"));
        ButtonRow row = popupButtonRow(c.width, c.edge, c.gap, c.done, c.launch, c.later, c.launchShown);
        EXPECT_EQ(row.done.left, c.edge);
        EXPECT_EQ(c.width - (row.later.left + row.later.width), c.edge);
        if (c.launchShown) {
            EXPECT_EQ(row.done.width, c.done);
            EXPECT_EQ(row.launch.width, c.launch);
            EXPECT_EQ(row.later.width, c.later);
            int left = row.launch.left - (row.done.left + row.done.width);
            int right = row.later.left - (row.launch.left + row.launch.width);
            EXPECT_GE(left, 1);
            EXPECT_LE(std::abs(left - right), 1);
        } else {
            EXPECT_EQ(row.later.left - (row.done.left + row.done.width), c.gap);
            EXPECT_LE(std::abs(row.done.width - row.later.width), 1);
            EXPECT_GE(row.later.width, c.later) << "Remind Later keeps at least its own width";
        }
    }
}
