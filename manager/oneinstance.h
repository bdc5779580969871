// A second start of the manager brings the open window forward instead of opening another.
#pragma once

#include <windows.h>

constexpr int NO_PAGE_ASKED = -1;

// The message a second start posts to the open window; wParam is the page asked for, or
// NO_PAGE_ASKED to keep the page the user left it on.
UINT showRequestMessage();
// Marks (or unmarks) the window a second start looks for.
void markMainWindow(HWND dlg, bool mark);
// The page a command line asks for: "/about" in any case is the About page.
int pageAsked(const wchar_t* argument);
// The open manager's window in another process, or null.
HWND findRunningManager();
// Asks the open manager to come forward on `page`, waiting up to `waitMs` for its window to
// appear; false when no window was found.
bool handToRunningManager(int page, DWORD waitMs);
// The open window's side: restored, in front, on the page asked for.
void bringForward(HWND dlg, int page);
