// What the two reminder pages share: the tree of groups and reminders, the details panel, the
// records with unsaved edits, and the command dialog. Each page describes its controls in a
// PanelIds record and keeps one ReminderPage.
#pragma once

#include "manager.h"

#include <span>
#include <string>
#include <vector>

struct PanelIds {
    int tree, name, text, cmd, freq, active, date, time;
    std::span<const int> toggled; // enabled only while a reminder is current
    bool textEditable;            // the custom page stores the text box back into the record
    int textCount = 0;            // shows how much of the text's room is used; 0: none
};

// What the user changed in a record; only these fields are ever written back.
enum : unsigned {
    EDIT_TEXT = 1,
    EDIT_FREQUENCY = 2,
    EDIT_DUE = 4,
    EDIT_ACTIVE = 8,
    EDIT_COMMAND = 16,
    EDIT_ALL = 31, // a record the store does not hold yet
};

struct PendingEdit {
    Reminder* rem;
    unsigned fields;
};

struct ReminderPage {
    const PanelIds* ids = nullptr;
    HWND dlg = nullptr;
    ReminderList* list = nullptr; // the page's records; each tree item of a reminder points to one
    Reminder* current = nullptr;  // a record of `list`, or none
    // Records changed in memory since the last reload or save, with the fields the user changed.
    // A save writes those fields into the record as the store holds it then, so it never undoes
    // what the notifier or an import did to the record or to the others meanwhile.
    std::vector<PendingEdit> edited;
    bool filling = false; // the page itself is setting its controls: their notifications are no edits
    // A command of the page is running (perhaps inside a modal dialog that holds a record): a change
    // of the store is followed once it ends, not under it.
    int busy = 0;
    bool stale = false;
};

inline ReminderPage makePage(const PanelIds* ids) {
    ReminderPage page;
    page.ids = ids;
    return page;
}

HWND pageTree(const ReminderPage& page);
bool hasEdits(const ReminderPage& page);
void markEdited(ReminderPage& page, Reminder* rem, unsigned fields);
unsigned editedFields(const ReminderPage& page, const Reminder* rem);
void forgetEdits(ReminderPage& page, const Reminder* rem);

// "Postponed until <short date> <short time>" for a postponed reminder, else empty.
std::wstring postponedText(const Reminder* rem);

// The page's share of WM_INITDIALOG: its lists and pickers; the page then fills its tree.
void initPanel(ReminderPage& page, HWND dlg);
// Refills the frequency and active lists in the current language, keeping their selections.
void fillChoiceLists(ReminderPage& page);
void loadPanel(ReminderPage& page, const Reminder* rem);
// "57 / 200" beside the text box while a reminder is shown, nothing otherwise.
std::wstring textCountText(size_t used);
void showTextCount(ReminderPage& page);
void storePanel(ReminderPage& page);
// Today at midnight as the picker's earliest date, or the reminder's own date if that is earlier:
// a picker refuses a date below its floor and would keep showing the previous reminder's date.
// Date and time formats that the pickers can show whole.
void fitPickers(ReminderPage& page);
void setDateFloor(ReminderPage& page, const SYSTEMTIME* due);

// Tree and records.
HTREEITEM insertItem(HWND tree, HTREEITEM parent, const wchar_t* text, Reminder* rem);
Reminder* itemRecord(HWND tree, HTREEITEM item);
std::wstring itemText(HWND tree, HTREEITEM item);
// Empties the tree and frees every record; no reminder is current and no edit remains.
void clearPage(ReminderPage& page);
// Inserts the group's reminders under `groupItem` and takes the records into the page.
void adoptGroup(ReminderPage& page, HTREEITEM groupItem, ReminderList* records);
void adoptRecord(ReminderPage& page, Reminder* rem);
// Unlinks and frees exactly this record (never "the first one with its name").
void dropRecord(ReminderPage& page, Reminder* rem);
// Deletes a tree item without letting the tree's own re-selection store the panel anywhere, then
// leaves nothing selected and the details empty.
void deleteItemQuietly(ReminderPage& page, HTREEITEM item);

// Writes what the user changed in each edited record into the record as the store holds it now
// (the whole record where the store has none); a record that fails keeps its edits and the failure
// is reported. The page then shows what was stored.
bool saveEdited(ReminderPage& page);
// The record as the store holds it now with the page's changes to it, as a new record (or a copy
// of the page's whole record where the store has none); null without memory.
Reminder* mergedWithStore(const Reminder* rem, unsigned fields);

// How a page names its groups in the tree.
struct GroupNames {
    HTREEITEM (*itemFor)(const wchar_t* group);     // the store group's item, made when missing
    std::wstring (*storeName)(const std::wstring&); // an item's text as the store's group name
};
// Brings the page to what the store holds now: records changed elsewhere show their new values
// except where the user changed them here, records added elsewhere appear, records removed
// elsewhere go unless they carry edits. While a command runs, only notes that the page is stale.
void followStore(ReminderPage& page, BOOL custom, const GroupNames& names);
// Brackets a page command; the last to end follows a change that came meanwhile.
struct PageBusy {
    ReminderPage& page;
    BOOL custom;
    const GroupNames& names;
    PageBusy(ReminderPage& p, BOOL c, const GroupNames& n) : page(p), custom(c), names(n) { ++page.busy; }
    ~PageBusy() {
        if (--page.busy == 0 && page.stale) followStore(page, custom, names);
    }
    PageBusy(const PageBusy&) = delete;
    PageBusy& operator=(const PageBusy&) = delete;
};
// Appends the names of the page's reminders whose command was lost, in name order.
void addLostCommands(const ReminderPage& page, std::vector<std::wstring>& names);

// The page's share of WM_COMMAND and WM_NOTIFY: list and text changes, picker changes, tree
// selection. True when the message was the panel's.
bool panelCommand(ReminderPage& page, WPARAM wParam);
bool panelNotify(ReminderPage& page, const NMHDR* header);

// Edit Command for the current reminder; `launchText` says when the popup's accept button becomes
// the Launch text: always (custom page) or only for an empty command (built-in page).
enum class LaunchText { Always, WhenEmpty };
void editCommand(ReminderPage& page, LaunchText launchText);

// The command dialog's result (a new heap text on OK, none on Cancel); see EditCmdProc.
wchar_t* takeTextBuf();
void setTextBuf(const wchar_t* text);
std::wstring dialogItemText(HWND dlg, int id);
