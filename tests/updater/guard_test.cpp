// What keeps the elevated updater to itself: the token it starts the notifier with, its
// machine-wide names, and where it loads libraries from.
#include <gtest/gtest.h>

#include "fixture.h"
#include "updater.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace {

std::wstring textOf(const std::string& bytes) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

std::wstring userOf(HANDLE token) {
    BYTE buffer[256];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// What the seam saw: the token it was handed and the program it was asked to start.
struct Seen {
    std::wstring user, program, line;
    int calls = 0;
} seen;

BOOL recordStart(HANDLE token, const wchar_t* program, wchar_t* line, const wchar_t*, STARTUPINFOW*, PROCESS_INFORMATION* pi) {
    ++seen.calls;
    seen.user = userOf(token);
    seen.program = program;
    seen.line = line;
    // Something real to hand back, so the caller closes what a real start would give it.
    *pi = {};
    pi->hProcess = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
    pi->hThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    return TRUE;
}

class Guard : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = makeTempFolder(L"guard");
        installAt(folder);
        ASSERT_EQ(1, openLog(0));
        seen = {};
    }
    void TearDown() override {
        deleteLog();
        signedInUserToken = savedToken;
        startWithToken = savedStart;
        installAt(exeFolder());
    }
    std::wstring log() {
        closeLog();
        std::wstring text = textOf(readFileBytes(folder + L"\\update.log"));
        openLog(0);
        return text;
    }
    std::wstring folder;
    HANDLE (*savedToken)() = signedInUserToken;
    HANDLE shellTokenForTest() { return savedToken(); }
    decltype(startWithToken) savedStart = startWithToken;
};

} // namespace

// This process's token and the limited half of it, as User Account Control splits an
// administrator's sign-in (Wine makes the split too); null where the system has no split.
struct Tokens {
    HANDLE own = nullptr, limited = nullptr;
    Tokens() {
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &own);
        TOKEN_LINKED_TOKEN linked{};
        DWORD size = 0;
        if (own && GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) limited = linked.LinkedToken;
    }
    ~Tokens() {
        if (own) CloseHandle(own);
        if (limited) CloseHandle(limited);
    }
};

TOKEN_ELEVATION_TYPE elevationOf(HANDLE token) {
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    return type;
}

// The notifier is started with the signed-in user's normal token; where there is no such token it
// is not started at all (the Run value starts it at the next sign-in), and the updater's own token
// is never used for it.
TEST_F(Guard, TheNotifierGetsTheSignedInUsersNormalTokenOrIsNotStarted) {
    Tokens tokens;
    ASSERT_TRUE(tokens.own);
    std::wstring notifier = folder + L"\\Tolva.exe";
    startWithToken = recordStart;
    if (elevationOf(tokens.own) == TokenElevationTypeFull) {
        ASSERT_TRUE(tokens.limited);
        // The shell of a user whose sign-in is split runs with the limited half: taken. A shell that
        // runs with the full token (or an elevated window posing as it) is refused.
        EXPECT_EQ(TokenElevationTypeLimited, elevationOf(tokens.limited));
        EXPECT_TRUE(isNormalTokenFor(tokens.limited, tokens.own));
        EXPECT_FALSE(isNormalTokenFor(tokens.own, tokens.own));
    } else {
        EXPECT_TRUE(isNormalTokenFor(tokens.own, tokens.own)) << "no split: the user's only token";
    }

    // The shell's token as the seam hands it over reaches the start, and nothing else does.
    static HANDLE stand;
    stand = tokens.limited ? tokens.limited : tokens.own;
    signedInUserToken = [] {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), stand, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
        return copy;
    };
    EXPECT_TRUE(startAsSignedInUser(notifier, folder));
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ(notifier, seen.program);
    EXPECT_EQ(L"\"" + notifier + L"\"", seen.line);
    EXPECT_EQ(userOf(stand), seen.user);
    EXPECT_NE(std::wstring::npos, log().find(L"Tolva.exe started with the signed-in user's token.\r\n"));

    // The real source under this system: Wine registers no shell window and gives its shell the full
    // token, so it answers none; on Windows it is the shell's limited token.
    HANDLE real = shellTokenForTest();
    if (real) {
        EXPECT_NE(TokenElevationTypeFull, elevationOf(real));
        CloseHandle(real);
    }

    // No such token (no shell, an elevated shell, a session without a desktop): nothing starts.
    seen = {};
    signedInUserToken = [] {
        SetLastError(ERROR_NO_TOKEN);
        return HANDLE(nullptr);
    };
    EXPECT_FALSE(startAsSignedInUser(notifier, folder));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
    EXPECT_EQ(0, seen.calls);
    EXPECT_NE(std::wstring::npos,
              log().find(L"No normal token of the signed-in user (1008): Tolva.exe starts at the next sign-in.\r\n"));
}

// One updater per machine, whoever is signed in; the manager and the setup program, which run
// without administrator rights, can still see and wait for it.
TEST_F(Guard, TheUpdatersNamesAreMachineWide) {
    std::wstring name = L"Global\\Tolva Updater Test " + std::to_wstring(GetCurrentProcessId());
    EXPECT_FALSE(updaterMutexExists(name.c_str()));
    ASSERT_TRUE(takeUpdaterMutex(name.c_str()));
    EXPECT_TRUE(updaterMutexExists(name.c_str()));
    EXPECT_FALSE(takeUpdaterMutex(name.c_str())) << "a second updater";
    EXPECT_STREQ(L"Global\\Tolva Updater Main", UPDATER_MAIN_MUTEX);
    EXPECT_STREQ(L"Global\\Tolva Updater Install", UPDATER_INSTALL_MUTEX);
    // A name someone else holds under an access list that refuses us is no less taken.
    std::wstring refusing = name + L" refusing";
    HANDLE other = holdNameRefusingOthers(refusing.c_str());
    ASSERT_TRUE(other);
    EXPECT_TRUE(updaterMutexExists(refusing.c_str()));
    EXPECT_FALSE(takeUpdaterMutex(refusing.c_str()));
    CloseHandle(other);
}

// update.dll comes from the installation folder by its full path: none there means none at all, even
// with one in the current folder and on the PATH.
TEST_F(Guard, TheUpdateLibraryComesOnlyFromTheInstallation) {
    std::wstring empty = makeTempFolder(L"noupdate");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(exeFolder().c_str()); // the build's update.dll lies here
    EXPECT_EQ(nullptr, loadUpdateLibrary(empty.c_str()));
    EXPECT_EQ(nullptr, loadUpdateLibrary(nullptr));
    HMODULE real = loadUpdateLibrary(exeFolder().c_str());
    EXPECT_TRUE(real);
    if (real) FreeLibrary(real);
    SetCurrentDirectoryW(previous);
}
