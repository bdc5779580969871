/*
 * Tests that policy values decide what the settings readers `getLanguage`, `getAutoUpdate` and
 * `isDisplayDueDate` answer, while the user's own stored values stay as they were. The fixture
 * clears both policies and user settings before and after each test, so no test sees another's
 * values. The table test writes the user values first, then the policies of one case, then checks
 * both the readers and the raw stored DWORDs. The last test shows that `getMachinePolicyString`
 * sees only computer policy, while `getPolicyString` also finds user policy and reports which
 * scope answered.
 */
#include "common.h"
#include "fixture.h"
#include "policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Policies : ::testing::Test {
    void SetUp() override {
        removePolicies();
        removeUserSettings();
    }
    void TearDown() override {
        removePolicies();
        removeUserSettings();
    }
};

// 0xdead is neither 3, 1 nor 0, the values the table expects stored, so a read that does not fill
// `value` cannot pass as one of them.
DWORD storedDword(const wchar_t* name) {
    DWORD value = 0xdead, size = sizeof value;
    RegGetValueW(HKEY_CURRENT_USER, TOLVA_KEY, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

// One policy value to write: `user` picks user or computer scope, and an empty `dword` means
// `text` is written as REG_SZ instead.
struct Policy {
    bool user;
    const wchar_t* name;
    std::optional<DWORD> dword;
    const wchar_t* text = nullptr; // written as REG_SZ instead
};

// The user's own values are 3 (French), 1 (ask) and 0 (no due date) in every case; a policy
// decides what the readers answer and never what is stored.
TEST_F(Policies, ThePolicyWinsAndTheUsersValueStaysStored) {
    struct Case {
        const char* what;
        std::vector<Policy> policies;
        int language, autoUpdate, dueDate;
    } cases[] = {
        {"no policy", {}, 3, 1, 0},
        {"computer policy", {{false, POLICY_AUTO_UPDATE, 2}, {false, POLICY_DISPLAY_DUE_DATE, 1}}, 3, 2, 1},
        {"user policy", {{true, POLICY_AUTO_UPDATE, 0}, {true, POLICY_DISPLAY_DUE_DATE, 1}}, 3, 0, 1},
        {"computer before user", {{true, POLICY_AUTO_UPDATE, 0}, {false, POLICY_AUTO_UPDATE, 2}}, 3, 2, 0},
        {"nonzero shows the date", {{false, POLICY_DISPLAY_DUE_DATE, 7}}, 3, 1, 1},
        {"a preference no one obeys", {{false, POLICY_AUTO_UPDATE, 7}}, 3, 1, 0},
        {"a text where a number belongs", {{false, POLICY_AUTO_UPDATE, std::nullopt, L"2"}}, 3, 1, 0},
        {"a default language leaves the user's", {{false, POLICY_LANGUAGE, 0}}, 3, 1, 0},
        {"a locked language replaces it", {{false, POLICY_LANGUAGE, 0}, {true, POLICY_LOCK_LANGUAGE, 1}}, 0, 1, 0},
        {"a lock without a language", {{false, POLICY_LOCK_LANGUAGE, 1}}, 3, 1, 0},
        {"a locked language no file has", {{false, POLICY_LANGUAGE, 9}, {false, POLICY_LOCK_LANGUAGE, 1}}, 3, 1, 0},
        {"a lock switched off", {{false, POLICY_LANGUAGE, 0}, {false, POLICY_LOCK_LANGUAGE, 0}}, 3, 1, 0},
    };
    // Policies are removed and the user values rewritten for each case, so one case's policies
    // cannot decide the next case's answers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removePolicies();
        setUserDword(L"Language", 3);
        setUserDword(L"AutoUpdate", 1);
        setUserDword(L"DisplayDueDate", 0);
        for (const Policy& p : c.policies) {
            // The REG_SZ size counts the terminating null: L"2" gives (1 + 1) * 2 = 4 bytes.
            if (p.dword)
                setPolicyDword(p.user, p.name, *p.dword);
            else
                setPolicy(p.user, p.name, REG_SZ, p.text, static_cast<DWORD>((wcslen(p.text) + 1) * sizeof(wchar_t)));
        }
        // For "computer before user", user AutoUpdate 0 and computer AutoUpdate 2 are both set and
        // the reader must answer 2.
        EXPECT_EQ(c.language, getLanguage());
        EXPECT_EQ(c.autoUpdate, getAutoUpdate());
        EXPECT_EQ(c.dueDate, isDisplayDueDate());
        EXPECT_EQ(3u, storedDword(L"Language"));
        EXPECT_EQ(1u, storedDword(L"AutoUpdate"));
        EXPECT_EQ(0u, storedDword(L"DisplayDueDate"));
    }
    // Removing the policies gives the user's own settings back.
    removePolicies();
    EXPECT_EQ(3, getLanguage());
    EXPECT_EQ(1, getAutoUpdate());
    EXPECT_EQ(0, isDisplayDueDate());
}

// A computer default of 5 answers both with no user value and with a user value of 7, and a
// default alone does not lock the language.
TEST_F(Policies, TheDefaultLanguageFillsInForAUserWithoutOne) {
    setPolicyDword(false, POLICY_LANGUAGE, 5);
    EXPECT_EQ(5, getLanguage()); // no settings at all
    setUserDword(L"Language", 7); // a first run that found no language of the installation
    EXPECT_EQ(5, getLanguage());
    EXPECT_FALSE(isLanguageLocked());
}

TEST_F(Policies, OnlyComputerPolicyReachesWhatAnElevatedProgramReads) {
    const wchar_t userMirror[] = L"user.example";
    // `sizeof` of the array includes the terminating null.
    setPolicy(true, POLICY_UPDATE_MIRRORS, REG_SZ, userMirror, sizeof userMirror);
    EXPECT_EQ(nullptr, HeapText(getMachinePolicyString(POLICY_UPDATE_MIRRORS)).get());
    // `scope` starts at POLICY_NONE, so the check below shows that the call set it.
    PolicyScope scope = POLICY_NONE;
    HeapText either(getPolicyString(POLICY_UPDATE_MIRRORS, &scope));
    ASSERT_NE(nullptr, either.get());
    EXPECT_EQ(POLICY_USER, scope);

    const wchar_t machineMirror[] = L"office.example";
    setPolicy(false, POLICY_UPDATE_MIRRORS, REG_SZ, machineMirror, sizeof machineMirror);
    HeapText machine(getMachinePolicyString(POLICY_UPDATE_MIRRORS));
    ASSERT_NE(nullptr, machine.get());
    EXPECT_STREQ(machineMirror, machine.get());
}

} // namespace
