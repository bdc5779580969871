// The tree, the details panel and the unsaved records, shared by the Reminders and Built-in pages.
#include "reminderpage.h"

#include "actionnames.h"
#include "datetext.h"
#include "dpi.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <set>

// Heap text handed from one step to the next. setTextBuf keeps a copy of its argument, and
// takeTextBuf passes ownership to its caller and leaves the slot empty. editCommand takes it once
// the command dialog closes with IDOK.
wchar_t* textBuf = nullptr;

wchar_t* takeTextBuf() {
    wchar_t* text = textBuf;
    textBuf = nullptr;
    return text;
}

void setTextBuf(const wchar_t* text) {
    // Any text still unclaimed is freed, so setting the buffer twice loses nothing to a leak.
    free(textBuf);
    textBuf = text ? wcsdupHeap(text) : nullptr;
}

std::wstring dialogItemText(HWND dlg, int id) {
    HWND item = GetDlgItem(dlg, id);
    int length = GetWindowTextLengthW(item);
    // One extra character leaves room for the NUL. The resize then keeps only the characters
    // GetWindowTextW actually copied, which is an empty string for a missing item.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(item, text.data(), length + 1)));
    return text;
}

HWND pageTree(const ReminderPage& page) { return GetDlgItem(page.dlg, page.ids->tree); }

bool hasEdits(const ReminderPage& page) { return !page.edited.empty(); }

// page.edited keeps at most one entry per record, and later edits OR their fields into it. A null
// record, meaning no reminder is shown, is ignored.
void markEdited(ReminderPage& page, Reminder* rem, unsigned fields) {
    if (!rem) return;
    for (PendingEdit& edit : page.edited) {
        if (edit.rem == rem) {
            edit.fields |= fields;
            return;
        }
    }
    page.edited.push_back({rem, fields});
}

unsigned editedFields(const ReminderPage& page, const Reminder* rem) {
    for (const PendingEdit& edit : page.edited)
        if (edit.rem == rem) return edit.fields;
    return 0;
}

void forgetEdits(ReminderPage& page, const Reminder* rem) {
    std::erase_if(page.edited, [rem](const PendingEdit& edit) { return edit.rem == rem; });
}

static void forget(ReminderPage& page, Reminder* rem) {
    forgetEdits(page, rem);
    // Clearing current stops the panel from storing into a record that is about to be freed.
    if (page.current == rem) page.current = nullptr;
}

// ---- Panel --------------------------------------------------------------------------------------

static void fillList(HWND list, std::span<const int> texts) {
    // The index chosen before the refill is put back, so refilling with new texts keeps the user's
    // choice. If nothing was chosen, the first entry is chosen.
    LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int id : texts) {
        HeapText text(getString(id));
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.get() ? text.get() : L""));
    }
    SendMessageW(list, CB_SETCURSEL, selected == CB_ERR ? 0 : selected, 0);
}

void fillChoiceLists(ReminderPage& page) {
    // Nine entries, where the list index is the frequency value itself. loadPanel and storePanel
    // pass the index straight through.
    static const int FREQUENCIES[] = {0x233, 0x234, 0x235, 0x236, 0x237, 0x238, 0x239, 0x23A, 0x23B};
    // Index 0 is No and 1 is Yes. This matches loadPanel's "active ? 1 : 0" and storePanel's
    // "active == 1".
    static const int ACTIVE[] = {IDS_BTN_NO, IDS_BTN_YES};
    // The filling flag makes panelCommand and panelNotify take any notification from the refill
    // for the page's own doing, not for an edit.
    page.filling = true;
    fillList(GetDlgItem(page.dlg, page.ids->freq), FREQUENCIES);
    fillList(GetDlgItem(page.dlg, page.ids->active), ACTIVE);
    page.filling = false;
}

static SYSTEMTIME today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
    return t;
}

static bool dateBefore(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    if (a.wYear != b.wYear) return a.wYear < b.wYear;
    if (a.wMonth != b.wMonth) return a.wMonth < b.wMonth;
    return a.wDay < b.wDay;
}

void setDateFloor(ReminderPage& page, const SYSTEMTIME* due) {
    SYSTEMTIME range[2] = {today(), {}};
    // A due date before today lowers the floor to the start of that day, so an overdue record's
    // date stays inside the picker's range.
    if (due && dateBefore(*due, range[0])) {
        range[0] = *due;
        range[0].wHour = range[0].wMinute = range[0].wSecond = range[0].wMilliseconds = 0;
    }
    // Only the minimum is set, so range[1] is not used.
    SendDlgItemMessageW(page.dlg, page.ids->date, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(range));
}

// The locale's long date, or a shorter form of it when the picker is too narrow to show it whole.
static std::wstring dateFormatThatFits(HWND picker) {
    wchar_t longFormat[80] = L"", shortFormat[80] = L"";
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SLONGDATE, longFormat, 80);
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, shortFormat, 80);
    std::wstring withoutDay = longFormat;
    // Drop the day-of-week name with the separator that follows it.
    if (size_t at = withoutDay.find(L"dddd"); at != std::wstring::npos) {
        // Any extra 'd's and the following commas and blanks go too. For example, "dddd, MMMM d,
        // yyyy" becomes "MMMM d, yyyy".
        size_t end = at + 4;
        while (end < withoutDay.size() && withoutDay[end] == L'd') ++end;
        while (end < withoutDay.size() && (withoutDay[end] == L',' || withoutDay[end] == L' ')) ++end;
        withoutDay.erase(at, end - at);
    }
    RECT client{};
    GetClientRect(picker, &client);
    UINT dpi = windowDpi(picker);
    // The usable width is the client width less a scroll-bar width and 8 pixels, all scaled for
    // the window's DPI.
    int room = client.right - systemMetric(SM_CXVSCROLL, dpi) - scaledPx(8, dpi);
    HDC dc = GetDC(picker);
    // The picker's own font is selected so the measured widths match what the picker draws. The
    // old font is put back before the DC is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(picker, WM_GETFONT, 0, 0)));
    // The widest day and month names of the year decide.
    SYSTEMTIME widest{};
    widest.wYear = 2000;
    widest.wMonth = 9;
    widest.wDay = 27;
    widest.wDayOfWeek = 3;
    std::wstring chosen = shortFormat;
    // The full long format is tried first, then the one without the weekday. If neither fits, the
    // short date chosen above stays.
    for (const std::wstring& format : {std::wstring(longFormat), withoutDay}) {
        if (format.empty()) continue;
        bool fits = true;
        // A format fits only if the date in every one of the twelve months fits, so a single long
        // month name rules it out.
        for (WORD month = 1; month <= 12 && fits; ++month) {
            widest.wMonth = month;
            wchar_t text[128] = L"";
            GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &widest, format.c_str(), text, 128, nullptr);
            SIZE size{};
            GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
            fits = size.cx <= room;
        }
        if (fits) {
            chosen = format;
            break;
        }
    }
    SelectObject(dc, old);
    ReleaseDC(picker, dc);
    return chosen;
}

void fitPickers(ReminderPage& page) {
    HWND date = GetDlgItem(page.dlg, page.ids->date);
    std::wstring format = dateFormatThatFits(date);
    SendMessageW(date, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format.c_str()));
    // Seconds are always 0 in a due time, so the picker does not show them.
    wchar_t time[80] = L"";
    // If the locale can't be read, the time picker keeps the format it had.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTTIME, time, 80))
        SendDlgItemMessageW(page.dlg, page.ids->time, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(time));
}

void initPanel(ReminderPage& page, HWND dlg) {
    // dlg must be set first, since every step after it reaches controls through page.dlg.
    page.dlg = dlg;
    fillChoiceLists(page);
    setDateFloor(page, nullptr);
    fitPickers(page);
}

static void enablePanel(ReminderPage& page, bool enable) {
    for (int id : page.ids->toggled) EnableWindow(GetDlgItem(page.dlg, id), enable);
}

// "Postponed until ..." in the user's own short date and time, or nothing without a postponement:
// the page shows the due date, and a pending "remind me later" decides when the reminder comes.
std::wstring postponedText(const Reminder* rem) {
    if (!rem || !rem->remindLater) return {};
    HeapText format(getString(0x2DC));
    // If the string is missing, the text is the bare date and time. Only the first "%s" is
    // replaced.
    std::wstring text = format.get() ? std::wstring(format) : std::wstring(L"%s");
    if (size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, shortDateTime(*rem->remindLater));
    return text;
}

// Setting a text that is already there would still move the caret of someone typing in it.
static void showText(HWND dlg, int id, const wchar_t* text) {
    if (dialogItemText(dlg, id) != text) SetDlgItemTextW(dlg, id, text);
}

void loadPanel(ReminderPage& page, const Reminder* rem) {
    // filling stays set while the controls are set by code, so the notifications they raise are
    // not marked as edits.
    page.filling = true;
    HWND dlg = page.dlg;
    const PanelIds& ids = *page.ids;
    if (rem) {
        showText(dlg, ids.name, rem->name);
        showText(dlg, ids.text, rem->reminderText);
        showText(dlg, ids.cmd, commandShown(rem->cmd).c_str());
        // A frequency outside 0 to FREQ_ONCE is shown as index 0 and not left unselected.
        int frequency = rem->frequency >= 0 && rem->frequency <= FREQ_ONCE ? rem->frequency : 0;
        SendDlgItemMessageW(dlg, ids.freq, CB_SETCURSEL, frequency, 0);
        SendDlgItemMessageW(dlg, ids.active, CB_SETCURSEL, rem->active ? 1 : 0, 0);
        setDateFloor(page, rem->nextDue);
        // The same time goes to both pickers, and each shows its own part of it.
        SendDlgItemMessageW(dlg, ids.date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(rem->nextDue));
        SendDlgItemMessageW(dlg, ids.time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(rem->nextDue));
    } else {
        SetDlgItemTextW(dlg, ids.name, L"");
        SetDlgItemTextW(dlg, ids.text, L"");
        SetDlgItemTextW(dlg, ids.cmd, L"");
        // With no record, both lists go back to their first entry, the pickers keep what they
        // showed, and the panel is disabled below.
        SendDlgItemMessageW(dlg, ids.freq, CB_SETCURSEL, 0, 0);
        SendDlgItemMessageW(dlg, ids.active, CB_SETCURSEL, 0, 0);
    }
    SetDlgItemTextW(dlg, IDC_POSTPONED, postponedText(rem).c_str());
    enablePanel(page, rem != nullptr);
    // This runs after enablePanel because the count is shown only while the text box is enabled.
    showTextCount(page);
    page.filling = false;
}

std::wstring textCountText(size_t used) {
    HeapText format(getString(IDS_TEXT_COUNT));
    // For example, 120 characters used gives "120 / " followed by MAX_TEXT.
    return fillNumbers(format.get() ? format.get() : L"%d / %d", {static_cast<long long>(used), MAX_TEXT});
}

// The box stops taking characters at the limit; without the count that looks like a broken keyboard.
void showTextCount(ReminderPage& page) {
    // A textCount id of 0 means this page has no counter.
    if (!page.ids->textCount) return;
    HWND box = GetDlgItem(page.dlg, page.ids->text);
    std::wstring shown = IsWindowEnabled(box) ? textCountText(static_cast<size_t>(GetWindowTextLengthW(box))) : L"";
    showText(page.dlg, page.ids->textCount, shown.c_str());
}

void storePanel(ReminderPage& page) {
    Reminder* rem = page.current;
    if (!rem) return;
    // Only what the user changed: the other fields hold what the store holds.
    unsigned fields = editedFields(page, rem);
    if (!fields) return;
    HWND dlg = page.dlg;
    const PanelIds& ids = *page.ids;
    // On a page whose text can't be edited, the text is never read back, even if the field is
    // flagged.
    if (ids.textEditable && (fields & EDIT_TEXT)) {
        std::wstring text = dialogItemText(dlg, ids.text);
        // The text is cut to MAX_TEXT. If the copy can't be made, the old text stays and the edit
        // entry stays as it is.
        if (text.size() > MAX_TEXT) text.resize(MAX_TEXT);
        if (wchar_t* copy = wcsdupHeap(text.c_str())) {
            free(rem->reminderText);
            rem->reminderText = copy;
        }
    }
    // The command is not read here: editCommand already put it into the record.
    LRESULT active = SendDlgItemMessageW(dlg, ids.active, CB_GETCURSEL, 0, 0);
    LRESULT frequency = SendDlgItemMessageW(dlg, ids.freq, CB_GETCURSEL, 0, 0);
    if (active != CB_ERR && (fields & EDIT_ACTIVE)) rem->active = active == 1;
    if (frequency != CB_ERR && (fields & EDIT_FREQUENCY)) rem->frequency = static_cast<int>(frequency);
    SYSTEMTIME date{}, time{};
    // The date comes from the date picker and the hour and minute from the time picker. Both must
    // hold a valid value, or nextDue is left as it was.
    if ((fields & EDIT_DUE) &&
        SendDlgItemMessageW(dlg, ids.date, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date)) == GDT_VALID &&
        SendDlgItemMessageW(dlg, ids.time, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) == GDT_VALID) {
        rem->nextDue->wYear = date.wYear;
        rem->nextDue->wMonth = date.wMonth;
        rem->nextDue->wDay = date.wDay;
        rem->nextDue->wHour = time.wHour;
        rem->nextDue->wMinute = time.wMinute;
        rem->nextDue->wSecond = 0;
        rem->nextDue->wMilliseconds = 0;
    }
}

// ---- Tree and records ---------------------------------------------------------------------------

HTREEITEM insertItem(HWND tree, HTREEITEM parent, const wchar_t* text, Reminder* rem) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent : TVI_ROOT;
    // TVI_SORT keeps siblings in alphabetical order, so the order records are inserted in does not
    // matter.
    insert.hInsertAfter = TVI_SORT;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<wchar_t*>(text);
    // The tree only points at the record. The node in page.list owns it.
    insert.item.lParam = reinterpret_cast<LPARAM>(rem);
    return TreeView_InsertItem(tree, &insert);
}

Reminder* itemRecord(HWND tree, HTREEITEM item) {
    if (!item) return nullptr;
    TVITEMW tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    if (!TreeView_GetItem(tree, &tv)) return nullptr;
    return reinterpret_cast<Reminder*>(tv.lParam);
}

std::wstring itemText(HWND tree, HTREEITEM item) {
    // A text longer than MAX_NAME characters comes back cut to that length.
    wchar_t text[MAX_NAME + 1] = L"";
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_NAME + 1;
    if (!TreeView_GetItem(tree, &tv)) return {};
    return text;
}

void clearPage(ReminderPage& page) {
    page.current = nullptr;
    // filling suppresses the selection changes the deletion may raise. These would otherwise store
    // into and load records that are freed just below.
    page.filling = true;
    TreeView_DeleteAllItems(pageTree(page));
    page.filling = false;
    // The tree items are deleted before the records they point at are freed.
    for (ReminderList* node = page.list; node; node = node->next) freeReminder(node->reminder);
    freeReminderList(page.list);
    page.list = nullptr;
    page.edited.clear();
}

void adoptRecord(ReminderPage& page, Reminder* rem) {
    auto* node = static_cast<ReminderList*>(calloc(1, sizeof(ReminderList)));
    // The throw is caught by followStore, which marks the page stale.
    if (!node) throw std::bad_alloc();
    node->reminder = rem;
    node->next = page.list;
    page.list = node;
}

// Takes ownership of the whole chain: each record gets an item under groupItem, and the chain is
// spliced in front of page.list. An empty chain leaves page.list untouched.
void adoptGroup(ReminderPage& page, HTREEITEM groupItem, ReminderList* records) {
    HWND tree = pageTree(page);
    ReminderList* last = nullptr;
    for (ReminderList* node = records; node; node = node->next) {
        insertItem(tree, groupItem, node->reminder->name, node->reminder);
        last = node;
    }
    if (last) {
        last->next = page.list;
        page.list = records;
    }
}

// The caller removes the tree item first, since its lParam points at rem.
void dropRecord(ReminderPage& page, Reminder* rem) {
    forget(page, rem);
    // The pointer-to-pointer walk lets the head node be unlinked the same way as any other.
    for (ReminderList** link = &page.list; *link; link = &(*link)->next) {
        if ((*link)->reminder == rem) {
            ReminderList* gone = *link;
            *link = gone->next;
            free(gone);
            break;
        }
    }
    freeReminder(rem);
}

void deleteItemQuietly(ReminderPage& page, HTREEITEM item) {
    HWND tree = pageTree(page);
    // filling keeps the deletion's selection change from storing the panel into the record. The
    // panel is then cleared by hand.
    page.filling = true;
    TreeView_DeleteItem(tree, item);
    TreeView_SelectItem(tree, nullptr);
    page.filling = false;
    page.current = nullptr;
    loadPanel(page, nullptr);
}

// Swapping leaves both sides owning a valid pointer, so the side that is freed later releases the
// other's old value.
template <typename T> static void take(T*& to, T*& from) { std::swap(to, from); }

// Moves the chosen fields of `from` into `to`; `from` keeps what `to` had (freed with it).
static void takeFields(Reminder* to, Reminder* from, unsigned fields) {
    if (fields & EDIT_TEXT) take(to->reminderText, from->reminderText);
    if (fields & EDIT_FREQUENCY) to->frequency = from->frequency;
    if (fields & EDIT_DUE) take(to->nextDue, from->nextDue);
    if (fields & EDIT_ACTIVE) to->active = from->active;
    // The command, its yes text and the lost flag travel as one field.
    if (fields & EDIT_COMMAND) {
        take(to->cmd, from->cmd);
        take(to->yesText, from->yesText);
        to->cmdLost = from->cmdLost;
    }
}

// Returns a record the caller owns, or null if the page's record can't be copied. For example, if
// the user changed only the frequency and the text was changed elsewhere, the result has the
// stored text and the user's frequency.
Reminder* mergedWithStore(const Reminder* rem, unsigned fields) {
    Reminder* mine = cloneReminder(rem);
    if (!mine) return nullptr;
    Reminder* stored = storedNow(rem);
    if (!stored) return mine; // gone meanwhile, or never stored: the user's whole record
    takeFields(stored, mine, fields);
    // A date the user set is the date meant: a postponement from before it would still come first.
    if (fields & EDIT_DUE) {
        free(stored->remindLater);
        stored->remindLater = nullptr;
        stored->remindLaterUtc = 0;
    }
    freeReminder(mine);
    return stored;
}

bool saveEdited(ReminderPage& page) {
    // The panel is stored first, so text still in the boxes is saved with the rest.
    storePanel(page);
    std::vector<PendingEdit> failed;
    DWORD code = 0;
    for (const PendingEdit& edit : page.edited) {
        Reminder* merged = mergedWithStore(edit.rem, edit.fields);
        // The user saves what the panel shows: a command that was lost here is replaced by the
        // one entered, or by none, and stored readable again.
        if (merged) merged->cmdLost = FALSE;
        if (!merged || !saveReminder(merged)) {
            // Only the last failure's code is reported. A copy that could not be made reports
            // ERR_NOMEM.
            code = merged ? GetLastError() : DWORD(ERR_NOMEM);
            freeReminder(merged);
            failed.push_back(edit);
            continue;
        }
        // The page's record becomes what was stored; tree items keep pointing at it.
        std::swap(*edit.rem, *merged);
        freeReminder(merged);
    }
    // Failed entries keep their fields, so another Save tries them again.
    page.edited = std::move(failed);
    if (page.current) loadPanel(page, page.current);
    if (page.edited.empty()) return true;
    reportError(IDS_NOT_SAVED, code);
    return false;
}

// ---- Following the store -------------------------------------------------------------------------

static std::wstring folded(const wchar_t* text) {
    std::wstring out = text ? text : L"";
    for (wchar_t& c : out) c = static_cast<wchar_t>(towlower(c));
    return out;
}

static std::wstring recordKey(const Reminder* rem, const wchar_t* group) {
    // The newline keeps the group and name parts apart, and case is folded on both. For example,
    // group "Work" and name "Tax" give "work\ntax". A built-in record is keyed by its id.
    return folded(group ? group : DEFAULT_GROUP) + L'\n' + folded(rem->isCustom ? rem->name : rem->id);
}

// The store's version of a record the page shows, except for the fields the user changed here.
static void takeStored(Reminder* shown, Reminder* stored, unsigned edited) {
    takeFields(shown, stored, (EDIT_ALL & ~edited));
    // Not edited on a page: the notifier's postponement is the store's.
    take(shown->remindLater, stored->remindLater);
    shown->remindLaterUtc = stored->remindLaterUtc;
}

static void followStoreBody(ReminderPage& page, BOOL custom, const GroupNames& names) {
    storePanel(page); // what is typed in the panel is an edit like any other
    // Clearing the error first means a null list with code 0 is read as an empty store and not as
    // a failure.
    SetLastError(0);
    StringList* groups = getGroups(custom);
    DWORD code = GetLastError();
    if (!groups && code && code != ERROR_FILE_NOT_FOUND) return; // unreadable now: the next change retries
    struct Stored {
        Reminder* rem;
        std::wstring group;
        bool matched = false;
    };
    std::vector<Stored> stored;
    std::set<std::wstring> storeGroups;
    bool complete = true;
    for (StringList* g = groups; g; g = g->next) {
        storeGroups.insert(folded(g->string));
        SetLastError(0);
        ReminderList* list = getReminders(custom, g->string);
        code = GetLastError();
        // After a failed read of a group, its records look absent. complete then blocks every
        // removal below, and groups are not tidied at the end.
        if (!list && code && code != ERROR_FILE_NOT_FOUND) complete = false;
        for (ReminderList* node = list; node; node = node->next) stored.push_back({node->reminder, g->string});
        freeReminderList(list);
    }
    freeStringList(groups);
    std::map<std::wstring, size_t> byKey;
    // Each stored record is keyed the way page records are, so a page record finds its stored copy
    // by group and name.
    for (size_t i = 0; i < stored.size(); ++i) byKey[recordKey(stored[i].rem, stored[i].group.c_str())] = i;

    HWND tree = pageTree(page);
    for (HTREEITEM group = TreeView_GetRoot(tree); group;) {
        // The next sibling is taken before anything under this group can be deleted.
        HTREEITEM nextGroup = TreeView_GetNextSibling(tree, group);
        for (HTREEITEM item = TreeView_GetChild(tree, group); item;) {
            HTREEITEM next = TreeView_GetNextSibling(tree, item);
            Reminder* rem = itemRecord(tree, item);
            auto at = rem ? byKey.find(recordKey(rem, rem->group)) : byKey.end();
            if (at != byKey.end()) {
                stored[at->second].matched = true;
                // The user's edited fields survive. What the shown record gave up is now in the
                // stored copy, which is freed in the next loop.
                takeStored(rem, stored[at->second].rem, editedFields(page, rem));
            } else if (rem && complete && !editedFields(page, rem)) {
                // Removed elsewhere and not touched here; an edited one stays for its Save.
                if (page.current == rem) deleteItemQuietly(page, item);
                else TreeView_DeleteItem(tree, item);
                dropRecord(page, rem);
            }
            item = next;
        }
        group = nextGroup;
    }
    for (Stored& s : stored) {
        if (s.matched) {
            // A matched stored copy was only a source and is freed. An unmatched one becomes the
            // page's, with its own tree item and list node.
            freeReminder(s.rem);
            continue;
        }
        insertItem(tree, names.itemFor(s.group.c_str()), s.rem->name, s.rem);
        adoptRecord(page, s.rem);
    }
    if (complete) {
        // Calling itemFor for every store group gives even empty groups an item.
        for (const std::wstring& group : storeGroups) names.itemFor(group.c_str()); // empty ones too
        for (HTREEITEM group = TreeView_GetRoot(tree); group;) {
            HTREEITEM next = TreeView_GetNextSibling(tree, group);
            // A group item is removed only if it has no children and its store name is missing
            // from the store.
            if (!TreeView_GetChild(tree, group) && !storeGroups.count(folded(names.storeName(itemText(tree, group)).c_str()))) {
                if (TreeView_GetSelection(tree) == group) deleteItemQuietly(page, group);
                else TreeView_DeleteItem(tree, group);
            }
            group = next;
        }
    }
    if (page.current) loadPanel(page, page.current);
}

void followStore(ReminderPage& page, BOOL custom, const GroupNames& names) {
    if (!page.dlg) return;
    // While the page is busy, nothing changes: stale records that a refresh is owed.
    if (page.busy) {
        page.stale = true;
        return;
    }
    page.stale = false;
    try {
        followStoreBody(page, custom, names);
    } catch (const std::bad_alloc&) {
        // A failed allocation partway leaves the page as far as it got, and stale asks for another
        // pass.
        page.stale = true; // the next change tries again
    }
}

void addLostCommands(const ReminderPage& page, std::vector<std::wstring>& names) {
    std::vector<std::wstring> found;
    for (ReminderList* node = page.list; node; node = node->next)
        if (node->reminder->cmdLost) found.push_back(node->reminder->name);
    // Case is ignored when sorting. The names are appended after whatever names already holds and
    // are not merged with it.
    std::sort(found.begin(), found.end(),
              [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    names.insert(names.end(), found.begin(), found.end());
}

// ---- Notifications ------------------------------------------------------------------------------

bool panelCommand(ReminderPage& page, WPARAM wParam) {
    int id = LOWORD(wParam), code = HIWORD(wParam);
    const PanelIds& ids = *page.ids;
    unsigned field = 0;
    if (code == CBN_SELCHANGE && id == ids.freq) field = EDIT_FREQUENCY;
    else if (code == CBN_SELCHANGE && id == ids.active) field = EDIT_ACTIVE;
    else if (code == EN_CHANGE && id == ids.text && ids.textEditable) field = EDIT_TEXT;
    if (!field) return false;
    // The counter is updated even while filling, so it always matches the box.
    if (field == EDIT_TEXT) showTextCount(page);
    // With no current record, markEdited ignores the mark.
    if (!page.filling) markEdited(page, page.current, field);
    return true;
}

static void zeroSeconds(ReminderPage& page) {
    HWND picker = GetDlgItem(page.dlg, page.ids->time);
    SYSTEMTIME t{};
    if (SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)) != GDT_VALID) return;
    if (t.wSecond == 0 && t.wMilliseconds == 0) return;
    // The picker is set back inside filling, so the change it raises is not taken for another
    // edit.
    t.wSecond = t.wMilliseconds = 0;
    page.filling = true;
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    page.filling = false;
}

bool panelNotify(ReminderPage& page, const NMHDR* header) {
    const PanelIds& ids = *page.ids;
    int from = static_cast<int>(header->idFrom);
    if (header->code == DTN_DATETIMECHANGE && (from == ids.date || from == ids.time)) {
        if (page.filling) return true;
        // Only a change from the time picker clears seconds. Either picker marks the due time as
        // edited.
        if (from == ids.time) zeroSeconds(page);
        markEdited(page, page.current, EDIT_DUE);
        return true;
    }
    if (header->code == TVN_ITEMEXPANDEDW && from == ids.tree) {
        // A reminder hidden in a collapsed group can't stay the one the details show: the group
        // becomes the selection, as a click on it would make it.
        auto* change = reinterpret_cast<const NMTREEVIEWW*>(header);
        HWND tree = pageTree(page);
        HTREEITEM group = change->itemNew.hItem, selected = TreeView_GetSelection(tree);
        // Only a collapse matters. An expand, or a tree with nothing selected, is left alone.
        if ((change->action & (TVE_COLLAPSE | TVE_EXPAND)) != TVE_COLLAPSE || !selected) return true;
        // Only a direct child of the collapsed group moves the selection to it. The selection
        // change that follows stores the panel and loads the group's record.
        if (selected != group && TreeView_GetParent(tree, selected) == group) {
            TreeView_SelectItem(tree, group);
        } else if (selected == group && page.current) {
            // The tree moved its selection up without a word about it.
            storePanel(page);
            loadPanel(page, nullptr);
            page.current = nullptr;
        }
        return true;
    }
    if (header->code == TVN_SELCHANGEDW && from == ids.tree) {
        if (page.filling) return true;
        auto* change = reinterpret_cast<const NMTREEVIEWW*>(header);
        // The old record is stored while page.current still names it. Only then are the panel and
        // current moved to the new item.
        storePanel(page);
        Reminder* rem = itemRecord(pageTree(page), change->itemNew.hItem);
        loadPanel(page, rem);
        page.current = rem;
        return true;
    }
    return false;
}

// ---- Command ------------------------------------------------------------------------------------

void editCommand(ReminderPage& page, LaunchText launchText) {
    Reminder* rem = page.current;
    if (!rem) return;
    std::wstring shown = commandShown(rem->cmd);
    if (DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_EDITCMD), page.dlg, EditCmdProc,
                        reinterpret_cast<LPARAM>(shown.c_str())) != IDOK)
        return;
    // HeapText takes ownership of the entered text. Without it the dialog gave nothing, and the
    // record is left alone.
    HeapText entered(takeTextBuf());
    if (!entered.get()) return;
    wchar_t* cmd = wcsdupHeap(commandStored(entered.get()).c_str());
    if (!cmd) return;
    free(rem->cmd);
    rem->cmd = cmd;
    // An empty command also resets the yes text. The new text comes from getString on the heap and
    // replaces the old one.
    if (launchText == LaunchText::Always || !*cmd) {
        if (wchar_t* yes = getString(IDS_LAUNCH)) {
            free(rem->yesText);
            rem->yesText = yes;
        }
    }
    // filling keeps the command box change from being read as an edit. The edit is marked just
    // below with the right field.
    page.filling = true;
    SetDlgItemTextW(page.dlg, page.ids->cmd, commandShown(cmd).c_str());
    page.filling = false;
    markEdited(page, rem, EDIT_COMMAND);
}
