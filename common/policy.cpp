// Reads the policy keys; never writes them (only the policy client does).
#include "policy.h"

#include "common.h"

#include <cstdlib>

static bool openPolicy(HKEY root, RegKey& key) {
    // Computer policy is one key for 32- and 64-bit programs alike; ask for the 64-bit view so a
    // 32-bit program on 64-bit Windows reads what the administrator's tools wrote.
    return RegOpenKeyExW(root, TOLVA_POLICY_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.out()) ==
           ERROR_SUCCESS;
}

PolicyScope getPolicyDword(const wchar_t* name, DWORD* value) {
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (int i = 0; i < 2; ++i) {
        RegKey key;
        if (!openPolicy(roots[i], key)) continue;
        DWORD type = 0, data = 0, size = sizeof data;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof data) {
            *value = data;
            return i == 0 ? POLICY_MACHINE : POLICY_USER;
        }
    }
    return POLICY_NONE;
}

static wchar_t* readPolicyString(const wchar_t* name, PolicyScope* scope, int scopes) {
    if (scope) *scope = POLICY_NONE;
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (int i = 0; i < scopes; ++i) {
        RegKey key;
        if (!openPolicy(roots[i], key)) continue;
        DWORD type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) continue;
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        wchar_t* text = getRegSZValue(key, name);
        if (!text) continue;
        if (type == REG_EXPAND_SZ) {
            wchar_t* expanded = expand(text);
            free(text);
            text = expanded;
            if (!text) continue;
        }
        if (!*text) {
            free(text);
            continue;
        }
        if (scope) *scope = i == 0 ? POLICY_MACHINE : POLICY_USER;
        return text;
    }
    return nullptr;
}

wchar_t* getPolicyString(const wchar_t* name, PolicyScope* scope) { return readPolicyString(name, scope, 2); }

wchar_t* getMachinePolicyString(const wchar_t* name) { return readPolicyString(name, nullptr, 1); }
