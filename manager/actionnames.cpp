/*
 * Translates the stored built-in action commands to their names in the user's language and back,
 * comparing without regard to case, and quotes program paths that hold a blank or tab.
 */
#include "actionnames.h"

#include "common.h"

#include <cwctype>

static const ActionName ACTIONS[] = {{L":temp", 0x2E0}, {L":defrag", 0x2E1}, {L":wupdate", 0x2E2}};

std::span<const ActionName> builtinActions() { return ACTIONS; }

static std::wstring looked(int id) {
    HeapText text(getString(id));
    return text.get() ? std::wstring(text) : std::wstring();
}

std::wstring commandShown(const wchar_t* cmd) {
    if (!cmd) return {};
    for (const ActionName& a : ACTIONS)
        if (_wcsicmp(cmd, a.command) == 0) return looked(a.text);
    return cmd;
}

std::wstring commandStored(const std::wstring& entered) {
    size_t first = 0, last = entered.size();
    while (first < last && iswspace(entered[first])) ++first;
    while (last > first && iswspace(entered[last - 1])) --last;
    std::wstring bare = entered.substr(first, last - first);
    // Input of only blanks comes back untouched, blanks and all.
    if (bare.empty()) return entered;
    for (const ActionName& a : ACTIONS) {
        std::wstring name = looked(a.text);
        // When an action's name text is missing, only its stored form can match.
        if (_wcsicmp(bare.c_str(), a.command) == 0 || (!name.empty() && _wcsicmp(bare.c_str(), name.c_str()) == 0))
            return a.command;
    }
    return entered;
}

std::wstring quotedCommand(const std::wstring& path) {
    // A path already quoted, or holding no blank or tab, stays as it is: C:\Windows\x.exe is
    // returned unchanged.
    if (path.empty() || path.front() == L'"' || path.find_first_of(L" \t") == std::wstring::npos) return path;
    return L"\"" + path + L"\"";
}
