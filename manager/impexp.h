// The work of export and import without their dialogs and boxes, for the pages, the tests and the
// benchmark. importReminders and exportReminders (manager.h) wrap these with the user's questions.
#pragma once

#include "manager.h"
#include "reminderfile.h"

struct ExportResult {
    bool ok = false;
    int count = 0;
    DWORD code = 0;   // why the file could not be written
    std::wstring path; // the file written, ".tlm" added when missing
};
// Writes every reminder of the store to the file, replacing it only once the new one is complete.
ExportResult exportLibrary(const wchar_t* path);

using SaveFn = int (*)(Reminder*);
struct ImportResult {
    bool ok = false;           // every line was a record and every record was stored
    int stored = 0;             // added, updated and already as in the file
    int added = 0, updated = 0, unchanged = 0; // an Append's records: new, changed, or left as they were
    int refused = 0;
    bool restored = false;     // a Replace could not finish and put the old library back
    bool deleteFailed = false; // a Replace could not delete everything it replaces
};
// Stores what a file held. Replace deletes the library only for a file that holds a record or is
// empty, and puts it back if a record can't be stored. `save` is the store's saveReminder.
ImportResult importContents(FileContents& contents, bool replace, SaveFn save);

// What a file would have the reminders run, shown before anything is stored: the file's records,
// and whether the file carries the mark of a download from the Internet or an untrusted place.
struct CommandsChoice {
    const FileContents* contents = nullptr;
    bool untrusted = false;
};
// Dialog IDD_IMPCMDS; ends with IDC_CMDS_WITH, IDC_CMDS_WITHOUT or IDCANCEL. A null choice shows every
// control (for the label checks).
INT_PTR CALLBACK ImpCmdsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
bool carriesCommands(const FileContents& contents);
// True when the file's Zone.Identifier stream says Internet or untrusted, or cannot be read.
bool cameFromElsewhere(const wchar_t* path);
