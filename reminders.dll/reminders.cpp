// The reminder record and its lists.
#include "reminders.h"

#include <cstdlib>
#include <cwchar>

// Ends the text in place at index limit, so a longer text keeps its first limit characters: a
// 30-character name cut at 25 keeps 25. Null and shorter texts are left as they are.
static void cut(wchar_t* text, size_t limit) {
    if (text && wcslen(text) > limit) text[limit] = L'\0';
}

// Returns a malloc'd copy of t, or null when memory runs out; createReminder checks every copy for
// null.
static SYSTEMTIME* copyTime(const SYSTEMTIME& t) {
    auto* copy = static_cast<SYSTEMTIME*>(malloc(sizeof(SYSTEMTIME)));
    if (copy) *copy = t;
    return copy;
}

Reminder* createReminder(wchar_t* name, BOOL custom, wchar_t* text, DWORD freq, const SYSTEMTIME* due,
                         BOOL active, const SYSTEMTIME* remindLater, const wchar_t* yesText, const wchar_t* cmd,
                         const wchar_t* group) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* rem = static_cast<Reminder*>(calloc(1, sizeof(Reminder)));
    if (!rem) {
        SetLastError(ERR_NOMEM);
        return nullptr;
    }
    // Callers with possibly over-long texts pass their own buffers and rely on seeing them cut.
    cut(name, MAX_NAME);
    cut(text, MAX_TEXT);

    // With no due time given, the reminder is due one hour from now on the local clock. For
    // example, 23:40 on 31 December becomes 00:40 on 1 January of the next year through
    // addOneHour.
    SYSTEMTIME when;
    if (due) {
        when = *due;
    } else {
        GetLocalTime(&when);
        addOneHour(when);
    }
    // Every text is duplicated, so the record owns its own strings. Absent texts become empty
    // strings, except group, which stays null.
    rem->name = wcsdupHeap(name);
    rem->reminderText = wcsdupHeap(text ? text : L"");
    rem->yesText = wcsdupHeap(yesText ? yesText : L"");
    rem->cmd = wcsdupHeap(cmd ? cmd : L"");
    rem->group = group ? wcsdupHeap(group) : nullptr;
    rem->nextDue = copyTime(when);
    rem->remindLater = remindLater ? copyTime(*remindLater) : nullptr;
    // Failures are checked once, after every allocation was tried. Because calloc left each field
    // null, freeReminder frees exactly the parts that succeeded.
    if (!rem->name || !rem->reminderText || !rem->yesText || !rem->cmd || (group && !rem->group) ||
        !rem->nextDue || (remindLater && !rem->remindLater)) {
        freeReminder(rem);
        SetLastError(ERR_NOMEM);
        return nullptr;
    }
    rem->frequency = static_cast<int>(freq);
    rem->isCustom = custom;
    rem->active = active;
    return rem;
}

Reminder* cloneReminder(const Reminder* rem) {
    if (!rem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The record's texts are within the limits already, so nothing is cut in it.
    Reminder* copy = createReminder(rem->name, rem->isCustom, rem->reminderText, static_cast<DWORD>(rem->frequency),
                                    rem->nextDue, rem->active, rem->remindLater, rem->yesText, rem->cmd, rem->group);
    // A copy saved without the mark would write its empty command over the stored one.
    if (copy) {
        // These two fields have no parameter in createReminder, so they are copied by hand after
        // it.
        copy->cmdLost = rem->cmdLost;
        copy->remindLaterUtc = rem->remindLaterUtc;
        // A built-in reminder is stored under its id: a copy without it could not be saved.
        if (rem->id && !(copy->id = wcsdupHeap(rem->id))) {
            freeReminder(copy);
            SetLastError(ERR_NOMEM);
            return nullptr;
        }
    }
    return copy;
}

// A null record is accepted. Each text and both times are freed with the record.
void freeReminder(Reminder* rem) {
    if (!rem) return;
    free(rem->id);
    free(rem->name);
    free(rem->reminderText);
    free(rem->nextDue);
    free(rem->remindLater);
    free(rem->yesText);
    free(rem->cmd);
    free(rem->group);
    free(rem);
}

// The node goes at the end, so each call walks the whole list. If the node cannot be allocated,
// the list comes back unchanged with ERR_NOMEM set and rem is not linked.
ReminderList* addReminder(ReminderList* list, Reminder* rem) {
    auto* node = static_cast<ReminderList*>(calloc(1, sizeof(ReminderList)));
    if (!node) {
        SetLastError(ERR_NOMEM);
        return list;
    }
    node->reminder = rem;
    if (!list) return node;
    ReminderList* tail = list;
    while (tail->next) tail = tail->next;
    tail->next = node;
    SetLastError(0);
    return list;
}

static bool sameName(const Reminder* rem, const wchar_t* name) {
    return rem && rem->name && name && _wcsicmp(rem->name, name) == 0;
}

ReminderList* removeReminder(ReminderList* list, const wchar_t* rem) {
    // link holds the pointer that leads to the current node, starting with the local head.
    // Unlinking the first node or an inner one is then the same assignment, and the returned list
    // is the new head.
    for (ReminderList **link = &list; *link; link = &(*link)->next) {
        if (sameName((*link)->reminder, rem)) {
            ReminderList* gone = *link;
            *link = gone->next;
            // Unlike freeReminderList, this frees the reminder record as well as its node.
            freeReminder(gone->reminder);
            free(gone);
            break;
        }
    }
    return list;
}

void freeReminderList(ReminderList* rlist) {
    while (rlist) {
        ReminderList* next = rlist->next;
        free(rlist);
        rlist = next;
    }
}

// The first match wins; sameName never matches a null record, a null name or a null argument.
Reminder* findReminder(ReminderList* reminders, const wchar_t* name) {
    for (ReminderList* node = reminders; node; node = node->next)
        if (sameName(node->reminder, name)) return node->reminder;
    return nullptr;
}
