// The hourly re-read of a managed reminder file of 1,000 reminders, measured in one run beside what
// it saves: the look at an unchanged file (its time and size against the stamp of the last read),
// a changed file whose records are all as before (read, parse and compare with the group), and the
// first import into an empty group (every reminder stored).
#include "bench_store.h"
#include "managedfile.h"
#include "policy.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int REMINDERS = 1000;

// With a path, writes it as the managed-file policy, its size counted in two-byte characters with
// the terminating zero; with null, deletes that value so the policy goes away. True only when the
// write or delete succeeded.
bool setPolicyFile(const std::wstring* path) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, TOLVA_POLICY_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        return false;
    LSTATUS rc = path ? RegSetValueExW(key, POLICY_MANAGED_FILE, 0, REG_SZ, reinterpret_cast<const BYTE*>(path->c_str()),
                                       static_cast<DWORD>((path->size() + 1) * 2))
                      : RegDeleteValueW(key, POLICY_MANAGED_FILE);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Deleting the stamp of the last read means the next refresh can't match the file's time and size
// against it, so it must read, parse and compare the file again. Does nothing when the state key
// is absent.
void forgetStamp() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, MANAGED_STATE_KEY, 0, KEY_SET_VALUE, &key)) return;
    RegDeleteValueW(key, MANAGED_STAMP);
    RegCloseKey(key);
}

// Counts the managed group by reading it through the store, freeing each reminder as it goes.
int groupSize() {
    int count = 0;
    ReminderList* list = getReminders(TRUE, MANAGED_GROUP_NAME);
    for (ReminderList* n = list; n; n = n->next, ++count) freeReminder(n->reminder);
    freeReminderList(list);
    return count;
}

} // namespace

int main() {
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (!length || length >= MAX_PATH) return 1;
    std::wstring path = std::wstring(temp) + L"managed_bench.tlm";

    populateCustomReminders(0, 0, SYSTEMTIME{});
    // A stamp left by an earlier run would make the first refresh report Unchanged instead of
    // importing.
    RegDeleteTreeW(HKEY_CURRENT_USER, MANAGED_STATE_KEY);
    createGroup(TRUE, DEFAULT_GROUP);
    std::wstring text;
    for (int i = 0; i < REMINDERS; ++i) {
        FileRecord r;
        r.name = L"Managed " + std::to_wstring(i);
        r.text = L"Check item " + std::to_wstring(i) + L" of the office's list";
        r.frequency = FREQ_WEEKLY;
        r.due = {2027, 1, 0, 1, 9, 0, 0, 0};
        r.group = L"Office";
        text += formatRecord(r);
    }
    {
        File out(_wfopen(path.c_str(), L"wb"));
        // Raw UTF-16 code units, two bytes each, so fwrite's count must equal text.size(). The
        // File closes at the brace, so the file is complete before the policy points to it.
        if (!out || fwrite(text.data(), 2, text.size(), out) != text.size()) {
            fprintf(stderr, "cannot write %ls\n", path.c_str());
            return 1;
        }
    }
    if (!setPolicyFile(&path)) {
        fprintf(stderr, "cannot set the policy\n");
        return 1;
    }

    double t0 = benchSeconds();
    ManagedResult first = refreshManagedReminders();
    double import = benchSeconds() - t0;
    // The group must hold all 1,000 reminders, or the timings below would not measure a full
    // import.
    if (first != ManagedResult::Imported || groupSize() != REMINDERS) {
        fprintf(stderr, "the first import did not store %d reminders\n", REMINDERS);
        return 1;
    }

    // A look is cheap, so 500 are averaged; a re-read costs more, so the best of 3 is kept.
    constexpr int LOOKS = 500, READS = 3;
    t0 = benchSeconds();
    for (int i = 0; i < LOOKS; ++i)
        if (refreshManagedReminders() != ManagedResult::Unchanged) {
            fprintf(stderr, "an unchanged file was read again\n");
            return 1;
        }
    double look = (benchSeconds() - t0) / LOOKS;

    double reread = 1e9;
    for (int i = 0; i < READS; ++i) {
        // The file is unchanged, so every record compares equal to the group and none is stored:
        // this times read, parse and compare alone.
        forgetStamp();
        t0 = benchSeconds();
        refreshManagedReminders();
        reread = std::min(reread, benchSeconds() - t0);
    }

    printf("managed reminder file of %d reminders (%zu bytes), the hourly re-read:\n", REMINDERS, text.size() * 2);
    printf("  unchanged file (time and size only): %10.3f ms, the average of %d\n", look * 1000, LOOKS);
    printf("  changed file, records as before:      %10.3f ms (read, parse, compare with the group), %.0fx the look\n",
           reread * 1000, reread / look);
    printf("  first import into an empty group:     %10.3f ms (every reminder stored), %.0fx the look\n", import * 1000,
           import / look);

    // Removes the group, the stamp and the policy value, so later runs and other programs see no
    // managed file.
    deleteGroup(TRUE, MANAGED_GROUP_NAME);
    RegDeleteTreeW(HKEY_CURRENT_USER, MANAGED_STATE_KEY);
    setPolicyFile(nullptr);
    DeleteFileW(path.c_str());
    return 0;
}
