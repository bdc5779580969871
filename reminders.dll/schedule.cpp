// Due test and due-date arithmetic on local wall-clock time, on the real (proleptic Gregorian)
// calendar: steps of days move by whole days, months and years keep the day where the target month
// has it and take its last day otherwise.
#include "reminders.h"

#include <cstdlib>

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return DAYS[month] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

namespace {

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

long long dayNumber(int year, int month, int day) {
    // Any month and day count: a month outside 1-12 moves the year, a day outside the month moves
    // on by whole days, so damaged fields still name a real date instead of reading past a table.
    long long y = year + floorDiv(month - 1, 12);
    long long m = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
    // Days since 1 March of year 0, in 400-year eras of 146097 days.
    y -= m <= 2;
    long long era = floorDiv(y, 400);
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe + (day - 1);
}

void dateOfDay(long long days, int& year, int& month, int& day) {
    long long era = floorDiv(days, 146097);
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

namespace {

void setDate(SYSTEMTIME& t, long long days) {
    int year, month, day;
    dateOfDay(days, year, month, day);
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
}

} // namespace

void addOneHour(SYSTEMTIME& t) {
    int hour = t.wHour + 1;
    long long days = dayNumber(t.wYear, t.wMonth, t.wDay);
    if (hour >= 24) {
        hour = 0;
        ++days;
    }
    setDate(t, days);
    t.wHour = static_cast<WORD>(hour);
}

static bool dueAt(const SYSTEMTIME& tested, const SYSTEMTIME& now) {
    const WORD a[] = {tested.wYear, tested.wMonth, tested.wDay, tested.wHour, tested.wMinute};
    const WORD b[] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute};
    for (int i = 0; i < 5; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return true;
}

int isRemDue(const Reminder* rem, const SYSTEMTIME* time) {
    if (!rem || !time) return FALSE;
    const SYSTEMTIME* tested = rem->remindLater ? rem->remindLater : rem->nextDue;
    return tested && dueAt(*tested, *time);
}

static constexpr ULONGLONG TICKS_PER_MINUTE = 60ULL * 10000000ULL;

int isRemDueAt(const Reminder* rem, const SYSTEMTIME* time, ULONGLONG utcNow) {
    // Whole minutes, as the wall-clock test counts them.
    if (rem && rem->remindLater && rem->remindLaterUtc && utcNow)
        return utcNow / TICKS_PER_MINUTE >= rem->remindLaterUtc / TICKS_PER_MINUTE;
    return isRemDue(rem, time);
}

ULONGLONG currentUtc() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

static bool localTimeOf(ULONGLONG utc, const TIME_ZONE_INFORMATION* zone, SYSTEMTIME& local) {
    FILETIME ft{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME universal;
    return FileTimeToSystemTime(&ft, &universal) &&
           SystemTimeToTzSpecificLocalTime(const_cast<TIME_ZONE_INFORMATION*>(zone), &universal, &local);
}

bool postponeAt(Reminder* rem, int minutes, ULONGLONG utcNow, const TIME_ZONE_INFORMATION* zone) {
    if (!rem || minutes <= 0) return false;
    SYSTEMTIME now;
    if (!localTimeOf(utcNow, zone, now)) return false;
    SYSTEMTIME later;
    ULONGLONG instant = 0;
    if (minutes % (24 * 60) == 0) {
        // Whole days keep the time of day: "tomorrow at this time" is that time on the clock, 23
        // or 25 hours away on the nights the clocks change.
        later = now;
        setDate(later, dayNumber(now.wYear, now.wMonth, now.wDay) + minutes / (24 * 60));
    } else {
        instant = utcNow + static_cast<ULONGLONG>(minutes) * TICKS_PER_MINUTE;
        if (!localTimeOf(instant, zone, later)) return false;
    }
    if (!rem->remindLater && !(rem->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME))))) {
        SetLastError(ERR_NOMEM);
        return false;
    }
    *rem->remindLater = later;
    rem->remindLaterUtc = instant;
    return true;
}

void postponeReminder(Reminder* rem, int minutes) { postponeAt(rem, minutes, currentUtc(), nullptr); }

// Days between occurrences for the frequencies that step by days; 0 for the others.
static int stepDays(int frequency) {
    static const int STEP_DAYS[] = {1, 2, 3, 4, 5, 7};
    return frequency >= FREQ_DAILY && frequency <= FREQ_WEEKLY ? STEP_DAYS[frequency] : 0;
}

void advanceOnce(Reminder* rem, bool& stop) {
    SYSTEMTIME& t = *rem->nextDue;
    int year = t.wYear, month = t.wMonth, day = t.wDay;
    stop = false;
    if (int step = stepDays(rem->frequency)) {
        setDate(t, dayNumber(year, month, day) + step);
        return;
    }
    switch (rem->frequency) {
    case FREQ_MONTHLY:
    case FREQ_YEARLY: {
        // A damaged month is first read as the real date it names; a day past the month's end (a
        // 29 February stored by an earlier release in any year) keeps its meaning until clamped.
        if (month < 1 || month > 12 || day < 1) {
            setDate(t, dayNumber(year, month, day));
            year = t.wYear, month = t.wMonth, day = t.wDay;
        }
        if (rem->frequency == FREQ_YEARLY) ++year;
        else if (++month > 12) month = 1, ++year;
        if (day > daysInMonth(year, month)) day = daysInMonth(year, month);
        break;
    }
    case FREQ_ONCE:
        rem->active = FALSE;
        stop = true;
        return;
    default:
        stop = true;
        return;
    }
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
}

void incrementReminder(Reminder* rem, BOOL later) {
    if (later && postponeAt(rem, 60, currentUtc(), nullptr)) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    incrementReminderAt(rem, later, now);
}

void incrementReminderAt(Reminder* rem, BOOL later, SYSTEMTIME now) {
    if (!rem || !rem->nextDue) return;
    if (later) {
        addOneHour(now);
        if (!rem->remindLater) {
            rem->remindLater = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
            if (!rem->remindLater) {
                SetLastError(ERR_NOMEM);
                return;
            }
        }
        *rem->remindLater = now;
        rem->remindLaterUtc = 0;
        return;
    }
    rem->nextDue->wSecond = 0;
    rem->nextDue->wMilliseconds = 0;
    free(rem->remindLater);
    rem->remindLater = nullptr;
    rem->remindLaterUtc = 0;
    // Step only while the date is due: a reminder whose next date still lies ahead (it was
    // postponed, then given a later date) keeps that date instead of losing an occurrence.
    // The year can't wrap: a date that is due is no later than the clock's year.
    SYSTEMTIME& due = *rem->nextDue;
    if (int step = stepDays(rem->frequency); step && dueAt(due, now)) {
        // Years overdue in one move, to the very occurrence stepping one at a time reaches: the
        // first whose day is after today, or today when its time of day is still ahead.
        long long from = dayNumber(due.wYear, due.wMonth, due.wDay), today = dayNumber(now.wYear, now.wMonth, now.wDay);
        bool laterToday = due.wHour > now.wHour || (due.wHour == now.wHour && due.wMinute > now.wMinute);
        long long first = today + (laterToday ? 0 : 1);
        long long steps = first > from ? (first - from + step - 1) / step : 1;
        if (steps > 1) setDate(due, from + (steps - 1) * step);
    }
    while (dueAt(*rem->nextDue, now)) {
        bool stop;
        advanceOnce(rem, stop);
        if (stop) break;
    }
}
