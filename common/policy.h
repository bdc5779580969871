// Group Policy: what an administrator set for every user of a PC (or for one user) through the
// Windows policy keys. A value set there wins over the user's and the machine's own setting, and the
// program shows the setting as fixed; removing the policy gives the user their own value back, so
// the programs never copy a policy value into the settings.
#pragma once

#include <windows.h>

// Under HKEY_LOCAL_MACHINE (computer policy) and HKEY_CURRENT_USER (user policy); the computer's
// wins, as Windows lets computer policy win over user policy.
#define TOLVA_POLICY_KEY L"Software\\Policies\\Ondrel\\Tolva"

// The value names the templates declare and the programs read.
#define POLICY_AUTO_UPDATE L"AutoUpdate"                // DWORD 0 none, 1 ask, 2 silent
#define POLICY_UPDATE_MIRRORS L"UpdateMirrors"          // REG_SZ, the form of the UpdateMirrors setting
#define POLICY_LANGUAGE L"Language"                     // DWORD, a LANGUAGE_MAP code
#define POLICY_LOCK_LANGUAGE L"LockLanguage"            // DWORD, nonzero: users may not change it
#define POLICY_START_AT_SIGN_IN L"StartAtSignIn"        // DWORD 0 off, 1 on
#define POLICY_DISPLAY_DUE_DATE L"DisplayDueDate"       // DWORD 0 off, 1 on
#define POLICY_MANAGED_FILE L"ManagedReminderFile"      // REG_SZ or REG_EXPAND_SZ, local or UNC path
#define POLICY_TRUST_MANAGED_COMMANDS L"TrustManagedCommands" // DWORD, nonzero: take the file's commands
#define POLICY_ALLOW_OWN_REMINDERS L"AllowOwnReminders" // DWORD, 0: no reminders of the user's own
#define POLICY_ALLOW_COMMANDS L"AllowCommands"          // DWORD, 0: no reminder command is launched

// Where a policy value came from.
enum PolicyScope : int { POLICY_NONE = 0, POLICY_MACHINE = 1, POLICY_USER = 2 };

// The DWORD a policy sets, machine before user; POLICY_NONE (and `*value` untouched) when neither
// sets it as a DWORD of four bytes. A value of another type is not a policy the programs obey.
PolicyScope getPolicyDword(const wchar_t* name, DWORD* value);
// The text a policy sets (REG_SZ, or REG_EXPAND_SZ expanded), machine before user; malloc'ed, owned
// by the caller; null when neither sets it, or it is empty. `scope`, when given, tells which set it.
wchar_t* getPolicyString(const wchar_t* name, PolicyScope* scope = nullptr);
// Computer policy alone, for what an elevated program acts on: the user's hive is the user's (its
// file, and whatever key a policy client left writable), so nothing in it may steer such a program.
wchar_t* getMachinePolicyString(const wchar_t* name);
