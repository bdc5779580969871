// Start at sign-in under Group Policy. The user's own choice is the per-user Run value, which the
// policy never rewrites, so that removing the policy gives the choice back. The two Run entries
// say who started the notifier: the user's carries SIGN_IN_SWITCH, the one the setup program puts
// in the machine-wide Run key carries POLICY_START_SWITCH and serves only a policy that forces the
// start on for a user who had switched it off.
#include "Tolva.h"

#include "common.h"
#include "policy.h"

#include <cwchar>
#include <cwctype>

SignInStart signInStartOf(const std::wstring& args) {
    if (_wcsicmp(args.c_str(), SIGN_IN_SWITCH) == 0) return START_AT_SIGN_IN;
    if (_wcsicmp(args.c_str(), POLICY_START_SWITCH) == 0) return START_BY_POLICY_ENTRY;
    return START_BY_USER;
}

bool keepStarting(SignInStart how, int policy) {
    switch (how) {
    case START_AT_SIGN_IN: return policy != 0;
    case START_BY_POLICY_ENTRY: return policy == 1;
    default: return true; // whatever the policy, a user may start Tolva by hand
    }
}

int startAtSignInPolicy() {
    DWORD value = 0;
    if (getPolicyDword(POLICY_START_AT_SIGN_IN, &value) == POLICY_NONE) return -1;
    return value != 0 ? 1 : 0;
}

std::wstring runCommand(const wchar_t* installDir) {
    return L"\"" + std::wstring(installDir) + L"\\Tolva.exe\" " + SIGN_IN_SWITCH;
}

std::wstring upgradedRunValue(const std::wstring& stored, const wchar_t* installDir) {
    if (!installDir || !*installDir) return {};
    std::wstring program = std::wstring(installDir) + L"\\Tolva.exe";
    std::wstring value = stored;
    while (!value.empty() && iswspace(value.back())) value.pop_back();
    // Only our own entry as an earlier release wrote it; anything else is the user's to keep.
    if (_wcsicmp(value.c_str(), (L"\"" + program + L"\"").c_str()) != 0 && _wcsicmp(value.c_str(), program.c_str()) != 0)
        return {};
    return runCommand(installDir);
}

void upgradeRunValue() {
    RegKey run;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, run.out()) != ERROR_SUCCESS)
        return;
    HeapText stored(getRegSZValue(run, L"Tolva"));
    HeapText dir(getStringSetting(L"InstallDir"));
    if (!stored.get() || !dir.get()) return;
    std::wstring value = upgradedRunValue(stored.get(), dir);
    if (!value.empty())
        RegSetValueExW(run, L"Tolva", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}
