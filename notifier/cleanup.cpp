// What the clean-up tells the user afterwards: how much disk space it freed, counted from the
// temporary files it deleted and from the Recycle Bin's size before and after the shell emptied it.
// The Recycle Bin is emptied the way Explorer empties it, after the shell's own question.
#include "Tolva.h"

#include <shlwapi.h>

#include <climits>

HRESULT(WINAPI* queryRecycleBin)(LPCWSTR root, LPSHQUERYRBINFO info) = SHQueryRecycleBinW;
HRESULT(WINAPI* emptyRecycleBin)(HWND owner, LPCWSTR root, DWORD flags) = SHEmptyRecycleBinW;

RecycleBinState readRecycleBin() {
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    // All drives' bins at once.
    if (FAILED(queryRecycleBin(nullptr, &info))) return {false, 0, 0};
    return {true, static_cast<ULONGLONG>(info.i64Size), static_cast<ULONGLONG>(info.i64NumItems)};
}

ULONGLONG cleanupFreed(ULONGLONG tempBytes, const RecycleBinState& before, const RecycleBinState& after) {
    // A bin that filled up meanwhile, or one that could not be read, freed nothing we can vouch for.
    ULONGLONG bin = before.known && after.known && before.bytes > after.bytes ? before.bytes - after.bytes : 0;
    return tempBytes > ULLONG_MAX - bin ? ULLONG_MAX : tempBytes + bin;
}

bool recycleBinKept(const RecycleBinState& before, const RecycleBinState& after) {
    return before.known && after.known && before.items > 0 && after.items >= before.items;
}

std::wstring byteSizeText(ULONGLONG bytes) {
    wchar_t text[64] = L"";
    LONGLONG size = bytes > static_cast<ULONGLONG>(LLONG_MAX) ? LLONG_MAX : static_cast<LONGLONG>(bytes);
    if (!StrFormatByteSizeW(size, text, 64)) return std::to_wstring(bytes);
    return text;
}

std::wstring cleanupText(const wchar_t* format, ULONGLONG freed) {
    // One text field, and only that: the size goes in by hand, never through a format call that a
    // damaged language file could make read what it was never given.
    auto usable = [](const std::wstring& f) {
        int fields = 0;
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i] != L'%') continue;
            if (i + 1 < f.size() && f[i + 1] == L'%') {
                ++i;
                continue;
            }
            if (i + 1 >= f.size() || f[i + 1] != L's') return false;
            ++fields;
            ++i;
        }
        return fields == 1;
    };
    std::wstring f = format ? format : L"";
    if (!usable(f)) f = L"Disk space freed: %s.";
    std::wstring size = byteSizeText(freed), out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == L'%' && i + 1 < f.size()) {
            out += f[i + 1] == L's' ? size : std::wstring(1, L'%');
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

void emptyRecycleBins(RecycleBinState& before, RecycleBinState& after) {
    before = readRecycleBin();
    after = before;
    // An empty bin is not worth a question; Explorer does not offer to empty it either.
    if (before.known && before.items == 0) return;
    // No flags: the shell asks first, shows its progress for a big bin and plays its sound, as when
    // the user empties the bin in Explorer. Owned by our window, the question has no taskbar button
    // of its own and stays with the popup the user has just answered.
    emptyRecycleBin(hwnd, nullptr, 0);
    after = readRecycleBin();
}

void reportCleanup(ULONGLONG freed, bool binKept) {
    HeapText format(getString(binKept ? IDS_CLEANUP_BIN_KEPT : IDS_CLEANUP_FREED));
    HeapText title(getString(IDS_CLEANUP_TITLE));
    std::wstring text = cleanupText(format, freed);
    // A balloon from the icon, which goes by itself, rather than a box that waits for an OK:
    // nothing here needs an answer. Without an icon to speak from, a box.
    if (tnd.hWnd) {
        NOTIFYICONDATAW balloon{};
        balloon.cbSize = sizeof balloon;
        balloon.hWnd = tnd.hWnd;
        balloon.uID = tnd.uID;
        balloon.guidItem = tnd.guidItem;
        balloon.uFlags = NIF_INFO | (tnd.uFlags & NIF_GUID);
        balloon.dwInfoFlags = NIIF_INFO;
        wcsncpy_s(balloon.szInfo, text.c_str(), _TRUNCATE);
        wcsncpy_s(balloon.szInfoTitle, title.get() ? title.get() : L"Tolva", _TRUNCATE);
        if (notifyIcon(NIM_MODIFY, &balloon)) return;
    }
    msgBox(nullptr, text.c_str(), title.get() ? title.get() : L"Tolva", MB_OK | MB_ICONINFORMATION);
}
