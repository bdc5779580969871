// The automatic-update preference dialog, the update prompt and both update checks, with the
// stand-in update.dll of the tests' folder answering checkUpdates.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tolva.h"
#include "fixture.h"
#include "modal.h"
#include "ntf_support.h"

namespace {

// Loads a string resource through getString into a HeapText. When that holds no text the result is
// an empty string, so a missing resource fails the caption and text comparisons instead of
// crashing.
std::wstring text(int id) {
    HeapText t(getString(id));
    return t.get() ? std::wstring(t) : std::wstring();
}

// Every run of the probe, copied in as the updater, leaves a line of the form "name|arguments"
// here; checks.log is handed to update.dll through TOLVA_FAKE_LOG in arrange.
std::wstring probeLog() { return testFolder() + L"\\probe.log"; }
std::wstring checkLog() { return testFolder() + L"\\checks.log"; }

// Polls the file up to 100 times, 50 ms apart. When content is expected it returns at the first
// non-empty read, or empty after about 5 s. When nothing is expected it stops at the seventh read,
// after six sleeps (about 300 ms), so a late writer still has time to show up.
std::wstring waitFor(const std::wstring& path, bool expectSome) {
    std::wstring lines;
    for (int i = 0; i < 100; ++i) {
        lines = readUtf8(path);
        if (expectSome && !lines.empty()) break;
        if (!expectSome && i >= 6) break;
        Sleep(50);
    }
    return lines;
}

// Settings as the case wants them, an installation folder holding the probe as the updater.
void arrange(int autoUpdate, int checkResult, bool updaterPresent) {
    // prepareStore runs before the AutoUpdate value is touched below, so the value is set or
    // deleted on a fresh store.
    prepareStore();
    // -1 deletes the value, so the check sees no preference at all. If the key cannot be opened,
    // nothing is deleted.
    if (autoUpdate == -1) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, TOLVA_KEY, 0, KEY_SET_VALUE, &key) == 0) {
            RegDeleteValueW(key, L"AutoUpdate");
            RegCloseKey(key);
        }
    } else {
        setUserDword(L"AutoUpdate", static_cast<DWORD>(autoUpdate));
    }
    // A fresh folder per case, so an updater copied in by an earlier case cannot leak into one
    // that wants it missing.
    std::wstring dir = makeTempFolder(L"install");
    CreateDirectoryW((dir + L"\\lang").c_str(), nullptr);
    // The English language file comes from the binaries folder, so the installation folder has its
    // lang\English.lng.
    CopyFileW((binFolder() + L"\\lang\\English.lng").c_str(), (dir + L"\\lang\\English.lng").c_str(), FALSE);
    // Named TolvaUpdater.exe, the probe records every launch of the updater in probe.log. Without
    // it, the updater is missing.
    if (updaterPresent)
        CopyFileW((testFolder() + L"\\probe.exe").c_str(), (dir + L"\\TolvaUpdater.exe").c_str(), FALSE);
    installAt(dir);
    // TOLVA_FAKE_CHECK is what update.dll answers. The tables name 0 as nothing new and -1 as a
    // failed check.
    SetEnvironmentVariableW(L"TOLVA_FAKE_CHECK", std::to_wstring(checkResult).c_str());
    SetEnvironmentVariableW(L"TOLVA_FAKE_LOG", checkLog().c_str());
    // Both logs start empty, since waitFor results are compared exactly and one case's lines would
    // otherwise add to the next.
    DeleteFileW(probeLog().c_str());
    DeleteFileW(checkLog().c_str());
}

} // namespace

TEST(AutoUpdateDialog, ReturnsTheChosenPreference) {
    prepareStore();
    struct Case {
        const char* what;
        int press;
        int select; // -1: leave the default
        INT_PTR expected;
    } const CASES[] = {
        {"default", IDOK, -1, 2}, {"never", IDOK, 0, 0}, {"ask", IDOK, 1, 1}, {"cancel", IDCANCEL, 1, -1},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        std::wstring entries[3];
        // -2 is a value CB_GETCURSEL cannot return, so if the step never ran, the check against 2
        // fails visibly.
        int initial = -2;
        // Set up before DialogBoxParamW, which blocks this thread. The step reads the combo's
        // selection and its three entries, and changes the selection only when select is not -1.
        ModalScript script(GetCurrentThreadId(),
                           {{c.press, [&, select = c.select](HWND dlg) {
                                 initial = static_cast<int>(SendDlgItemMessageW(dlg, IDC_AU_CHOICE, CB_GETCURSEL, 0, 0));
                                 for (int i = 0; i < 3; ++i) {
                                     wchar_t buf[256] = L"";
                                     SendDlgItemMessageW(dlg, IDC_AU_CHOICE, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
                                     entries[i] = buf;
                                 }
                                 if (select >= 0) SendDlgItemMessageW(dlg, IDC_AU_CHOICE, CB_SETCURSEL, select, 0);
                             }}});
        // Traced from the table: OK on the untouched default gives 2. "cancel" selects 1 and still
        // expects -1, so Cancel discards the selection.
        INT_PTR result = DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_AUTOUPDATE), nullptr, AUProc, 0);
        const auto& windows = script.result();
        EXPECT_EQ(result, c.expected);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].caption, text(IDS_AU_CAPTION));
        EXPECT_EQ(windows[0].text, text(IDS_AU_QUESTION));
        ASSERT_TRUE(windows[0].button(IDOK) && windows[0].button(IDCANCEL));
        EXPECT_EQ(windows[0].button(IDOK)->caption, text(IDS_BTN_OK));
        EXPECT_EQ(windows[0].button(IDCANCEL)->caption, text(IDS_BTN_CANCEL));
        EXPECT_EQ(initial, 2);
        EXPECT_EQ(entries[0], text(IDS_AU_NEVER));
        EXPECT_EQ(entries[1], text(IDS_AU_ASK));
        EXPECT_EQ(entries[2], text(IDS_AU_AUTOMATIC));
    }
}

// The automatic check: the preference decides whether to ask, whether to start the updater
// silently, or not to look at all; failures of a silent run stay silent.
TEST(UpdateCheck, FollowsThePreference) {
    // Each case runs one automatic check. The "other value" row (AutoUpdate 7) checks, shows no
    // prompt and still starts the updater without arguments.
    struct Case {
        const char* what;
        int autoUpdate, checkResult;
        bool updaterPresent;
        bool checked;
        int promptAnswer;  // 0: no prompt expected
        std::wstring updaterArgs; // L"-": not started
        bool errorShown;
    } const CASES[] = {
        {"preference missing", -1, 2, true, false, 0, L"-", false},
        {"never", 0, 2, true, false, 0, L"-", false},
        {"silent, update", 2, 2, true, true, 0, L"/silent", false},
        {"silent, updater update", 2, 1, true, true, 0, L"/silent", false},
        {"silent, nothing new", 2, 0, true, true, 0, L"-", false},
        {"silent, check failed", 2, -1, true, true, 0, L"-", false},
        {"silent, updater missing", 2, 2, false, true, 0, L"-", false},
        {"ask, install", 1, 3, true, true, IDC_INSTALL, L"", false},
        {"ask, later", 1, 2, true, true, IDC_UPDATE_LATER, L"-", false},
        {"ask, install, updater missing", 1, 2, false, true, IDC_INSTALL, L"-", true},
        {"other value", 7, 2, true, true, 0, L"", false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        arrange(c.autoUpdate, c.checkResult, c.updaterPresent);
        std::vector<ModalStep> steps;
        // A prompt answer and the OK for the error box are given to the same script, in the order
        // the windows appear.
        if (c.promptAnswer) steps.push_back({c.promptAnswer});
        if (c.errorShown) steps.push_back({IDOK});
        if (steps.empty()) steps.push_back({IDOK}); // catches any window that should not be there
        // The prompt, and what follows from it, has a thread of its own; the check returns at once.
        std::unique_ptr<ModalScript> here;
        // Only used when no prompt is expected. Cases that expect no window wait just 1.5 s for
        // one to appear.
        if (!c.promptAnswer) here = std::make_unique<ModalScript>(GetCurrentThreadId(), steps, c.errorShown ? 15000 : 1500);
        updateCheck();
        // Non-zero only while a prompt thread exists, so it is expected exactly when the case
        // answers a prompt.
        DWORD promptThread = updatePromptThreadId();
        EXPECT_EQ(promptThread != 0, c.promptAnswer != 0);
        std::unique_ptr<ModalScript> prompt;
        // Attached only after updateCheck returns, since the prompt has its own thread. For "ask,
        // install, updater missing" that thread shows both the prompt and the error box.
        if (c.promptAnswer && promptThread) prompt = std::make_unique<ModalScript>(promptThread, steps, 15000);
        std::vector<ModalWindow> windows;
        if (prompt) windows = prompt->result();
        else if (here) windows = here->result();
        // Waits for the prompt thread to end even when none was started, so the next case's
        // arrange does not replace the installation under it.
        EXPECT_TRUE(waitUpdatePrompt(15000));

        // The automatic check logs one line per run; the menu check below logs a different one.
        EXPECT_EQ(waitFor(checkLog(), c.checked), c.checked ? L"1,to\n" : L"");
        // For example, "ask, install, updater missing" expects two windows: the prompt, then the
        // error box.
        size_t expectedWindows = (c.promptAnswer ? 1 : 0) + (c.errorShown ? 1 : 0);
        ASSERT_EQ(windows.size(), expectedWindows);
        if (c.promptAnswer) {
            EXPECT_EQ(windows[0].text, text(IDS_UPDATES_FOUND));
            ASSERT_TRUE(windows[0].button(IDC_INSTALL) && windows[0].button(IDC_UPDATE_LATER));
            EXPECT_EQ(windows[0].button(IDC_INSTALL)->caption, text(IDS_INSTALL_UPDATES));
            EXPECT_EQ(windows[0].button(IDC_UPDATE_LATER)->caption, text(IDS_REMIND_LATER));
        }
        if (c.errorShown) {
            // Only the start is compared, as the error box's text may go on past IDS_NO_UPDATER.
            EXPECT_EQ(windows.back().text.substr(0, text(IDS_NO_UPDATER).size()), text(IDS_NO_UPDATER));
        }
        // An empty updaterArgs still means started, and the probe line then ends right after "|",
        // as in "ask, install".
        bool started = c.updaterArgs != L"-";
        EXPECT_EQ(waitFor(probeLog(), started), started ? L"TolvaUpdater.exe|" + c.updaterArgs + L"\n" : L"");
    }
    // Points the installation back at the binaries folder, so later tests do not use the temporary
    // one.
    installAt(binFolder());
}

TEST(UpdatePrompt, SlidesUpInTheCornerWithItsPicture) {
    prepareStore();
    RECT window{}, area{};
    SIZE picture{};
    ModalScript script(GetCurrentThreadId(), {{IDC_UPDATE_LATER, [&](HWND dlg) {
                                                   Sleep(600); // past the slide-in, for the screenshot
                                                   saveScreenshot(artifactsFolder() + L"\\notifier-update-prompt.bmp");
                                                   GetWindowRect(dlg, &window);
                                                   // The work area leaves out the taskbar. The prompt's
                                                   // bottom-right corner is expected at the work area's
                                                   // bottom-right corner.
                                                   SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
                                                   auto bmp = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(
                                                       dlg, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
                                                   BITMAP bm{};
                                                   // The picture's size is expected to equal the
                                                   // window's, so the bitmap covers the whole prompt.
                                                   if (bmp && GetObjectW(bmp, sizeof bm, &bm)) picture = {bm.bmWidth, bm.bmHeight};
                                               }}});
    INT_PTR result = DialogBoxParamW(hInst, MAKEINTRESOURCEW(IDD_UPDATE), nullptr, UpdateProc, 0);
    // Waited on before the rectangles and sizes filled in by the step are read.
    script.result();
    EXPECT_EQ(result, IDC_UPDATE_LATER);
    EXPECT_EQ(window.right, area.right);
    EXPECT_EQ(window.bottom, area.bottom);
    EXPECT_EQ(picture.cx, window.right - window.left);
    EXPECT_EQ(picture.cy, window.bottom - window.top);
}

// The menu's check ignores the preference and reports what it found.
TEST(UpdateCheck, OnDemandReportsEveryOutcome) {
    struct Case {
        const char* what;
        int checkResult;
        bool libraryPresent;
        int messageText; // 0: no window at all
        int press;
        bool updaterStarted;
    } const CASES[] = {
        {"no updates", 0, true, IDS_NO_UPDATES, IDOK, false},
        {"check failed", -1, true, 0, IDOK, false},
        {"updates, yes", 2, true, IDS_UPDATES_FOUND, IDYES, true},
        {"updates, no", 1, true, IDS_UPDATES_FOUND, IDNO, false},
        {"library missing", 2, false, IDS_NO_UPDATE_DLL, IDOK, false},
    };
    // A missing library is produced by renaming update.dll; it is renamed back right after the box
    // is handled, so later cases find it.
    std::wstring dll = testFolder() + L"\\update.dll", parked = testFolder() + L"\\update.dll.parked";
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        // Preference 0 is "never", yet every case still checks, which shows the menu's check
        // ignores the preference.
        arrange(0, c.checkResult, true);
        if (!c.libraryPresent) {
            ASSERT_TRUE(MoveFileW(dll.c_str(), parked.c_str()));
        }
        // "check failed" expects no window at all, so that case only waits 1.5 s for one.
        ModalAnswer box(GetCurrentThreadId(), c.press, c.messageText ? 15000 : 1500);
        checkUpdatesNow();
        const ModalWindow& w = box.result();
        if (!c.libraryPresent) MoveFileW(parked.c_str(), dll.c_str());
        EXPECT_EQ(w.found, c.messageText != 0);
        if (c.messageText) {
            EXPECT_EQ(w.text.substr(0, text(c.messageText).size()), text(c.messageText));
        }
        // Every answer of the check under the one caption the manager's Updates page uses too.
        if (c.messageText == IDS_UPDATES_FOUND || c.messageText == IDS_NO_UPDATES) {
            EXPECT_EQ(w.caption, text(IDS_UPDATE_CAPTION));
        }
        EXPECT_EQ(waitFor(checkLog(), c.libraryPresent), c.libraryPresent ? L"0,0\n" : L"");
        // Only "updates, yes" starts the updater, and with no arguments, unlike the silent run's
        // /silent.
        EXPECT_EQ(waitFor(probeLog(), c.updaterStarted), c.updaterStarted ? L"TolvaUpdater.exe|\n" : L"");
    }
    installAt(binFolder());
}

namespace {

// Stands in for shellExecute. It counts calls and reports shellAnswer through the last error,
// returning TRUE only for ERROR_SUCCESS.
DWORD shellAnswer = ERROR_SUCCESS;
int shellCalls = 0;
BOOL WINAPI fakeShell(SHELLEXECUTEINFOW*) {
    ++shellCalls;
    SetLastError(shellAnswer);
    return shellAnswer == ERROR_SUCCESS;
}

// One hourly check with updates of `release` found; the prompt, if one comes, answered with
// `press`. True when a prompt came.
bool hourlyCheck(const wchar_t* release, int press) {
    // TOLVA_FAKE_RELEASE is the release the library reports as found. It stays set across later
    // calls until cleared.
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", release);
    updateCheck();
    DWORD thread = updatePromptThreadId();
    // No prompt thread after updateCheck means no prompt was offered.
    if (!thread) return false;
    ModalAnswer answer(thread, press);
    answer.result();
    EXPECT_TRUE(waitUpdatePrompt(15000));
    return true;
}

// Writes the raw SYSTEMTIME as the binary DeclinedUpdateOn value, so a decline can be made to look
// a day old.
void setDeclinedOn(const SYSTEMTIME& day) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TOLVA_KEY, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, L"DeclinedUpdateOn", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&day), sizeof day);
    RegCloseKey(key);
}

} // namespace

// A release turned down (Remind Later, or No to the elevation prompt) is not asked about again by
// the hourly check that day; a newer release is, and so is the same one the next day. The check
// itself still runs every hour.
TEST(UpdatePrompt, ADeclinedReleaseWaitsForTheNextDayOrANewerOne) {
    arrange(1, 2, true);
    // Traced: 2.1 is offered and declined. 2.1 again, and the older 2.0.9, are not offered the
    // same day.
    EXPECT_TRUE(hourlyCheck(L"2.1", IDC_UPDATE_LATER));
    EXPECT_FALSE(hourlyCheck(L"2.1", IDC_UPDATE_LATER)) << "asked again the same day";
    EXPECT_FALSE(hourlyCheck(L"2.0.9", IDC_UPDATE_LATER));
    // Three log lines although only one prompt came: the check itself ran every time.
    EXPECT_EQ(waitFor(checkLog(), true), L"1,to\n1,to\n1,to\n");
    EXPECT_TRUE(hourlyCheck(L"2.1.1", IDC_UPDATE_LATER)) << "a newer release is news";
    EXPECT_FALSE(hourlyCheck(L"2.1.1", IDC_UPDATE_LATER));
    // Moving the decline back a day makes 2.1.1, declined today, worth asking about again.
    SYSTEMTIME yesterday = nowPlusMinutes(-24 * 60);
    setDeclinedOn(yesterday);
    EXPECT_TRUE(hourlyCheck(L"2.1.1", IDC_UPDATE_LATER)) << "the next day asks again";
    // Every prompt was answered Later, so the probe was never launched.
    EXPECT_EQ(waitFor(probeLog(), false), L"") << "no updater was started";

    // Install, then No to Windows' elevation prompt: no error box, and not asked again today.
    arrange(1, 2, true);
    shellExecute = fakeShell;
    // ERROR_CANCELLED plays the refused elevation: shellExecute fails with it.
    shellAnswer = ERROR_CANCELLED;
    shellCalls = 0;
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", L"3.0");
    updateCheck();
    DWORD thread = updatePromptThreadId();
    ASSERT_NE(thread, 0u);
    {
        // The IDOK step would only be used if an error box followed. One window in the result
        // means the cancel was kept silent.
        ModalScript script(thread, {{IDC_INSTALL}, {IDOK}}, 4000);
        EXPECT_EQ(script.result().size(), 1u) << "an error box followed the cancelled prompt";
    }
    EXPECT_TRUE(waitUpdatePrompt(15000));
    EXPECT_EQ(shellCalls, 1);
    // The cancelled install counts as a decline of 3.0 for today.
    EXPECT_FALSE(hourlyCheck(L"3.0", IDC_UPDATE_LATER));

    // Silent updates: a cancelled elevation is not asked for again every hour either.
    arrange(2, 2, true);
    shellCalls = 0;
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", L"3.0");
    // Two silent checks of 3.0 try the elevated start only once; the newer 3.1 tries again.
    updateCheck();
    updateCheck();
    EXPECT_EQ(shellCalls, 1);
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", L"3.1");
    updateCheck();
    EXPECT_EQ(shellCalls, 2);
    // Restores the real function and clears the release, so later tests are unaffected.
    shellExecute = ShellExecuteExW;
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", nullptr);
    installAt(binFolder());
}

TEST(UpdatePrompt, OffersAgainOnlyOnAnotherDayOrForANewerRelease) {
    SYSTEMTIME today = at(2031, 3, 5, 14, 0), evening = at(2031, 3, 5, 23, 59), tomorrow = at(2031, 3, 6, 0, 0);
    SYSTEMTIME lastYear = at(2030, 3, 5, 14, 0);
    // Case for offerAgain: the release found, the one declined, when it was declined and the
    // present moment. "2.10" after "2.9" is offered, so version parts compare as numbers, not
    // text. "2.1.0" counts as "2.1".
    struct Case {
        const wchar_t *found, *declined;
        const SYSTEMTIME* on;
        const SYSTEMTIME* now;
        bool offer;
    } const CASES[] = {
        {L"2.1", L"2.1", &today, &evening, false},
        {L"2.1", L"2.1", &today, &tomorrow, true},
        {L"2.1", L"2.1", &lastYear, &today, true},
        {L"2.1.0", L"2.1", &today, &evening, false},
        {L"2.0.9", L"2.1", &today, &evening, false},
        {L"2.10", L"2.9", &today, &evening, true},
        {L"2.1.1", L"2.1", &today, &evening, true},
        {L"", L"2.1", &today, &evening, false},   // the library cannot tell: the same release, to be safe
        {L"2.2", L"", &today, &evening, false},
        {L"2.2", L"junk", &today, &evening, false},
    };
    // A same-day decline at 14:00 still holds at 23:59 but not at 00:00 the next day; lastYear
    // shows the year counts too.
    for (const auto& c : CASES)
        EXPECT_EQ(offerAgain(c.found, c.declined, *c.on, *c.now), c.offer)
            << std::string(c.found, c.found + wcslen(c.found)) << " after " << std::string(c.declined, c.declined + wcslen(c.declined));
}

// The check thread never waits on the update prompt: a reminder that falls due while the prompt is
// open comes up beside it, and is answered while the prompt still waits.
TEST(UpdatePrompt, RemindersKeepComingWhileItIsOpen) {
    arrange(1, 2, true);
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", L"4.0");
    admin = TRUE;
    // Auto-reset event. Setting it after the reminder is stored has the loop check again at once
    // instead of waiting.
    recheckNow = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset event passed to checkLoop; setting it at the end ends the loop thread.
    Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD loopThread = 0;
    // A captureless lambda converts to the thread procedure. loopThread receives the id the
    // reminder script watches.
    Handle loop(CreateThread(
        nullptr, 0, [](LPVOID stopEvent) -> DWORD {
            checkLoop(0, static_cast<HANDLE>(stopEvent));
            return 0;
        },
        stop.h, 0, &loopThread));
    ASSERT_TRUE(loop.h);
    DWORD prompt = 0;
    // Up to 500 tries, 20 ms apart (about 10 s), for the loop's first check to open the prompt.
    for (int i = 0; i < 500 && !prompt; ++i, Sleep(20)) prompt = updatePromptThreadId();
    ASSERT_NE(prompt, 0u);

    // Due a minute ago, so the next check shows it at once.
    storeReminder({.name = L"Due meanwhile", .due = nowPlusMinutes(-1)});
    RECT reminderAt{}, promptAt{};
    {
        // It stands on the prompt rather than hiding it.
        ModalScript reminder(loopThread, {{IDC_DONE, [&](HWND dlg) {
                                               GetWindowRect(dlg, &reminderAt);
                                               // Takes the rectangle of the prompt thread's visible
                                               // window while the reminder is up.
                                               EnumThreadWindows(
                                                   updatePromptThreadId(),
                                                   [](HWND w, LPARAM at) {
                                                       if (IsWindowVisible(w)) GetWindowRect(w, reinterpret_cast<RECT*>(at));
                                                       return TRUE;
                                                   },
                                                   reinterpret_cast<LPARAM>(&promptAt));
                                           }}},
                             10000);
        // Set only after the script is watching, so the reminder window is not missed.
        SetEvent(recheckNow);
        ASSERT_EQ(reminder.result().size(), 1u);
        EXPECT_EQ(reminder.result()[0].text.find(L"Due meanwhile"), 0u);
    }
    // The reminder sits directly on top of the prompt, right edges aligned.
    EXPECT_EQ(reminderAt.bottom, promptAt.top);
    EXPECT_EQ(reminderAt.right, promptAt.right);
    EXPECT_EQ(updatePromptThreadId(), prompt) << "the prompt is still open";
    {
        // Answered only after the reminder, so the prompt stayed open the whole time.
        ModalAnswer later(prompt, IDC_UPDATE_LATER);
        EXPECT_EQ(later.result().text, text(IDS_UPDATES_FOUND));
    }
    EXPECT_TRUE(waitUpdatePrompt(15000));
    SetEvent(stop);
    EXPECT_EQ(WaitForSingleObject(loop, 10000), WAIT_OBJECT_0);
    // Cleared along with admin and the release, so later checks run without them.
    CloseHandle(recheckNow);
    recheckNow = nullptr;
    admin = FALSE;
    SetEnvironmentVariableW(L"TOLVA_FAKE_RELEASE", nullptr);
    installAt(binFolder());
}
