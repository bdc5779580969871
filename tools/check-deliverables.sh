#!/bin/bash
# Checks the built deliverables as a Windows loader would see them: the store library's export table
# is exactly the documented one (with the two calls that postpone by real time), and nothing
# depends on a mingw runtime DLL.
set -u
bin=$1 objdump=$2
status=0
expected="addReminder cloneReminder createGroup createReminder deleteAllReminders deleteGroup deleteReminder
findBuiltinGroupName findReminder freeReminder freeReminderList getGroups getReminders incrementReminder
isGroupNameValid isRemDue isReminderNameValid moveReminder openRemindersKey removeReminder renameReminder
restoreDefaultReminders saveReminder translateReminders
isRemDueAt postponeReminder"
exports=$("$objdump" -p "$bin/reminders.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    grep -E '^\s*\[ *[0-9]+\] ' | awk '{print $NF}' | sort)
want=$(echo $expected | tr ' ' '\n' | sort)
if [ "$exports" != "$want" ]; then
    echo "reminders.dll exports differ:"; diff <(echo "$want") <(echo "$exports"); status=1
fi
# The updater runs as administrator, and Windows resolves a program's imports before its first line
# runs, looking in the program's own folder first for any DLL that is not a known DLL. So the
# updater imports only known DLLs, which always come from System32; everything else it loads at
# run time from System32 by name.
known="advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll psapi.dll
rpcrt4.dll sechost.dll setupapi.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll"
for dll in $("$objdump" -p "$bin/TolvaUpdater.exe" | grep 'DLL Name' | awk '{print tolower($3)}'); do
    if ! echo " $known " | tr '\n' ' ' | grep -q " $dll "; then
        echo "TolvaUpdater.exe imports $dll, which is not a known DLL: a copy beside the updater would run elevated"
        status=1
    fi
done
for f in "$bin"/*.exe "$bin"/*.dll; do
    case $(basename "$f") in *_tests.exe|mutex_probe.exe) continue ;; esac
    bad=$("$objdump" -p "$f" | grep 'DLL Name' | grep -iE 'libgcc|libstdc|libwinpthread|mingw' || true)
    [ -n "$bad" ] && { echo "$(basename "$f") needs a mingw runtime DLL: $bad"; status=1; }
    echo "$(basename "$f"): $("$objdump" -p "$f" | grep 'DLL Name' | awk '{print $3}' | tr '\n' ' ')"
done
exit $status
