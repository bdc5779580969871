// What an administrator holds on the reminder pages: the managed group, which the user may look at
// and answer in popups but not change, and the policies against own reminders and commands. The
// pages ask here before a command runs and after their controls were enabled.
#pragma once

#include <windows.h>

#include <string>

#include "managed.h"
#include "reminders.h"

// The line under the Reminders page's buttons, for what is selected (`group`: the selected group's
// store name, or null); empty when nothing is set by the administrator.
std::wstring policyNote(const wchar_t* group);
// True when the page's command (a WM_COMMAND's wParam) must not run: it would change the managed
// group or `current` in it, or do what a policy forbids. `group` as for policyNote.
bool refusedByPolicy(const Reminder* current, const wchar_t* group, WPARAM command);
// The same for a notification (a date picked, Del or F2 in the tree).
bool notifyRefusedByPolicy(const Reminder* current, const NMHDR* header);
// Disables what refusedByPolicy would refuse and shows policyNote; the Reminders page calls it after
// every change of selection or content.
void showPolicyLocks(HWND page, const Reminder* current, const wchar_t* group);
// The page goes: what showPolicyLocks made for it goes too.
void forgetPolicyLocks(HWND page);
// The built-in page: its command editing follows AllowCommands.
bool builtinRefusedByPolicy(WPARAM command);
void showCommandLock(HWND page, int editCommandId);
// The text of a line with `%s` fields filled in order.
std::wstring fillTexts(const wchar_t* format, std::initializer_list<std::wstring> values);
