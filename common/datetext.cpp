/*
 * Turns a SYSTEMTIME into on-screen text in the user's short date and time formats, and falls back
 * to a fixed yyyy-mm-dd form when Windows will not format the record.
 */
#include "datetext.h"

#include <cwchar>

static std::wstring fixedDate(const SYSTEMTIME& t) {
    wchar_t text[32];
    // The modulos cap each field at its printed width, so year 12345 prints as 2345 and the text
    // always fits the buffer.
    swprintf(text, 32, L"%04u-%02u-%02u", t.wYear % 10000u, t.wMonth % 100u, t.wDay % 100u);
    return text;
}

std::wstring shortDate(const SYSTEMTIME& local) {
    wchar_t text[96];
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, text, 96, nullptr) > 0)
        return text;
    return fixedDate(local);
}

std::wstring shortDateTime(const SYSTEMTIME& local) {
    wchar_t date[96], time[96];
    // Both parts must format; if either fails, the whole result is the fixed form.
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 96, nullptr) > 0 &&
        GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 96) > 0)
        return std::wstring(date) + L' ' + time;
    wchar_t clock[16];
    swprintf(clock, 16, L" %02u:%02u", local.wHour % 100u, local.wMinute % 100u);
    return fixedDate(local) + clock;
}
