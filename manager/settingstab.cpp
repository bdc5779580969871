// The Settings page: start with Windows, the .tlm association, the language, the due-date display,
// and the import and export of reminder files. Each change is written at once.
#include "manager.h"

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

// Keeps the Settings page's controls in step with per-user registry values and acts on each change
// the moment it is made. On WM_INITDIALOG the check boxes are read back from HKEY_CURRENT_USER
// (the Run value, the ProgID key, the due-date setting) and the language list is filled. After
// that, each WM_COMMAND writes its one change, and a failed registry write reports its code and
// sets the check box back. Import first settles unsaved edits on both reminder pages, while export
// saves them without asking and then offers a dated name in Documents.
static const wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
static const wchar_t EXT_KEY[] = L"Software\\Classes\\.tlm";
static const wchar_t PROGID[] = L"TolvaReminders";
static const wchar_t PROGID_KEY[] = L"Software\\Classes\\TolvaReminders";
static const wchar_t COMMAND_KEY[] = L"Software\\Classes\\TolvaReminders\\shell\\open\\command";

static const Label LABELS[] = {
    {IDC_S_PROGRAM, 0x2A0}, {IDC_S_LANG_LABEL, 0x2A2}, {IDC_S_RUN, 0x2A4}, {IDC_S_DUEDATE, 0x2AB},
    {IDC_S_IMPEXP, 0x2A1},  {IDC_S_ASSOC, 0x2A3},      {IDC_S_IMPORT, 0x2A5}, {IDC_S_EXPORT, 0x2A6},
};

// The byte count includes the terminating null, as REG_SZ expects: "abc" gives (3 + 1) * 2 = 8
// bytes.
static LONG setText(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

static bool checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
static void check(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Only the value's presence counts, not what it holds; a Run key that cannot be opened reads as
// unchecked.
static bool runValueExists() {
    RegKey run;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, run.out()) != ERROR_SUCCESS) {
        run.h = nullptr;
        return false;
    }
    return RegQueryValueExW(run, L"Tolva", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Only the ProgID key is looked for; the .tlm key's default value is not checked.
static bool associated() {
    RegKey key;
    bool exists = RegOpenKeyExW(HKEY_CURRENT_USER, PROGID_KEY, 0, KEY_READ, key.out()) == ERROR_SUCCESS;
    if (!exists) key.h = nullptr;
    return exists;
}

// A program path in quotes: unquoted, a path with a blank starts "C:\Program.exe" if there is one.
static std::wstring quotedProgram(const wchar_t* dir, const wchar_t* file) {
    return L"\"" + std::wstring(dir) + L"\\" + file + L"\"";
}

// By the time this runs the check box has already flipped, so its state is the wanted one. The
// error paths below set it back to match what is stored.
static void toggleRun(HWND dlg) {
    bool on = checked(dlg, IDC_S_RUN);
    RegKey run;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, run.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        run.h = nullptr;
        reportError(0x227, rc);
        check(dlg, IDC_S_RUN, !on);
        return;
    }
    if (on) {
        // The switch tells the notifier it was started at sign-in, which a policy may forbid.
        HeapText dir(getStringSetting(L"InstallDir"));
        if (!dir.get()) {
            reportError(IDS_NO_INSTALLDIR, GetLastError());
            return;
        }
        // With an InstallDir of C:\X, the stored value is "C:\X\Tolva.exe" /signin, with the
        // quotes.
        if ((rc = setText(run, L"Tolva", quotedProgram(dir, L"Tolva.exe") + L" /signin")) != ERROR_SUCCESS) {
            reportError(0x228, rc);
            check(dlg, IDC_S_RUN, false);
        }
        return;
    }
    rc = RegDeleteValueW(run, L"Tolva");
    // Unchecking when the value is already gone is not an error.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        reportError(0x229, rc);
        check(dlg, IDC_S_RUN, true);
    }
}

static void toggleAssociation(HWND dlg) {
    // Unchecking deletes the whole ProgID tree but leaves the .tlm key's default value naming it.
    if (!checked(dlg, IDC_S_ASSOC)) {
        LONG rc = SHDeleteKeyW(HKEY_CURRENT_USER, PROGID_KEY);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            reportError(0x22E, rc);
            check(dlg, IDC_S_ASSOC, true);
        }
        return;
    }
    // Any step that fails unchecks the box, but the writes made before it stay.
    auto fail = [&](int text, DWORD code) {
        reportError(text, code);
        check(dlg, IDC_S_ASSOC, false);
    };
    RegKey ext, command;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, EXT_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, ext.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        ext.h = nullptr;
        return fail(0x22A, rc);
    }
    if ((rc = setText(ext, nullptr, PROGID)) != ERROR_SUCCESS) return fail(0x22B, rc);
    HeapText dir(getStringSetting(L"InstallDir"));
    if (!dir.get()) return fail(IDS_NO_INSTALLDIR, GetLastError());
    rc = RegCreateKeyExW(HKEY_CURRENT_USER, COMMAND_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, command.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        command.h = nullptr;
        return fail(0x22C, rc);
    }
    // %1 is quoted so that a file path with blanks reaches the manager as one argument.
    if ((rc = setText(command, nullptr, quotedProgram(dir, L"manager.exe") + L" \"%1\"")) != ERROR_SUCCESS)
        return fail(0x22D, rc);
}

// Creates the program's key if it is missing. It only returns the registry code, so each caller
// picks its own message.
static LONG setUserDword(const wchar_t* name, DWORD value) {
    RegKey key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        key.h = nullptr;
        return rc;
    }
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

static void changeLanguage(HWND dlg) {
    // CB_ERR means nothing is selected, so nothing is written.
    LRESULT index = SendDlgItemMessageW(dlg, IDC_S_LANG, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return;
    // The new code is stored first; if that fails, nothing is reloaded and the pages keep the old
    // language.
    LONG rc = setUserDword(L"Language", static_cast<DWORD>(getLangCode(static_cast<int>(index))));
    if (rc != ERROR_SUCCESS) {
        reportError(0x22F, rc);
        return;
    }
    // The built-in page reloads in the new language; what was edited there is written first.
    saveXReminders(TRUE);
    // The built-in reminders are saved before they are translated, so edits on that page survive
    // the reload.
    translateReminders();
    loadStrings();
}

// Both pages reload after an import; edits on either are saved first if the user wants them.
static bool settleEdits(HWND dlg) {
    // Returns false only on Cancel or a failed save, and the import then stops before any file
    // dialog opens. Answering No returns true, so the unsaved edits are dropped when the pages
    // reload.
    if (!isCUnsaved() && !isXUnsaved()) return true;
    HeapText caption(getString(IDS_UNSAVED_CAPTION));
    int answer = ask(dlg, IDS_UNSAVED_QUESTION, caption, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) {
        // Both saves are attempted even when the first one fails.
        bool saved = saveCReminders();
        return saveXReminders(FALSE) && saved;
    }
    return true;
}

std::wstring exportFileName(const SYSTEMTIME& day) {
    // The date in the one form that sorts and never holds a character a file name can't.
    wchar_t date[16];
    // The modulo caps each field at 4, 2 and 2 digits, so at most 10 characters plus the null fit
    // in 16. A year of 12345 is written as 2345.
    swprintf(date, 16, L"%04u-%02u-%02u", day.wYear % 10000u, day.wMonth % 100u, day.wDay % 100u);
    HeapText format(getString(IDS_EXPORT_NAME));
    // Without the string, the name is the date alone. A format with no %s gets no date.
    std::wstring name = format.get() ? std::wstring(format) : std::wstring(L"%s");
    if (size_t at = name.find(L"%s"); at != std::wstring::npos) name.replace(at, 2, date);
    for (wchar_t& c : name)
        if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) c = L'_';
    return name + L".tlm";
}

// The user's Documents folder, wherever it was moved to; empty when the shell can't say.
static std::wstring documentsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    // The path is freed even when the call fails, and CoTaskMemFree accepts null.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

bool fileDialog(HWND owner, bool open, int filterText, int titleText, const std::wstring& suggested,
                const std::wstring& folder, std::wstring& path) {
    HeapText filter(getString(filterText)), title(getString(titleText));
    wchar_t file[MAX_PATH] = L"";
    // A suggestion too long for the buffer is dropped, and the dialog opens with an empty name.
    if (suggested.size() < MAX_PATH) wcscpy(file, suggested.c_str());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = title;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    // The dialog must not move the program's current folder; a Save asks before replacing a file.
    ofn.Flags = OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                (open ? OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST : OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    BOOL ok = open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    // On Cancel or error, path is left as it was.
    if (ok) path = file;
    return ok;
}

// A reminder file to import, or where to export: the export is offered under a dated name in Documents.
static bool chooseFile(HWND dlg, bool open, std::wstring& path) {
    // Open gets no suggested name or folder, so the dialog picks its own starting folder.
    if (open) return fileDialog(dlg, true, 0x230, 0x231, L"", L"", path);
    SYSTEMTIME today;
    GetLocalTime(&today);
    return fileDialog(dlg, false, 0x230, 0x232, exportFileName(today), documentsFolder(), path);
}

static void importFromDialog(HWND dlg) {
    if (!settleEdits(dlg)) return;
    std::wstring path;
    if (chooseFile(dlg, true, path)) importReminders(path.c_str());
}

static void exportFromDialog(HWND dlg) {
    // The export reads the store, so what the pages hold goes there first.
    saveCReminders();
    saveXReminders(FALSE);
    std::wstring path;
    if (chooseFile(dlg, false, path)) exportReminders(path.c_str());
}

INT_PTR CALLBACK SettingsTabDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    // No exception leaves the dialog procedure; running out of memory is reported instead.
    try {
        switch (msg) {
        case WM_INITDIALOG: {
            check(dlg, IDC_S_RUN, runValueExists());
            check(dlg, IDC_S_ASSOC, associated());
            HWND list = GetDlgItem(dlg, IDC_S_LANG);
            // The list order follows LANGUAGES, and getLangIndex maps the stored language back to
            // a position in it.
            for (const wchar_t* name : LANGUAGES) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            SendMessageW(list, CB_SETCURSEL, getLangIndex(getLanguage()), 0);
            check(dlg, IDC_S_DUEDATE, isDisplayDueDate() != 0);
            return FALSE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case CMD_RELABEL:
                // Sent when the language changes, so the labels and the administrator's settings
                // are applied again.
                relabel(dlg, LABELS);
                applySettingsPolicies(dlg);
                break;
            case IDC_S_RUN: toggleRun(dlg); break;
            case IDC_S_ASSOC: toggleAssociation(dlg); break;
            case IDC_S_LANG:
                if (HIWORD(wParam) == CBN_SELCHANGE) changeLanguage(dlg);
                break;
            case IDC_S_DUEDATE:
                // Stored as 0 or 1; a failed write is reported, but the box keeps its new state.
                if (LONG rc = setUserDword(L"DisplayDueDate", checked(dlg, IDC_S_DUEDATE) ? 1 : 0); rc != ERROR_SUCCESS)
                    reportError(0x241, rc);
                break;
            case IDC_S_IMPORT: importFromDialog(dlg); break;
            case IDC_S_EXPORT: exportFromDialog(dlg); break;
            }
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        reportError(IDS_STORE_FAILED, ERR_NOMEM);
    }
    return FALSE;
}
