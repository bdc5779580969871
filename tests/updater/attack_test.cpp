// A program of the same user plays against the real TolvaUpdater.exe and the loopback mirror. Such a
// program can write the user's %TEMP%, HKCU and profile (and, under Wine, where Windows would stop
// it); whatever it does, the updater must not delete, replace or start anything for it, must leave
// the installation byte for byte one release, and must never lower CurrentVersion.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "fixture.h"
#include "update_test_support.h"
#include "../../updater/resource.h"

#include <atomic>
#include <thread>

namespace {

// The installation's own files: the log and the updater's two folders are its working state.
std::map<std::wstring, std::string> installed(const std::wstring& install) {
    auto all = contents(install);
    for (auto it = all.begin(); it != all.end();)
        it = it->first == L"update.log" || it->first.rfind(L"~update-", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class Attack : public ::testing::Test {
  protected:
    void SetUp() override {
        trees = fromUnix(RELEASE_TREES_UNIX);
        oldRelease = contents(trees + L"\\install");
        newRelease = contents(trees + L"\\build-1.1");
    }
    void TearDown() override {
        deleteMachineValue(L"UpdateMirrors");
        deleteMachineValue(L"CurrentVersion");
        installAt(exeFolder());
    }
    // Byte for byte one release, and CurrentVersion names that release.
    void expectOneRelease(const std::wstring& install, const std::string& what) {
        auto now = installed(install);
        std::wstring version = currentVersion();
        if (now == newRelease) {
            EXPECT_EQ(L"1.1.0", version) << what;
        } else {
            EXPECT_TRUE(now == oldRelease) << what << ": a mix of releases";
            EXPECT_EQ(L"1.0.0", version) << what;
        }
    }
    std::wstring trees;
    std::map<std::wstring, std::string> oldRelease, newRelease;
};

} // namespace

// A link (a junction on Windows, a host symbolic link here) at each place the updater creates or
// empties, leading to a folder of the victim's: the working folder itself, entries left in it, the
// backup folder with a journal of the attacker's behind it, and the %TEMP% folder updaters once used.
TEST_F(Attack, LinksWhereTheUpdaterWorksAreNeverFollowed) {
    std::wstring cases = fromUnix(LINK_CASES_UNIX);
    struct Case {
        const wchar_t* name;
        bool refused; // the log must name what was refused
    } all[] = {{L"work", true}, {L"stale", true}, {L"backup", true}, {L"temp", false}};
    for (const Case& c : all) {
        std::string what = narrow(c.name);
        std::wstring root = cases + L"\\" + c.name, victim = root + L"\\victim";
        auto before = contents(victim);
        ASSERT_EQ(3u, before.size()) << what;
        std::wstring install = installReleaseAt(root + L"\\install", trees, L"release");
        ASSERT_TRUE(runUpdater(install, 120000)) << what;
        EXPECT_TRUE(contents(victim) == before) << what << ": the victim's folder changed";
        expectOneRelease(install, what);
        std::wstring log = updateLog(install);
        if (c.refused) EXPECT_NE(std::wstring::npos, log.find(L"Refused")) << what << "\n" << narrow(log);
        else EXPECT_EQ(L"1.1.0", currentVersion()) << what << ": nothing here concerns the updater";
    }
}

// Release 1.0.0's definition is genuinely signed; served by a mirror the user's proxy picked, or
// put where a program of the user can write before a "/force" run, it must not take 1.1.0 back.
TEST_F(Attack, AnOlderSignedReleaseNeverReplacesANewerOne) {
    std::string oldDefinition = readWholeFile(treesFolder() + L"\\www\\old\\program\\update2.def");
    ASSERT_FALSE(oldDefinition.empty());
    struct Case {
        const char* what;
        const wchar_t* arguments;
        const wchar_t* planted; // where the older definition is put, below %TEMP% or the installation
        bool inInstallation;
        const wchar_t* logged;
    } all[] = {
        {"served by the mirror", L"/silent", nullptr, false, nullptr},
        {"in %TEMP% for /force", L"/force /silent", L"Tolva_update.def", false, L"Unable to open update definition file."},
        {"in the working folder for /force", L"/force /silent", L"~update-work\\update.def", true,
         L"Update definition refused: release 1.0.0 is older than the installed 1.1.0."},
    };
    for (const Case& c : all) {
        std::wstring install = installRelease(trees, L"old");
        copyTree(trees + L"\\build-1.1", install);
        DeleteFileW((install + L"\\legacy.txt").c_str());
        setMachineString(L"CurrentVersion", L"1.1.0");
        ASSERT_TRUE(installed(install) == newRelease) << c.what;
        std::wstring planted;
        if (c.planted) {
            planted = (c.inInstallation ? install + L"\\" : tempFolder()) + c.planted;
            CreateDirectoryW((install + L"\\~update-work").c_str(), nullptr);
            writeFile(planted, oldDefinition);
        }
        ASSERT_TRUE(runUpdater(install, 120000, c.arguments)) << c.what;
        EXPECT_TRUE(installed(install) == newRelease) << c.what;
        EXPECT_EQ(L"1.1.0", currentVersion()) << c.what;
        if (c.logged) {
            std::wstring log = updateLog(install);
            EXPECT_NE(std::wstring::npos, log.find(c.logged)) << c.what << "\n" << narrow(log);
        }
        if (!planted.empty()) DeleteFileW(planted.c_str());
    }
}

// While the three processes of a self-update hand over, a program of the user keeps writing 1.0.0's
// signed definition where the hand-over once kept it: the release installed is 1.1.0 all the same.
TEST_F(Attack, ADefinitionSwappedDuringTheSelfUpdateChangesNothing) {
    std::string oldDefinition = readWholeFile(treesFolder() + L"\\www\\old\\program\\update2.def");
    std::wstring install = installRelease(trees, L"selfupdate");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            writeFile(tempFolder() + L"Tolva_update.def", oldDefinition);
            Sleep(5);
        }
    });
    ASSERT_TRUE(runUpdater(install, 120000));
    std::wstring second = install + L"\\~update-work\\TolvaUpdater.exe", third = install + L"\\TolvaUpdater.exe";
    DWORD start = GetTickCount();
    Sleep(500);
    while ((processOf(second) || processOf(third)) && GetTickCount() - start < 120000) Sleep(200);
    stop = true;
    swapper.join();
    DeleteFileW((tempFolder() + L"Tolva_update.def").c_str());
    auto expected = contents(trees + L"\\build-self"), now = installed(install);
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(now[name] == bytes) << narrow(name);
    EXPECT_EQ(L"1.1.0", currentVersion());
}

// A mirror (or anyone on the path of plain HTTP) that sends a file's body for ever: cut off at the
// size the signed definition gives, never kept, and the update ends with the installation as it was.
TEST_F(Attack, AMirrorThatNeverStopsSendingFillsNothing) {
    std::wstring install = installRelease(trees, L"fault/floods/release");
    DWORD start = GetTickCount();
    ASSERT_TRUE(runUpdater(install, 120000));
    EXPECT_LT(GetTickCount() - start, 60000u);
    std::wstring log = updateLog(install);
    EXPECT_NE(std::wstring::npos, log.find(L"Download failed (6 - 223).")) << narrow(log);
    expectOneRelease(install, "floods");
    EXPECT_EQ(L"1.0.0", currentVersion());
    size_t kept = 0;
    for (const auto& [name, bytes] : contents(install + L"\\~update-work")) kept += bytes.size();
    EXPECT_EQ(0u, kept) << "left in the working folder";
}

// A second updater started while one applies (the first waits on a program that holds a file it
// replaces) goes at once and touches nothing; the first then completes the update alone.
TEST_F(Attack, ASecondUpdaterWhileOneAppliesDoesNothing) {
    std::wstring install = installRelease(trees, L"release");
    Started holder(exeFolder() + L"\\module_holder.exe", L"\"" + install + L"\\reminders.dll\" 120000", install);
    ASSERT_TRUE(holder);
    Sleep(500);
    Started first(install + L"\\TolvaUpdater.exe", L"/silent", install);
    HWND dialog = dialogOf(first.pi.dwProcessId);
    ASSERT_TRUE(dialog);
    for (const wchar_t* arguments : {L"/silent", L"/force /silent"}) {
        Started second(install + L"\\TolvaUpdater.exe", arguments, install);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second.ended(10000)) << narrow(arguments) << ": a second updater ran on";
    }
    std::wstring log = updateLog(install);
    size_t headers = 0;
    for (size_t at = log.find(L"==================="); at != std::wstring::npos; at = log.find(L"===================", at + 1))
        ++headers;
    EXPECT_EQ(1u, headers) << narrow(log);
    EXPECT_TRUE(installed(install) == oldRelease) << "changed while the first waited";
    PostMessageW(dialog, WM_COMMAND, IDC_P_TERMINATE, 0);
    ASSERT_TRUE(first.ended());
    expectOneRelease(install, "after the first went on");
    EXPECT_EQ(L"1.1.0", currentVersion());
}
