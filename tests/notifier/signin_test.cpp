// Start at sign-in under the policy: which starts stay, the Run value an earlier release wrote, and
// the real notifier turned away before it asks or shows anything.
#include <gtest/gtest.h>

#include <string>

#include "Tolva.h"
#include "common.h"
#include "fixture.h"
#include "ntf_support.h"
#include "policy.h"

TEST(SignIn, WhichStartsStayUnderThePolicy) {
    struct Case {
        const wchar_t* args;
        int policy; // -1 none, 0 off, 1 on
        bool stays;
    } const CASES[] = {
        {L"/signin", -1, true},       {L"/signin", 1, true},         {L"/signin", 0, false},
        {L"/SignIn", 0, false},       {L"/policystart", -1, false},  {L"/policystart", 0, false},
        {L"/policystart", 1, true},   {L"", 0, true},                {L"/reconfig", 0, true},
        {L"/signin extra", 0, true}, // not the Run value's own form: a start by hand
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << std::string(c.args, c.args + wcslen(c.args)) << " policy " << c.policy);
        EXPECT_EQ(c.stays, keepStarting(signInStartOf(c.args), c.policy));
    }
}

TEST(SignIn, AnEarlierReleasesRunValueGetsTheSwitchAndNothingElseIsTouched) {
    const wchar_t* DIR = L"C:\\Program Files\\Tolva";
    const std::wstring NOW = L"\"C:\\Program Files\\Tolva\\Tolva.exe\" /signin";
    struct Case {
        std::wstring stored;
        std::wstring upgraded; // empty: left as it is
    } const CASES[] = {
        {L"\"C:\\Program Files\\Tolva\\Tolva.exe\"", NOW},
        {L"\"c:\\program files\\tolva\\TOLVA.EXE\"  ", NOW},
        {L"C:\\Program Files\\Tolva\\Tolva.exe", NOW},
        {NOW, L""},
        {L"\"C:\\Program Files\\Tolva\\Tolva.exe\" /reconfig", L""},
        {L"\"D:\\Other\\Tolva.exe\"", L""},
        {L"\"C:\\Program Files\\Tolva\\Tolva.exe.bak\"", L""},
        {L"", L""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.stored.begin(), c.stored.end())));
        EXPECT_EQ(c.upgraded, upgradedRunValue(c.stored, DIR));
    }
    EXPECT_EQ(L"", upgradedRunValue(L"\"\\Tolva.exe\"", L""));
}

TEST(SignIn, TheRealNotifierTurnedAwayEndsAtOnceWithoutAWord) {
    prepareStore(0);
    struct Case {
        const wchar_t* args;
        int policy;
    } const CASES[] = {{L"/signin", 0}, {L"/policystart", -1}, {L"/policystart", 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << std::string(c.args, c.args + wcslen(c.args)) << " policy " << c.policy);
        if (c.policy < 0)
            clearPolicy(false, POLICY_START_AT_SIGN_IN);
        else
            setPolicyDword(false, POLICY_START_AT_SIGN_IN, static_cast<DWORD>(c.policy));
        Notifier tolva(c.args);
        DWORD code = 99;
        EXPECT_TRUE(tolva.waitExit(10000, &code));
        EXPECT_EQ(0u, code);
        // It never took the single-instance name, so the start that should stay is not refused.
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Tolva SysTray");
        EXPECT_EQ(nullptr, mutex);
        if (mutex) CloseHandle(mutex);
    }
    clearPolicy(false, POLICY_START_AT_SIGN_IN);
}

// Run by tests/tools/policy_pages.py, which sets "start at sign-in: off" with tools/policy.py
// (TOLVA_POLICY_HELD 1) and clears it again (0): the Run value's start ends at once, then stays.
TEST(SignIn, FollowsThePolicyAClientLeaves) {
    if (GetEnvironmentVariableW(L"TOLVA_POLICY_CASE", nullptr, 0) == 0) GTEST_SKIP() << "run by policy_pages.py";
    wchar_t held[4] = L"";
    GetEnvironmentVariableW(L"TOLVA_POLICY_HELD", held, 4);
    prepareStore(0);
    Notifier tolva(L"/signin");
    if (wcscmp(held, L"1") == 0) {
        DWORD code = 99;
        EXPECT_TRUE(tolva.waitExit(10000, &code));
        EXPECT_EQ(0u, code);
    } else {
        EXPECT_TRUE(tolva.hiddenWindow());
        EXPECT_TRUE(tolva.exitFromMenu());
    }
}
