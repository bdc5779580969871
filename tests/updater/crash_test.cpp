// The real updater stopped dead at moments spread over a whole update: the download, the journal and
// every copy, the commit and the record, the drop of the old copies, and each process of the
// self-update hand-over. Each stop is followed by a run with every mirror down and one with the
// mirror up. After either, the installation must be byte for byte the old release or the new one,
// CurrentVersion must name the release the files are, and after the second it must be the new one.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "fixture.h"
#include "update_test_support.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::map<std::wstring, std::string> installed(const std::wstring& install) {
    auto all = contents(install);
    for (auto it = all.begin(); it != all.end();)
        it = it->first == L"update.log" || it->first.rfind(L"~update-", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
}

void deleteTree(const std::wstring& folder) {
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

// Every updater process of this installation (the installed one and the copy in its working folder).
std::vector<DWORD> updaters(const std::wstring& install) {
    std::vector<DWORD> found;
    for (const std::wstring& exe : {install + L"\\TolvaUpdater.exe", install + L"\\~update-work\\TolvaUpdater.exe"})
        if (DWORD pid = processOf(exe)) found.push_back(pid);
    return found;
}

// Stops dead every updater of the installation; true when one was running.
bool killUpdaters(const std::wstring& install) {
    bool any = false;
    // Rounds for a second: one killed as it starts the next leaves that one behind (a power cut
    // would not); under Wine a process whose maker dies while making it may never run at all.
    for (int round = 0; round < 10; ++round, Sleep(100))
        for (DWORD pid : updaters(install))
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                any = TerminateProcess(p, 9) || any;
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
    return any;
}

bool waitForUpdaters(const std::wstring& install, DWORD ms) {
    DWORD start = GetTickCount();
    while (!updaters(install).empty()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(50);
    }
    return true;
}

// Files directly in a folder, counted without reading them: the polls below must stay cheap.
size_t filesIn(const std::wstring& folder) {
    size_t n = 0;
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do n += !(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (FindNextFileW(h, &f));
    FindClose(h);
    return n;
}

ULONGLONG sizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return (ULONGLONG(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

size_t journalLines(const std::wstring& install, bool* committed = nullptr) {
    std::string text = readWholeFile(install + L"\\~update-backup\\journal.txt");
    if (committed) *committed = text.find("\nK ") != std::string::npos || text.rfind("K ", 0) == 0;
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// The whole suite when TOLVA_CRASH_SUITE is "full" (ctest -C crash); a few telling moments otherwise,
// to keep the normal test run short.
bool fullSuite() {
    wchar_t value[16] = L"";
    return GetEnvironmentVariableW(L"TOLVA_CRASH_SUITE", value, 16) && wcscmp(value, L"full") == 0;
}

struct Figures {
    int runs = 0, mixes = 0, broken = 0, versionWrong = 0;
};

class Crash : public ::testing::Test {
  protected:
    void SetUp() override {
        trees = fromUnix(RELEASE_TREES_UNIX);
        oldRelease = contents(trees + L"\\install");
        install = makeTempFolder(L"crash");
    }
    void TearDown() override {
        deleteTree(install);
        deleteMachineValue(L"UpdateMirrors");
        deleteMachineValue(L"CurrentVersion");
        installAt(exeFolder());
    }
    void reset(const wchar_t* mirror) {
        deleteTree(install);
        CreateDirectoryW(install.c_str(), nullptr);
        installReleaseAt(install, trees, mirror);
    }
    // Old, new or a mix, and whether CurrentVersion names what the files are.
    void judge(const std::map<std::wstring, std::string>& newRelease, const std::string& what, bool mustBeNew) {
        auto now = installed(install);
        std::wstring version = currentVersion();
        bool isNew = now == newRelease, isOld = now == oldRelease;
        if (!isNew && !isOld) {
            ++figures.mixes;
            ADD_FAILURE() << what << ": neither release";
        }
        if ((isNew && version != L"1.1.0") || (isOld && version != L"1.0.0")) {
            ++figures.versionWrong;
            ADD_FAILURE() << what << ": CurrentVersion " << narrow(version) << " for the "
                          << (isNew ? "new" : "old") << " release";
        }
        if (mustBeNew && !isNew) {
            ++figures.broken;
            std::wstring log = updateLog(install);
            ADD_FAILURE() << what << ": not updated by a run with the mirror up\n" << narrow(log);
        }
    }
    // One stopped update, then a run with the mirrors down and one with the mirror up.
    void stopAndRecover(const wchar_t* mirror, const std::map<std::wstring, std::string>& newRelease,
                        const std::string& what, const std::function<bool()>& stop) {
        reset(mirror);
        Started run(install + L"\\TolvaUpdater.exe", L"/silent", install);
        ASSERT_TRUE(run) << what;
        bool stopped = stop() && killUpdaters(install);
        waitForUpdaters(install, 120000);
        printf("[crash suite] %s: %s\n", what.c_str(), stopped ? "stopped" : "finished first");
        fflush(stdout);
        if (!stopped) return; // it had finished before the moment came
        ++figures.runs;
        setMachineString(L"UpdateMirrors", refusedHost());
        ASSERT_TRUE(runUpdater(install, 120000)) << what;
        waitForUpdaters(install, 120000);
        judge(newRelease, what + " (mirrors down)", false);
        setMachineString(L"UpdateMirrors", serverHost() + L"/" + mirror);
        ASSERT_TRUE(runUpdater(install, 120000)) << what;
        waitForUpdaters(install, 120000);
        judge(newRelease, what + " (mirror up)", true);
    }
    // How long an update from `mirror` takes here, undisturbed (all its processes); it must arrive.
    DWORD undisturbed(const wchar_t* mirror, const std::map<std::wstring, std::string>& newRelease) {
        reset(mirror);
        DWORD start = GetTickCount();
        EXPECT_TRUE(runUpdater(install, 120000));
        EXPECT_TRUE(waitForUpdaters(install, 120000));
        DWORD whole = GetTickCount() - start;
        EXPECT_TRUE(installed(install) == newRelease) << narrow(updateLog(install));
        EXPECT_EQ(L"1.1.0", currentVersion());
        return whole;
    }
    void stopAtSpreadMoments(const wchar_t* mirror, const std::map<std::wstring, std::string>& newRelease, DWORD whole,
                             int count) {
        for (int i = 1; i <= count; ++i) {
            DWORD delay = whole * i / (count + 1);
            stopAndRecover(mirror, newRelease, narrow(mirror) + " after " + std::to_string(delay) + " ms", [&] {
                Sleep(delay);
                return true;
            });
        }
    }
    std::wstring trees, install;
    std::map<std::wstring, std::string> oldRelease;
    static Figures figures;
};
Figures Crash::figures;

// Polls until `reached` holds (or the updaters are gone); true when it held while one still ran.
bool until(const std::wstring& install, const std::function<bool()>& reached, DWORD ms = 120000) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (reached()) return true;
        if (updaters(install).empty() && GetTickCount() - start > 2000) return false;
    }
    return false;
}

} // namespace

TEST_F(Crash, AnUpdateStoppedAnywhereIsOneReleaseAfterTheNextRuns) {
    auto newRelease = contents(trees + L"\\build-crash");
    ASSERT_GT(newRelease.size(), 40u);
    DWORD whole = 0;
    ASSERT_NO_FATAL_FAILURE(whole = undisturbed(L"crash", newRelease));

    // Moments spread evenly over the whole run.
    stopAtSpreadMoments(L"crash", newRelease, whole, fullSuite() ? 12 : 1);
    // Moments the journal names: files in the working folder, steps written, the commit, the drop.
    for (size_t files : {1u, 20u, 43u})
        if (fullSuite()) stopAndRecover(L"crash", newRelease, std::to_string(files) + " files downloaded", [&] {
            return until(install, [&] { return filesIn(install + L"\\~update-work\\files") >= files; });
        });
    for (size_t lines : {1u, 2u, 3u, 10u, 25u, 40u, 45u})
        if (fullSuite() || lines == 10) stopAndRecover(L"crash", newRelease, std::to_string(lines) + " journal lines", [&] {
            return until(install, [&] { return journalLines(install) >= lines; });
        });
    stopAndRecover(L"crash", newRelease, "at the commit", [&] {
        return until(install, [&] {
            bool committed = false;
            journalLines(install, &committed);
            return committed;
        });
    });
    if (fullSuite()) stopAndRecover(L"crash", newRelease, "while the old copies are dropped", [&] {
        return until(install, [&] {
            bool committed = false;
            journalLines(install, &committed);
            return committed && GetFileAttributesW((install + L"\\~update-backup\\Tolva.exe").c_str()) == INVALID_FILE_ATTRIBUTES;
        });
    });
    printf("[crash suite] program update: %d runs stopped, %d mixes, %d broken, %d with a CurrentVersion that is not their files\n",
           figures.runs, figures.mixes, figures.broken, figures.versionWrong);
}

TEST_F(Crash, ASelfUpdateStoppedAnywhereIsOneReleaseAfterTheNextRuns) {
    figures = {};
    auto newRelease = contents(trees + L"\\build-selfcrash");
    DWORD whole = 0;
    ASSERT_NO_FATAL_FAILURE(whole = undisturbed(L"selfcrash", newRelease));

    stopAtSpreadMoments(L"selfcrash", newRelease, whole, fullSuite() ? 12 : 0);
    // Each process of the hand-over: the copy in the working folder as it starts, as its journal
    // names the release, and after it has replaced the updater; the "/force" run at its first steps.
    std::wstring second = install + L"\\~update-work\\TolvaUpdater.exe";
    if (fullSuite()) stopAndRecover(L"selfcrash", newRelease, "the install run as it starts", [&] {
        return until(install, [&] { return processOf(second) != 0; });
    });
    if (fullSuite()) stopAndRecover(L"selfcrash", newRelease, "the install run's journal begun", [&] {
        return until(install, [&] { return journalLines(install) >= 1; });
    });
    stopAndRecover(L"selfcrash", newRelease, "the updater replaced", [&] {
        ULONGLONG replaced = sizeOf(trees + L"\\build-selfcrash\\TolvaUpdater.exe");
        return until(install, [&] { return sizeOf(install + L"\\TolvaUpdater.exe") == replaced; });
    });
    for (size_t lines : {3u, 20u})
        if (fullSuite()) stopAndRecover(L"selfcrash", newRelease, "the /force run at " + std::to_string(lines) + " journal lines", [&] {
            return until(install, [&] { return journalLines(install) >= lines; });
        });
    printf("[crash suite] self-update: %d runs stopped, %d mixes, %d broken, %d with a CurrentVersion that is not their files\n",
           figures.runs, figures.mixes, figures.broken, figures.versionWrong);
}
