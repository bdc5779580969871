// Reminder files (.tlm): export of the whole library, and its import by appending or replacing.
// A bad file must never cost the user a reminder: the whole file is read and checked before the
// store is touched, and a Replace that fails part-way puts the old library back.
#include "impexp.h"

#include <commctrl.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <set>
#include <tuple>

#include "dpi.h"
#include "managedgroup.h"
#include "policy.h"

static const wchar_t REM_EXT[] = L".tlm";

static bool hasExtension(const wchar_t* path) {
    size_t length = path ? wcslen(path) : 0;
    return length >= 4 && _wcsicmp(path + length - 4, REM_EXT) == 0;
}

// ---- Store to records and back ------------------------------------------------------------------

static FileRecord toFileRecord(const Reminder* rem, const std::wstring& group) {
    FileRecord r;
    r.name = rem->isCustom || !rem->id ? rem->name : rem->id;
    r.custom = rem->isCustom != FALSE;
    r.text = rem->reminderText;
    r.frequency = rem->frequency;
    r.due = *rem->nextDue;
    r.active = rem->active != FALSE;
    r.yesText = rem->yesText;
    r.cmd = rem->cmd;
    r.group = group;
    return r;
}

// Built-in groups are carried by their key names; the display names follow the language.
static std::wstring builtinKey(const wchar_t* display) {
    HeapText key(findBuiltinGroupName(display));
    return key.get() ? std::wstring(key) : std::wstring(display);
}

// Calls visit(record, group as the file carries it) for every reminder, in the file's order.
template <typename Visit> static void forEachStored(Visit visit) {
    for (BOOL custom : {TRUE, FALSE}) {
        StringList* groups = getGroups(custom);
        for (StringList* g = groups; g; g = g->next) {
            std::wstring group = custom ? std::wstring(g->string) : builtinKey(g->string);
            ReminderList* list = getReminders(custom, g->string);
            for (ReminderList* n = list; n; n = n->next) {
                visit(n->reminder, group);
                freeReminder(n->reminder);
            }
            freeReminderList(list);
        }
        freeStringList(groups);
    }
}

// The library as it stands, kept to be put back if a Replace can't finish.
struct Library {
    std::vector<std::wstring> customGroups, builtinGroups;
    std::vector<Reminder*> records; // built-in ones carry their group's key name
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        for (Reminder* rem : records) freeReminder(rem);
    }
};

static void takeLibrary(Library& library) {
    for (BOOL custom : {TRUE, FALSE}) {
        StringList* groups = getGroups(custom);
        for (StringList* g = groups; g; g = g->next) {
            std::wstring group = custom ? std::wstring(g->string) : builtinKey(g->string);
            (custom ? library.customGroups : library.builtinGroups).push_back(group);
            ReminderList* list = getReminders(custom, g->string);
            for (ReminderList* n = list; n; n = n->next) {
                Reminder* rem = n->reminder;
                if (wchar_t* copy = wcsdupHeap(group.c_str())) {
                    free(rem->group);
                    rem->group = copy;
                }
                library.records.push_back(rem);
            }
            freeReminderList(list);
        }
        freeStringList(groups);
    }
}

static void putBack(const Library& library) {
    deleteAllReminders();
    for (const std::wstring& g : library.customGroups) createGroup(TRUE, g.c_str());
    for (const std::wstring& g : library.builtinGroups) createGroup(FALSE, g.c_str());
    for (Reminder* rem : library.records) saveReminder(rem);
}

// What an Append finds already stored under a record's group and key: the record as a file would
// carry it, and what a file does not carry (a postponement, a command Windows can no longer read).
struct Existing {
    FileRecord record;
    SYSTEMTIME due{};
    bool postponed = false;
    SYSTEMTIME later{};
    ULONGLONG laterUtc = 0;
    bool cmdLost = false;
};
using StoredKey = std::tuple<bool, std::wstring, std::wstring>;

static std::wstring folded(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

static std::map<StoredKey, Existing> indexStored() {
    std::map<StoredKey, Existing> index;
    forEachStored([&](const Reminder* rem, const std::wstring& group) {
        Existing e;
        e.record = toFileRecord(rem, group);
        e.due = *rem->nextDue;
        e.postponed = rem->remindLater != nullptr;
        if (e.postponed) e.later = *rem->remindLater, e.laterUtc = rem->remindLaterUtc;
        e.cmdLost = rem->cmdLost != FALSE;
        index[{e.record.custom, folded(group), folded(e.record.name)}] = e;
    });
    return index;
}

static bool sameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// Everything a file carries, as a file carries it (dates to the second).
static bool sameRecord(const FileRecord& a, const FileRecord& b) {
    return a.name == b.name && a.text == b.text && a.frequency == b.frequency && sameSecond(a.due, b.due) &&
           a.active == b.active && a.yesText == b.yesText && a.cmd == b.cmd;
}

// Writes the file's records; counts what was stored, and keeps the code of the first failure. With
// `existing` (an Append), a record already stored as the file has it is left alone, and one that
// differs keeps what the file cannot say: its postponement, its due date to the millisecond when
// the file's is the same, and a command Windows can no longer read when the file has none.
static void writeRecords(std::vector<FileRecord>& records, SaveFn save, DWORD& failure, ImportResult& result,
                         const std::map<StoredKey, Existing>* existing) {
    failure = 0;
    std::set<std::pair<bool, std::wstring>> groups;
    for (FileRecord& r : records) {
        const Existing* found = nullptr;
        if (existing) {
            auto at = existing->find({r.custom, folded(r.group), folded(r.name)});
            if (at != existing->end()) found = &at->second;
        }
        if (found && sameRecord(found->record, r)) {
            ++result.unchanged;
            continue;
        }
        // An existing group stays as it is; each group is asked for once, not once per record.
        if (groups.insert({r.custom, folded(r.group)}).second) createGroup(r.custom, r.group.c_str());
        SYSTEMTIME due = found && sameSecond(found->due, r.due) ? found->due : r.due;
        Reminder* rem = createReminder(r.name.data(), r.custom, r.text.data(), static_cast<DWORD>(r.frequency), &due,
                                       r.active, found && found->postponed ? &found->later : nullptr,
                                       r.yesText.c_str(), r.cmd.c_str(), r.group.c_str());
        if (rem && !r.custom && !(rem->id = wcsdupHeap(r.name.c_str()))) {
            freeReminder(rem);
            rem = nullptr;
            SetLastError(ERR_NOMEM);
        }
        if (rem && found && found->cmdLost && r.cmd.empty()) rem->cmdLost = TRUE;
        if (rem && found && found->postponed) rem->remindLaterUtc = found->laterUtc;
        if (rem && save(rem)) ++(found ? result.updated : result.added);
        else if (!failure) failure = GetLastError() ? GetLastError() : ERR_WRITE_VALUE;
        freeReminder(rem);
    }
    result.stored = result.added + result.updated + result.unchanged;
}

// ---- Export -------------------------------------------------------------------------------------

static bool writeWhole(const std::wstring& target, const std::wstring& content, DWORD& code) {
    // Written beside the target and moved over it only when complete, so a failure never leaves
    // a half-written file where the user's was.
    size_t slash = target.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : target.substr(0, slash + 1);
    wchar_t temp[MAX_PATH + 16];
    if (folder.size() > MAX_PATH - 14 || !GetTempFileNameW(folder.c_str(), L"tlm", 0, temp)) {
        code = GetLastError();
        return false;
    }
    Handle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = file.h != INVALID_HANDLE_VALUE;
    const char* bytes = reinterpret_cast<const char*>(content.data());
    size_t left = content.size() * sizeof(wchar_t);
    while (ok && left) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1 << 20)), written = 0;
        ok = WriteFile(file, bytes, chunk, &written, nullptr) && written == chunk;
        bytes += chunk;
        left -= chunk;
    }
    if (ok) ok = FlushFileBuffers(file);
    code = ok ? 0 : GetLastError();
    CloseHandle(file.h);
    file.h = nullptr;
    if (ok && !MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) DeleteFileW(temp);
    return ok;
}

static std::wstring withCount(int textId, int count) {
    HeapText text(getString(textId));
    return text.get() ? fillNumber(text, count) : std::wstring();
}

ExportResult exportLibrary(const wchar_t* path) {
    ExportResult result;
    result.path = path ? path : L"";
    if (!hasExtension(result.path.c_str())) result.path += REM_EXT;
    wchar_t full[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(result.path.c_str(), MAX_PATH * 4, full, nullptr);
    if (n && n < MAX_PATH * 4) result.path = full;
    std::wstring content;
    forEachStored([&](const Reminder* rem, const std::wstring& group) {
        content += formatRecord(toFileRecord(rem, group));
        ++result.count;
    });
    result.ok = writeWhole(result.path, content, result.code);
    return result;
}

void exportReminders(const wchar_t* path) {
    try {
        ExportResult result = exportLibrary(path);
        if (!result.ok) {
            reportError(0x222, result.code);
            return;
        }
        HeapText done(getString(0x223)), caption(getString(0xA00));
        std::wstring message = std::wstring(done.get() ? done.get() : L"") + L"\n\n" + withCount(0x247, result.count);
        msgBox(nullptr, message.c_str(), caption, MB_OK | MB_ICONINFORMATION);
    } catch (const std::bad_alloc&) {
        reportError(0x222, ERR_NOMEM);
    }
}

// ---- Import -------------------------------------------------------------------------------------

INT_PTR CALLBACK ImpTypeProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        HeapText caption(getString(0x2A7));
        SetWindowTextW(dlg, caption);
        static const Label LABELS[] = {
            {IDC_APPEND, 0x2A8}, {IDC_REPLACE, 0x2A9}, {IDCANCEL, IDS_BTN_CANCEL}, {IDC_IMPTYPE_TEXT, 0x2AA}};
        relabel(dlg, LABELS);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: // Enter with the focus on no button: the default, which loses nothing
        case IDC_APPEND:
            EndDialog(dlg, IDC_APPEND);
            return TRUE;
        case IDC_REPLACE:
        case IDCANCEL:
            EndDialog(dlg, LOWORD(wParam));
            return TRUE;
        }
    }
    return FALSE;
}

ImportResult importContents(FileContents& contents, bool replace, SaveFn save) {
    ImportResult result;
    // The administrator's group takes nothing from the user's files; its next re-read would drop it.
    std::erase_if(contents.records, [&](const FileRecord& r) {
        bool theirs = r.custom && isManagedGroup(r.group.c_str());
        if (theirs) ++contents.refused;
        return theirs;
    });
    result.refused = contents.refused;
    DWORD failure = 0;
    // A file with nothing readable in it is no library to replace the user's with.
    bool usable = !contents.records.empty() || contents.refused == 0;
    if (replace && usable) {
        Library old;
        takeLibrary(old);
        result.deleteFailed = !deleteAllReminders();
        createGroup(TRUE, DEFAULT_GROUP);
        writeRecords(contents.records, save, failure, result, nullptr);
        if (result.stored < static_cast<int>(contents.records.size())) {
            putBack(old);
            result.restored = true;
            result.stored = 0;
        }
    } else if (!replace) {
        createGroup(TRUE, DEFAULT_GROUP);
        std::map<StoredKey, Existing> existing = indexStored();
        writeRecords(contents.records, save, failure, result, &existing);
    }
    createGroup(TRUE, DEFAULT_GROUP);
    translateReminders();
    result.ok = result.refused == 0 && !result.restored && result.stored == static_cast<int>(contents.records.size());
    return result;
}

// ---- Commands in a file ---------------------------------------------------------------------------
// A reminder file may come from anywhere, and a command it carries runs when its reminder's button
// is pressed, under a button text the file chose too. Nothing of that is stored unseen.

bool cameFromElsewhere(const wchar_t* path) {
    // The mark a browser or a mail program leaves beside what it saved: its zone. A mark that
    // cannot be read counts as the worst it could say.
    File stream(_wfopen((std::wstring(path) + L":Zone.Identifier").c_str(), L"rb"));
    if (!stream) return false;
    std::string text(4096, '\0');
    text.resize(fread(text.data(), 1, text.size(), stream));
    int zone = zoneOfIdentifier(text);
    return zone < 0 || zone >= 3;
}

bool carriesCommands(const FileContents& contents) {
    for (const FileRecord& r : contents.records)
        if (!r.cmd.empty()) return true;
    return false;
}

static void addColumn(HWND list, int index, int textId, int widthDlu) {
    HeapText text(getString(textId));
    RECT width{0, 0, widthDlu, 0};
    MapDialogRect(GetParent(list), &width);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text.get() ? text.get() : const_cast<wchar_t*>(L"");
    column.cx = width.right;
    SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

// The columns were measured in the dialog's units at one scaling; on a monitor with another one
// Windows rescales the dialog and the list, but column widths are the list's own.
static void rescaleColumns(HWND list, UINT from, UINT to) {
    if (!from || !to || from == to) return;
    // Asked of the list itself: its header control is not always there to count them.
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    for (int i = 0; SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)); ++i)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, i, MulDiv(column.cx, static_cast<int>(to), static_cast<int>(from)));
}

// The scaling the dialog's sizes were last made for, kept on the dialog itself.
static const wchar_t MADE_AT_DPI[] = L"Tolva.MadeAtDpi";

static void addCell(HWND list, int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, column ? LVM_SETITEMTEXTW : LVM_INSERTITEMW, row, reinterpret_cast<LPARAM>(&item));
}

// Without a warning to give, the buttons move up into its place and the dialog shrinks to match.
static void closeUpOverWarning(HWND dlg) {
    RECT warn, button;
    GetWindowRect(GetDlgItem(dlg, IDC_CMDS_WARN), &warn);
    GetWindowRect(GetDlgItem(dlg, IDC_CMDS_WITH), &button);
    int delta = button.top - warn.top;
    if (delta <= 0) return;
    for (int id : {IDC_CMDS_WITH, IDC_CMDS_WITHOUT, IDCANCEL}) {
        HWND control = GetDlgItem(dlg, id);
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(control, nullptr, r.left, r.top - delta, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT whole;
    GetWindowRect(dlg, &whole);
    SetWindowPos(dlg, nullptr, 0, 0, whole.right - whole.left, whole.bottom - whole.top - delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ImpCmdsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto* choice = reinterpret_cast<const CommandsChoice*>(lParam);
        HeapText caption(getString(0x2D0));
        SetWindowTextW(dlg, caption);
        static const Label LABELS[] = {{IDC_CMDS_TEXT, 0x2D1},    {IDC_CMDS_WARN, 0x2D2},    {IDC_CMDS_TRUST, 0x2D3},
                                       {IDC_CMDS_WITH, 0x2D4},    {IDC_CMDS_WITHOUT, 0x2D5}, {IDCANCEL, IDS_BTN_CANCEL}};
        relabel(dlg, LABELS);
        HWND list = GetDlgItem(dlg, IDC_CMDS_LIST);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        addColumn(list, 0, 0x2D6, 70);
        addColumn(list, 1, 0x2D7, 60);
        addColumn(list, 2, 0x2D8, 172);
        SetPropW(dlg, MADE_AT_DPI, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(windowDpi(dlg))));
        int row = 0;
        if (choice && choice->contents)
            for (const FileRecord& r : choice->contents->records) {
                if (r.cmd.empty()) continue;
                addCell(list, row, 0, r.name);
                addCell(list, row, 1, r.group);
                addCell(list, row, 2, r.cmd);
                ++row;
            }
        // From a trusted place the warning has nothing to say; from elsewhere the commands come only
        // once the user has said the file is trusted.
        bool untrusted = !choice || choice->untrusted;
        ShowWindow(GetDlgItem(dlg, IDC_CMDS_WARN), untrusted ? SW_SHOW : SW_HIDE);
        ShowWindow(GetDlgItem(dlg, IDC_CMDS_TRUST), untrusted ? SW_SHOW : SW_HIDE);
        EnableWindow(GetDlgItem(dlg, IDC_CMDS_WITH), !untrusted);
        if (!untrusted) closeUpOverWarning(dlg);
        SetFocus(GetDlgItem(dlg, IDC_CMDS_WITHOUT));
        return FALSE;
    }
    case WM_DPICHANGED: {
        auto from = static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropW(dlg, MADE_AT_DPI)));
        rescaleColumns(GetDlgItem(dlg, IDC_CMDS_LIST), from, HIWORD(wParam));
        SetPropW(dlg, MADE_AT_DPI, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(HIWORD(wParam))));
        // Left to the dialog manager, which moves and rescales the dialog and its controls.
        return FALSE;
    }
    case WM_DESTROY:
        RemovePropW(dlg, MADE_AT_DPI);
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CMDS_TRUST:
            EnableWindow(GetDlgItem(dlg, IDC_CMDS_WITH), IsDlgButtonChecked(dlg, IDC_CMDS_TRUST) == BST_CHECKED);
            return TRUE;
        case IDC_CMDS_WITH:
            // Pressed by a message while still disabled, it does nothing either.
            if (!IsWindowEnabled(GetDlgItem(dlg, IDC_CMDS_WITH))) return TRUE;
            [[fallthrough]];
        case IDC_CMDS_WITHOUT:
        case IDCANCEL:
            EndDialog(dlg, LOWORD(wParam));
            return TRUE;
        }
    }
    return FALSE;
}

// Shows the commands a file carries and takes the user's answer: false to import nothing.
static bool commandsAgreed(const wchar_t* path, FileContents& contents) {
    if (!carriesCommands(contents)) return true;
    CommandsChoice choice{&contents, cameFromElsewhere(path)};
    // A double-clicked file is imported before the main window registers the common controls.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    INT_PTR answer = DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_IMPCMDS), boxOwner(), ImpCmdsProc,
                                     reinterpret_cast<LPARAM>(&choice));
    if (answer == -1) reportError(IDS_NO_OPEN_FILE, GetLastError());
    if (answer == IDC_CMDS_WITHOUT)
        for (FileRecord& r : contents.records) r.cmd.clear();
    return answer == IDC_CMDS_WITH || answer == IDC_CMDS_WITHOUT;
}

static void importFile(const wchar_t* path) {
    if (!policyAllows(POLICY_ALLOW_OWN_REMINDERS)) {
        reportPlain(0x685);
        return;
    }
    if (!hasExtension(path)) {
        reportPlain(IDS_NOT_REMINDER_FILE);
        return;
    }
    File file(_wfopen(path, L"rb"));
    if (!file) {
        reportError(IDS_NO_OPEN_FILE, GetLastError());
        return;
    }
    FileContents contents = readRecords(file);
    if (!commandsAgreed(path, contents)) return;
    INT_PTR choice = DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_IMPTYPE), boxOwner(), ImpTypeProc, 0);
    if (choice == IDCANCEL) return;
    bool replace = choice == IDC_REPLACE;
    ImportResult result = importContents(contents, replace, saveReminder);
    if (result.deleteFailed) reportPlain(0x21F);
    if (hRemTab) reloadReminders();
    if (hTab) reloadXReminders();

    bool ok = result.ok;
    HeapText text(getString(ok ? 0x221 : 0x220)), caption(getString(ok ? 0xA00 : 0xA01));
    std::wstring message = std::wstring(text.get() ? text.get() : L"") + L"\n\n";
    if (replace) message += withCount(0x244, result.stored);
    else message += withCount(0x2D9, result.added) + L"\n" + withCount(0x2DA, result.updated) + L"\n" +
                    withCount(0x2DB, result.unchanged);
    if (result.refused) message += L"\n" + withCount(0x245, result.refused);
    if (result.restored) {
        HeapText back(getString(0x246));
        message += L"\n\n" + std::wstring(back.get() ? back.get() : L"");
    }
    msgBox(nullptr, message.c_str(), caption, MB_OK | (ok ? MB_ICONINFORMATION : MB_ICONERROR));
}

void importReminders(const wchar_t* path) {
    try {
        importFile(path);
    } catch (const std::bad_alloc&) {
        reportError(IDS_NO_OPEN_FILE, ERR_NOMEM);
    }
}
