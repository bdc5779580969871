// The built-in actions shown by name: the store keeps ":temp", ":defrag" and ":wupdate", which say
// nothing to a user, so the manager shows and takes the action's name in the user's language.
#pragma once

#include <span>
#include <string>

struct ActionName {
    const wchar_t* command; // as stored
    int text;               // its name's text id
};
std::span<const ActionName> builtinActions();

// A stored command as the user reads it: an action's name, any other command as it is.
std::wstring commandShown(const wchar_t* cmd);
// What the user entered as the command to store: an action's name (any case, surrounding blanks
// ignored) or its stored form becomes the stored form; anything else stays as it was typed.
std::wstring commandStored(const std::wstring& entered);
// A program path chosen in the Open dialog as a command: quoted when it holds a blank, or
// "C:\Program Files\x.exe" would run "C:\Program".
std::wstring quotedCommand(const std::wstring& path);
