// Dates and times as the user reads them: the short date and short time of the user's regional
// settings, so 03/01 is never the first of March to one reader and the third of January to another.
// The update log keeps its fixed form; this is for what a person reads on screen.
#pragma once

#include <windows.h>

#include <string>

// "date time" in the user's short date and short time (no seconds). A record the system can't
// format (a damaged store's month 13, say) comes back in the fixed form "yyyy-mm-dd hh:mm" rather
// than as nothing.
std::wstring shortDateTime(const SYSTEMTIME& local);
// The date alone, the same way.
std::wstring shortDate(const SYSTEMTIME& local);
