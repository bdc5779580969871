/*
 * Answers the manager's questions about the administrator's reminders: whether a policy permits
 * something, whether a custom group is the managed copy, and why the last read of the managed file
 * failed. Policy values come through the policy reader, and group marks and failure details come
 * from the current user's registry.
 */
#include "managed.h"

#include "common.h"
#include "policy.h"

#include <cstdlib>

bool policyAllows(const wchar_t* name) {
    // Starts at 1 because getPolicyDword leaves it untouched when no policy is set, so an absent
    // policy counts as allowed.
    DWORD value = 1;
    return getPolicyDword(name, &value) == POLICY_NONE || value != 0;
}

bool isManagedGroup(const wchar_t* group) {
    if (!group || !*group) return false;
    HeapText policy(getPolicyString(POLICY_MANAGED_FILE));
    if (!policy.get()) return false;
    std::wstring path = std::wstring(TOLVA_KEY L"\\Reminders\\Custom\\") + group;
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return false;
    // Only the mark's presence counts; its stored path is not compared with the policy's.
    return RegQueryValueExW(key, MANAGED_MARK, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool lastManagedError(ManagedError& error) {
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, MANAGED_STATE_KEY, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof error.code;
    if (RegQueryValueExW(key, MANAGED_ERROR_CODE, nullptr, nullptr, reinterpret_cast<BYTE*>(&error.code), &size) !=
            ERROR_SUCCESS ||
        size != sizeof error.code)
        return false;
    // Line, time and file are optional and reset when missing or wrongly sized; only a four-byte
    // code decides success.
    size = sizeof error.line;
    if (RegQueryValueExW(key, MANAGED_ERROR_LINE, nullptr, nullptr, reinterpret_cast<BYTE*>(&error.line), &size) !=
            ERROR_SUCCESS ||
        size != sizeof error.line)
        error.line = 0;
    size = sizeof error.when;
    if (RegQueryValueExW(key, MANAGED_ERROR_TIME, nullptr, nullptr, reinterpret_cast<BYTE*>(&error.when), &size) !=
            ERROR_SUCCESS ||
        size != sizeof error.when)
        error.when = {};
    HeapText file(getRegSZValue(key, MANAGED_ERROR_FILE));
    error.file = file.get() ? file.get() : L"";
    return true;
}
