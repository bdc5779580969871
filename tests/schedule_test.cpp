#include "owned.h"
#include "reminders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

SYSTEMTIME at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME t{};
    t.wYear = WORD(y), t.wMonth = WORD(mo), t.wDay = WORD(d), t.wHour = WORD(h), t.wMinute = WORD(mi);
    t.wSecond = WORD(s), t.wMilliseconds = WORD(ms);
    return t;
}

std::wstring show(const SYSTEMTIME& t) {
    wchar_t buf[64];
    swprintf(buf, 64, L"%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    return buf;
}

Reminder* make(int freq, SYSTEMTIME due, const SYSTEMTIME* later = nullptr) {
    wchar_t name[] = L"Backup", text[] = L"Back up your files";
    return createReminder(name, TRUE, text, DWORD(freq), &due, TRUE, later, L"OK", L"", nullptr);
}

TEST(Advance, LandsOnTheFirstOccurrenceAfterThePresent) {
    struct Case {
        int freq;
        SYSTEMTIME due, now, expected;
    } cases[] = {
        // Weekly, three weeks missed: 4, 11, 18 January pass by.
        {FREQ_WEEKLY, at(2010, 12, 28, 10, 0, 42, 7), at(2011, 1, 20, 9), at(2011, 1, 25, 10)},
        // Daily, dealt with in its own minute.
        {FREQ_DAILY, at(2026, 5, 6, 9, 30), at(2026, 5, 6, 9, 30, 59), at(2026, 5, 7, 9, 30)},
        {FREQ_DAILY, at(2010, 12, 31, 8), at(2010, 12, 31, 8, 5), at(2011, 1, 1, 8)},
        // Every 2 days across February: the real calendar's 29 February in leap years.
        {FREQ_2DAYS, at(2011, 2, 27, 8), at(2011, 2, 27, 9), at(2011, 3, 1, 8)},
        {FREQ_2DAYS, at(2012, 2, 27, 8), at(2012, 2, 27, 9), at(2012, 2, 29, 8)},
        // Daily through 29 February 2028; weekly keeps its weekday across it (Friday to Friday).
        {FREQ_DAILY, at(2028, 2, 28, 8), at(2028, 2, 28, 9), at(2028, 2, 29, 8)},
        {FREQ_WEEKLY, at(2028, 2, 25, 8), at(2028, 2, 25, 9), at(2028, 3, 3, 8)},
        {FREQ_MONTHLY, at(2028, 1, 31, 12), at(2028, 1, 31, 12), at(2028, 2, 29, 12)},
        {FREQ_5DAYS, at(2026, 12, 30, 8), at(2026, 12, 30, 9), at(2027, 1, 4, 8)},
        // Monthly keeps the clamped day.
        {FREQ_MONTHLY, at(2011, 1, 31, 12), at(2011, 1, 31, 12), at(2011, 2, 28, 12)},
        {FREQ_MONTHLY, at(2011, 2, 28, 12), at(2011, 2, 28, 12), at(2011, 3, 28, 12)},
        {FREQ_MONTHLY, at(2011, 12, 15, 12), at(2011, 12, 15, 13), at(2012, 1, 15, 12)},
        // 29 February becomes the 28th in years without it, never a date that does not exist.
        {FREQ_YEARLY, at(2020, 2, 29, 7), at(2021, 3, 1, 7), at(2022, 2, 28, 7)},
        {FREQ_YEARLY, at(2023, 2, 28, 7), at(2023, 3, 1, 7), at(2024, 2, 28, 7)},
        // A 29 February that an earlier release stored in a year without one still means that day.
        {FREQ_YEARLY, at(2027, 2, 29, 7), at(2027, 3, 1, 7), at(2028, 2, 29, 7)},
        // A daily reminder ten years late catches up in one call.
        {FREQ_DAILY, at(2016, 3, 1, 18), at(2026, 3, 1, 17, 59), at(2026, 3, 1, 18)},
    };
    for (const auto& c : cases) {
        Owned r(make(c.freq, c.due));
        incrementReminderAt(r, FALSE, c.now);
        EXPECT_EQ(show(c.expected), show(*r->nextDue)) << "freq " << c.freq << " due " << show(c.due).c_str();
        EXPECT_TRUE(r->active);
        EXPECT_EQ(nullptr, r->remindLater);
    }
}

TEST(Advance, OnceOnlyBecomesInactiveAndKeepsItsDate) {
    SYSTEMTIME later = at(2026, 1, 2, 11);
    Owned r(make(FREQ_ONCE, at(2026, 1, 2, 10, 0, 33, 444), &later));
    incrementReminderAt(r, FALSE, at(2026, 1, 2, 11, 1));
    EXPECT_FALSE(r->active);
    EXPECT_EQ(show(at(2026, 1, 2, 10)), show(*r->nextDue));
    EXPECT_EQ(nullptr, r->remindLater);
}

TEST(Advance, PostponedReminderWithAFutureDateKeepsIt) {
    SYSTEMTIME later = at(2026, 3, 2, 10);
    Owned r(make(FREQ_WEEKLY, at(2026, 3, 9, 8), &later));
    SYSTEMTIME now = at(2026, 3, 2, 10, 15);
    EXPECT_TRUE(isRemDue(r, &now));
    incrementReminderAt(r, FALSE, now);
    EXPECT_EQ(nullptr, r->remindLater);
    EXPECT_EQ(show(at(2026, 3, 9, 8)), show(*r->nextDue));
    EXPECT_FALSE(isRemDue(r, &now));
}

TEST(Postpone, OneHourFromNowAcrossDayMonthAndYear) {
    struct Case {
        SYSTEMTIME now, expected;
    } cases[] = {
        {at(2010, 12, 31, 23, 30, 12, 5), at(2011, 1, 1, 0, 30, 12, 5)},
        {at(2011, 2, 28, 23, 10), at(2011, 3, 1, 0, 10)},
        {at(2012, 2, 28, 23, 10), at(2012, 2, 29, 0, 10)}, // leap year
        {at(2100, 2, 28, 23, 10), at(2100, 3, 1, 0, 10)},  // no 29 February in 2100
        {at(2000, 2, 28, 23, 10), at(2000, 2, 29, 0, 10)},  // but in 2000
        {at(2026, 6, 30, 22, 59), at(2026, 6, 30, 23, 59)},
        {at(2026, 4, 30, 23, 0), at(2026, 5, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        Owned r(make(FREQ_DAILY, at(2026, 1, 1, 9)));
        SYSTEMTIME due = *r->nextDue;
        incrementReminderAt(r, TRUE, c.now);
        ASSERT_NE(nullptr, r->remindLater);
        EXPECT_EQ(show(c.expected), show(*r->remindLater));
        EXPECT_EQ(show(due), show(*r->nextDue)); // only the postponement changes
        // Postponing again replaces the earlier postponement.
        incrementReminderAt(r, TRUE, at(2027, 1, 1, 1));
        EXPECT_EQ(show(at(2027, 1, 1, 2)), show(*r->remindLater));
    }
}

TEST(DueTest, MinutePrecisionAndPostponementTakesOver) {
    Owned r(make(FREQ_DAILY, at(2026, 5, 6, 9, 30)));
    struct Case {
        SYSTEMTIME now;
        bool due;
    } cases[] = {
        {at(2026, 5, 6, 9, 29, 59, 999), false}, {at(2026, 5, 6, 9, 30), true},
        {at(2026, 5, 6, 9, 30, 59), true},       {at(2026, 5, 7, 0, 0), true},
        {at(2025, 12, 31, 23, 59), false},       {at(2027, 1, 1, 0, 0), true},
        {at(2026, 4, 30, 23, 59), false},        {at(2026, 5, 6, 10, 0), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.due, bool(isRemDue(r, &c.now))) << show(c.now).c_str();

    SYSTEMTIME later = at(2026, 5, 6, 11, 0);
    r->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof later));
    *r->remindLater = later;
    SYSTEMTIME before = at(2026, 5, 6, 10, 59), after = at(2026, 5, 6, 11, 0);
    EXPECT_FALSE(isRemDue(r, &before)); // nextDue has passed, but the postponement decides
    EXPECT_TRUE(isRemDue(r, &after));
    EXPECT_FALSE(isRemDue(nullptr, &after));
}

// Whatever a damaged record holds, the arithmetic lands on real dates and ends.
TEST(Advance, HostileFieldsStayInRangeAndTerminate) {
    SYSTEMTIME now = at(2026, 12, 10, 12);
    for (int freq : {-1, 0, 1, 5, 6, 7, 8, 9, 1000}) {
        for (SYSTEMTIME due : {at(2026, 0, 5, 9), at(2026, 13, 5, 9), at(2026, 200, 40, 9), at(2026, 2, 0, 9),
                               at(2026, 4, 65535, 9), at(0, 1, 1), at(2026, 12, 10, 99, 99)}) {
            Owned r(make(freq, due));
            incrementReminderAt(r, FALSE, now);
            incrementReminderAt(r, TRUE, at(2026, 0, 99, 23, 0));
            if (freq >= 0 && freq <= 7 && isRemDue(r, &now) == FALSE) {
                EXPECT_GE(r->nextDue->wMonth, 1) << freq << " " << show(due).c_str();
                EXPECT_LE(r->nextDue->wMonth, 12) << freq << " " << show(due).c_str();
            }
            EXPECT_LE(r->remindLater->wMonth, 12);
        }
    }
}

TEST(Record, CreateCutsOverlongTextsInTheCallersBuffer) {
    wchar_t name[] = L"abcdefghijklmnopqrstuvwxyz"; // 26 characters
    std::wstring longText(201, L't');
    SYSTEMTIME due = at(2026, 1, 1, 9);
    Owned r(createReminder(name, TRUE, longText.data(), 0, &due, TRUE, nullptr, L"Yes", L":temp", L"Work"));
    ASSERT_NE(nullptr, r.r);
    EXPECT_STREQ(L"abcdefghijklmnopqrstuvwxy", r->name);
    EXPECT_STREQ(L"abcdefghijklmnopqrstuvwxy", name);
    EXPECT_EQ(200u, wcslen(r->reminderText));
    EXPECT_EQ(nullptr, r->remindLater);
    EXPECT_EQ(nullptr, r->id);
    EXPECT_STREQ(L"Work", r->group);
    EXPECT_NE(&due, r->nextDue);

    SetLastError(0);
    EXPECT_EQ(nullptr, createReminder(nullptr, TRUE, name, 0, &due, TRUE, nullptr, L"", L"", nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(Record, DefaultDueTimeIsOneHourAhead) {
    struct Case {
        SYSTEMTIME now, expected;
    } cases[] = {
        {at(2011, 2, 28, 23, 40), at(2011, 3, 1, 0, 40)},
        {at(2012, 2, 28, 23, 40), at(2012, 2, 29, 0, 40)},
        {at(2010, 12, 31, 23, 40), at(2011, 1, 1, 0, 40)},
    };
    for (auto c : cases) {
        addOneHour(c.now);
        EXPECT_EQ(show(c.expected), show(c.now));
    }
    wchar_t name[] = L"n";
    SYSTEMTIME before;
    GetLocalTime(&before);
    Owned r(createReminder(name, TRUE, name, 0, nullptr, TRUE, nullptr, L"", L"", nullptr));
    addOneHour(before);
    EXPECT_EQ(before.wHour, r->nextDue->wHour);
}

TEST(Record, CloneCopiesEverythingSeparately) {
    SYSTEMTIME later = at(2026, 2, 2, 2);
    Owned a(make(FREQ_MONTHLY, at(2026, 1, 1, 9), &later));
    Owned b(cloneReminder(a));
    ASSERT_NE(nullptr, b.r);
    EXPECT_NE(a->remindLater, b->remindLater);
    EXPECT_EQ(0, memcmp(a->remindLater, b->remindLater, sizeof later));
    EXPECT_NE(a->name, b->name);
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(FREQ_MONTHLY, b->frequency);
    // A built-in reminder keeps the id it is stored under.
    a->isCustom = FALSE;
    a->id = wcsdupHeap(L"Anti-Virus");
    Owned c(cloneReminder(a));
    ASSERT_NE(nullptr, c.r);
    EXPECT_NE(a->id, c->id);
    EXPECT_STREQ(L"Anti-Virus", c->id);
}

TEST(Lists, AppendFindRemoveAndFree) {
    Reminder* first = make(0, at(2026, 1, 1));
    wchar_t lower[] = L"backup";
    SYSTEMTIME due = at(2026, 1, 1);
    Reminder* second = createReminder(lower, TRUE, lower, 0, &due, TRUE, nullptr, L"", L"", nullptr);
    ReminderList* list = addReminder(nullptr, first);
    SetLastError(99);
    EXPECT_EQ(list, addReminder(list, second));
    EXPECT_EQ(0u, GetLastError());
    EXPECT_EQ(first, findReminder(list, L"BACKUP"));
    EXPECT_EQ(nullptr, findReminder(list, L"missing"));
    list = removeReminder(list, L"BackUp"); // only the first match goes
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(second, list->reminder);
    EXPECT_EQ(nullptr, list->next);
    EXPECT_EQ(list, removeReminder(list, L"missing"));
    freeReminderList(list);
    EXPECT_STREQ(L"backup", second->name); // the reminders outlive the list
    freeReminder(second);
}

} // namespace

namespace {

// The calendar as Windows keeps it: whole days through FILETIME, nothing of ours.
SYSTEMTIME windowsDaysLater(SYSTEMTIME t, int days) {
    FILETIME f;
    EXPECT_TRUE(SystemTimeToFileTime(&t, &f));
    ULARGE_INTEGER u{{f.dwLowDateTime, f.dwHighDateTime}};
    u.QuadPart += static_cast<ULONGLONG>(days) * 24 * 3600 * 10000000ULL;
    f = {u.LowPart, u.HighPart};
    SYSTEMTIME out{};
    EXPECT_TRUE(FileTimeToSystemTime(&f, &out));
    out.wDayOfWeek = t.wDayOfWeek;
    return out;
}

// A date Windows both accepts and gives back unchanged (some systems accept a day past the month's end).
bool isRealDate(const SYSTEMTIME& t) {
    FILETIME f;
    SYSTEMTIME back{};
    return SystemTimeToFileTime(&t, &f) && FileTimeToSystemTime(&f, &back) && back.wYear == t.wYear &&
           back.wMonth == t.wMonth && back.wDay == t.wDay;
}

// The same date a month or a year on: the day where the target month has it, else its last day.
SYSTEMTIME monthsLater(SYSTEMTIME t, int months) {
    int index = t.wYear * 12 + (t.wMonth - 1) + months;
    SYSTEMTIME out = t;
    out.wYear = WORD(index / 12);
    out.wMonth = WORD(index % 12 + 1);
    while (!isRealDate(out)) --out.wDay;
    return out;
}

} // namespace

// Every frequency from thousands of dates between 1601 and 2400 (every 28 and 29 February, every
// month's end and 31st among them), against Windows' own calendar.
TEST(Calendar, EveryStepLandsWhereTheRealCalendarSays) {
    std::vector<SYSTEMTIME> dates;
    for (int year = 1601; year <= 2400; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day : {1, 15, 27, 28, 29, 30, 31}) {
                SYSTEMTIME t = at(year, month, day, 13, 45);
                if (isRealDate(t) && (year % 7 == 0 || month == 2 || day >= 28)) dates.push_back(t);
            }
        }
    }
    ASSERT_GT(dates.size(), 5000u);
    const int STEPS[] = {1, 2, 3, 4, 5, 7};
    int compared = 0;
    for (const SYSTEMTIME& due : dates) {
        for (int freq = FREQ_DAILY; freq <= FREQ_YEARLY; ++freq) {
            Owned r(make(freq, due));
            bool stop = false;
            advanceOnce(r, stop);
            ASSERT_FALSE(stop);
            SYSTEMTIME expected = freq <= FREQ_WEEKLY ? windowsDaysLater(due, STEPS[freq])
                                                      : monthsLater(due, freq == FREQ_MONTHLY ? 1 : 12);
            ASSERT_EQ(show(expected), show(*r->nextDue)) << "freq " << freq << " from " << show(due).c_str();
            ASSERT_TRUE(isRealDate(*r->nextDue));
            ++compared;
        }
    }
    EXPECT_GT(compared, 40000);
}

// Years overdue, caught up in one call: the very date stepping one occurrence at a time reaches,
// whatever the time of day, and quickly.
TEST(Calendar, CatchingUpEqualsSteppingOneAtATime) {
    SYSTEMTIME dues[] = {at(1990, 1, 1, 9, 30), at(1992, 2, 29, 23, 59), at(1999, 12, 31, 0, 0), at(2024, 2, 29, 13, 0)};
    SYSTEMTIME nows[] = {at(2026, 12, 13, 9, 29), at(2026, 12, 13, 9, 30), at(2026, 12, 13, 9, 31),
                         at(2028, 2, 29, 0, 0), at(2028, 2, 28, 23, 59)};
    for (const SYSTEMTIME& due : dues) {
        for (const SYSTEMTIME& now : nows) {
            for (int freq = FREQ_DAILY; freq <= FREQ_YEARLY; ++freq) {
                Owned quick(make(freq, due)), slow(make(freq, due));
                incrementReminderAt(quick, FALSE, now);
                SYSTEMTIME stepped = *slow->nextDue;
                bool stop = false;
                for (int guard = 0; guard < 100000; ++guard) {
                    const SYSTEMTIME& t = *slow->nextDue;
                    const WORD a[] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute};
                    const WORD b[] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute};
                    if (std::lexicographical_compare(b, b + 5, a, a + 5)) break; // later than now
                    advanceOnce(slow, stop);
                    stepped = *slow->nextDue;
                }
                stepped.wSecond = stepped.wMilliseconds = 0;
                EXPECT_EQ(show(stepped), show(*quick->nextDue)) << "freq " << freq << " due " << show(due).c_str()
                                                                 << " now " << show(now).c_str();
            }
        }
    }
    // A daily reminder from 1990: well under a millisecond for the whole catch-up.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < 100; ++i) {
        Owned r(make(FREQ_DAILY, at(1990, 1, 1, 9, 30)));
        incrementReminderAt(r, FALSE, at(2026, 12, 13, 12, 0));
    }
    QueryPerformanceCounter(&end);
    double each = double(end.QuadPart - start.QuadPart) / frequency.QuadPart / 100;
    EXPECT_LT(each, 0.001) << each * 1e6 << " us each";
}

namespace {

// A zone with summer time as central Europe keeps it: an hour ahead of UTC, two in summer, the
// clocks going forward at 02:00 on the last Sunday of March and back at 03:00 on the last Sunday
// of October (29 March and 25 October in 2026).
TIME_ZONE_INFORMATION europeanZone() {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = -60;
    zone.StandardDate = at(0, 10, 5, 3);
    zone.DaylightDate = at(0, 3, 5, 2);
    zone.DaylightBias = -60;
    return zone;
}

ULONGLONG utcTicks(SYSTEMTIME t) {
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

constexpr ULONGLONG MINUTE = 60ULL * 10000000ULL;

} // namespace

TEST(Postpone, MinutesAndHoursAreRealTimeAcrossTheClockChanges) {
    TIME_ZONE_INFORMATION zone = europeanZone();
    struct Case {
        SYSTEMTIME utcNow;
        int minutes;
        SYSTEMTIME wall; // the postponement as the clock shows it
    } cases[] = {
        // 02:58 summer time, the night the clocks go back: 5 minutes on is 02:03 winter time.
        {at(2026, 10, 25, 0, 58), 5, at(2026, 10, 25, 2, 3)},
        {at(2026, 10, 25, 0, 30), 60, at(2026, 10, 25, 2, 30)},
        {at(2026, 10, 24, 22, 30), 4 * 60, at(2026, 10, 25, 3, 30)}, // 00:30 summer time; 04:30 on the wall
        // 01:58 winter time, the night they go forward: 5 minutes on is 03:03 summer time.
        {at(2026, 3, 29, 0, 58), 5, at(2026, 3, 29, 3, 3)},
        {at(2026, 3, 29, 0, 45), 30, at(2026, 3, 29, 3, 15)},
        // An ordinary night, and a year's end.
        {at(2026, 7, 1, 10, 0), 15, at(2026, 7, 1, 12, 15)},
        {at(2026, 12, 31, 22, 50), 15, at(2027, 1, 1, 0, 5)},
    };
    for (const auto& c : cases) {
        Owned r(make(FREQ_DAILY, at(2026, 1, 1, 9)));
        SYSTEMTIME due = *r->nextDue;
        ULONGLONG now = utcTicks(c.utcNow);
        ASSERT_TRUE(postponeAt(r, c.minutes, now, &zone));
        ASSERT_NE(nullptr, r->remindLater);
        EXPECT_EQ(show(c.wall), show(*r->remindLater)) << show(c.utcNow) << " + " << c.minutes;
        EXPECT_EQ(now + c.minutes * MINUTE, r->remindLaterUtc);
        EXPECT_EQ(show(due), show(*r->nextDue));
        // Due at the instant, not at the wall-clock reading: the check a minute before is not.
        ULONGLONG before = now + (c.minutes - 1) * MINUTE, then = now + c.minutes * MINUTE;
        SYSTEMTIME wallBefore{}, wallThen{};
        FILETIME ft{DWORD(before), DWORD(before >> 32)};
        SYSTEMTIME u;
        FileTimeToSystemTime(&ft, &u);
        SystemTimeToTzSpecificLocalTime(&zone, &u, &wallBefore);
        ft = {DWORD(then), DWORD(then >> 32)};
        FileTimeToSystemTime(&ft, &u);
        SystemTimeToTzSpecificLocalTime(&zone, &u, &wallThen);
        EXPECT_FALSE(isRemDueAt(r, &wallBefore, before)) << show(c.utcNow) << " + " << c.minutes;
        EXPECT_TRUE(isRemDueAt(r, &wallThen, then)) << show(c.utcNow) << " + " << c.minutes;
    }
    // The fault this mends: on the wall clock alone, 02:03 winter time looks due at 02:59 summer time.
    Owned r(make(FREQ_DAILY, at(2026, 1, 1, 9)));
    ASSERT_TRUE(postponeAt(r, 5, utcTicks(at(2026, 10, 25, 0, 58)), &zone));
    SYSTEMTIME at259 = at(2026, 10, 25, 2, 59);
    EXPECT_TRUE(isRemDue(r, &at259));
    EXPECT_FALSE(isRemDueAt(r, &at259, utcTicks(at(2026, 10, 25, 0, 59))));
}

TEST(Postpone, TomorrowKeepsTheTimeOfDay) {
    TIME_ZONE_INFORMATION zone = europeanZone();
    struct Case {
        SYSTEMTIME utcNow, wall;
    } cases[] = {
        {at(2026, 10, 24, 12, 0, 30), at(2026, 10, 25, 14, 0, 30)}, // 25 hours later
        {at(2026, 3, 28, 13, 0), at(2026, 3, 29, 14, 0)},          // 23 hours later
        {at(2028, 2, 28, 20, 0), at(2028, 2, 29, 21, 0)},
    };
    for (const auto& c : cases) {
        Owned r(make(FREQ_DAILY, at(2026, 1, 1, 9)));
        ASSERT_TRUE(postponeAt(r, 24 * 60, utcTicks(c.utcNow), &zone));
        EXPECT_EQ(show(c.wall), show(*r->remindLater));
        EXPECT_EQ(0u, r->remindLaterUtc); // the clock decides
        SYSTEMTIME wall = c.wall;
        EXPECT_TRUE(isRemDueAt(r, &wall, utcTicks(c.utcNow) + 1));
    }
    // Answering the reminder ends the postponement and its instant alike.
    Owned r(make(FREQ_DAILY, at(2026, 1, 1, 9)));
    ASSERT_TRUE(postponeAt(r, 5, utcTicks(at(2026, 7, 1, 10, 0)), &zone));
    incrementReminderAt(r, FALSE, at(2026, 7, 1, 12, 5));
    EXPECT_EQ(nullptr, r->remindLater);
    EXPECT_EQ(0u, r->remindLaterUtc);
    ASSERT_TRUE(postponeAt(r, 5, utcTicks(at(2026, 7, 1, 10, 0)), &zone));
    Owned clone(cloneReminder(r));
    EXPECT_EQ(r->remindLaterUtc, clone->remindLaterUtc);
}
