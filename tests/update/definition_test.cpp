// The update definition's reader, the path rule, versions and mirror lists: pure logic, no network.
#include "update.h"
#include "updcore.h"

#include "update_test_support.h"

#include <gtest/gtest.h>

#include <fixture.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Reads the update2.def of a named tree from treesFolder()\www\<tree>\program. The narrow name is
// widened character by character, which only suits ASCII tree names.
std::string published(const char* tree) {
    return readWholeFile(treesFolder() + L"\\www\\" + std::wstring(tree, tree + strlen(tree)) +
                         L"\\program\\update2.def");
}

// Runs the full check, signature included, and keeps only the status.
DefStatus check(const std::string& bytes) {
    Definition def;
    return checkDefinition(bytes.data(), bytes.size(), def);
}

// Each path is judged once as a file entry and once as a folder entry. Deeper files fail while
// deeper folders pass, and device names are refused with or without an extension (CON, nul.txt,
// com1.lng), while COM10 and conx.txt are not device names.
TEST(EntryPath, AcceptsOnlyPathsInsideTheInstallation) {
    struct Case {
        const char* path;
        bool asFile, asFolder;
    } cases[] = {
        {"/Tolva.exe", true, true},
        {"/lang/English.lng", true, true},
        {"/LANG/Deutsch.lng", true, true},
        {"/Tolva v2.chm", true, true},
        {"/help files/Tolva v2.chm", false, true},
        {"/a/b/c.exe", false, true}, // the temporary store has no such folder for files
        {"/", false, false},
        {"", false, false},
        {"Tolva.exe", false, false},
        {"/../Tolva.exe", false, false},
        {"/lang/../../x", false, false},
        {"/./x", false, false},
        {"/lang//x", false, false},
        {"/lang/", false, false},
        {"/C:/Windows/x.exe", false, false},
        {"/x.exe:stream", false, false},
        {"/lang\\x.lng", false, false},
        {"/x%TEMP%", false, false},
        {"/x?.exe", false, false},
        {"/trailing.", false, false},
        {"/trailing ", false, false},
        {"/ leading", false, false},
        {"/CON", false, false},
        {"/nul.txt", false, false},
        {"/lang/com1.lng", false, false},
        {"/COM10", true, true},
        {"/conx.txt", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.asFile, isSafeEntryPath(c.path, true)) << c.path;
        EXPECT_EQ(c.asFolder, isSafeEntryPath(c.path, false)) << c.path;
    }
}

// Versions have one to four dot-separated numbers of at most nine digits each: 123456789.1 passes
// and 1234567890 fails. Missing parts compare as zero, so 1.0 equals 1.0.0, and the parts compare
// as numbers, so 1.10 is newer than 1.9.
TEST(Versions, ParseAndCompareNumerically) {
    for (const char* good : {"1", "1.0", "1.2.3.4", "0.0.0.0", "123456789.1"}) EXPECT_TRUE(isVersion(good)) << good;
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "1.a", "-1", "1 .2", "1234567890", "v1", "1,2"})
        EXPECT_FALSE(isVersion(bad)) << bad;
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"1.0", "1.0.0", 0}, {"1.10", "1.9", 1}, {"1.2", "1.10", -1}, {"2", "1.99.99", 1},
                 {"0.9.0", "1.0.0", -1}, {"999999999", "999999998.9", 1}, {"1.0.0.1", "1", 1}};
    // Each pair is also compared in reverse to check antisymmetry. Results are reduced to -1, 0 or
    // 1 because compareVersions may return any magnitude.
    for (const Case& c : cases) {
        int r = compareVersions(c.a, c.b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
        r = compareVersions(c.b, c.a);
        EXPECT_EQ(-c.sign, (r > 0) - (r < 0)) << c.b << " vs " << c.a;
    }
}

// Only padded base64 whose length is a multiple of 4 is accepted: TWFu gives Man, TWE= gives Ma
// and TQ== gives M. Empty text, line ends, blanks, stray characters and padding anywhere but the
// end are all refused.
TEST(Base64, DecodesStrictly) {
    std::vector<unsigned char> out;
    ASSERT_TRUE(decodeBase64("TWFu", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Man");
    ASSERT_TRUE(decodeBase64("TWE=", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Ma");
    ASSERT_TRUE(decodeBase64("TQ==", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "M");
    for (const char* bad : {"", "TWF", "TW=u", "T===", "TWFu\r\n", "TW u", "TWF*", "=TWF", "TQ==TWFu"})
        EXPECT_FALSE(decodeBase64(bad, out)) << bad;
}

TEST(Definition, PublishedDefinitionParsesAndVerifies) {
    std::string bytes = published("app");
    Definition def;
    ASSERT_EQ(DEF_OK, checkDefinition(bytes.data(), bytes.size(), def));
    EXPECT_EQ("0", def.minVersion);
    EXPECT_EQ("1.1.0", def.version);
    // The first entry is a folder, which carries a size of 0.
    ASSERT_EQ(7u, def.entries.size());
    EXPECT_EQ("+d", def.entries[0].tag);
    EXPECT_EQ("/lang", def.entries[0].path);
    EXPECT_EQ(0u, def.entries[0].size);
    EXPECT_EQ("+f", def.entries[1].tag);
    EXPECT_EQ("/Tolva.exe", def.entries[1].path);
    // The digest is kept as 32 characters of text.
    EXPECT_EQ(32u, def.entries[1].digest.size());
    // Every file's size is the published file's, so the updater can cap each download at it.
    for (const DefEntry& e : def.entries) {
        if (e.tag != "+f") continue;
        std::wstring file = treesFolder() + L"\\www\\app" + std::wstring(e.path.begin(), e.path.end());
        std::replace(file.begin(), file.end(), L'/', L'\\');
        EXPECT_EQ(readWholeFile(file).size(), e.size) << e.path;
    }
    EXPECT_EQ(6300u, def.entries[1].size);
    // The signature covers every line but its own.
    size_t line2 = bytes.find("\r\n") + 2, line3 = bytes.find("\r\n", line2) + 2;
    EXPECT_EQ(bytes.substr(0, line2) + bytes.substr(line3), def.signedBytes);
}

TEST(Definition, ReinstallCarriesTheSetupProgramsDigest) {
    // Uses the reinstall tree, whose definition includes a +s entry for the setup program.
    std::string bytes = published("reinstall");
    Definition def;
    ASSERT_EQ(DEF_OK, checkDefinition(bytes.data(), bytes.size(), def));
    EXPECT_EQ("2.0", def.minVersion);
    const DefEntry* setup = nullptr;
    for (const DefEntry& e : def.entries)
        if (e.tag == "+s") setup = &e;
    ASSERT_NE(nullptr, setup);
    EXPECT_EQ("/Tolva-setup.exe", setup->path);
    EXPECT_EQ(readWholeFile(treesFolder() + L"\\www\\reinstall\\Tolva-setup.exe").size(), setup->size);
    // 33 characters hold the 32 hex digits plus the terminating NUL.
    char hex[33];
    ASSERT_TRUE(md5File((treesFolder() + L"\\www\\reinstall\\Tolva-setup.exe").c_str(), hex));
    EXPECT_EQ(std::string(hex), setup->digest);
}

TEST(Definition, AnyChangedByteBreaksTheSignature) {
    std::string bytes = published("app");
    size_t line2 = bytes.find("\r\n") + 2, line3 = bytes.find("\r\n", line2) + 2;
    // Flip one character in the header, the version and each entry: still well formed, not signed.
    for (size_t at : {size_t{0}, line3, bytes.find("+f/Tolva.exe:") + 13, bytes.size() - 3}) {
        std::string forged = bytes;
        char& c = forged[at];
        // Digits become other digits and letters become other letters, so the text stays well
        // formed and only the signature can refuse it.
        c = isdigit(c) ? (c == '0' ? '1' : '0') : (c == 'a' ? 'b' : (c == 'T' ? 'X' : 'a'));
        DefStatus status = check(forged);
        EXPECT_NE(DEF_OK, status) << "flipped offset " << at;
    }
    // A signature off by one bit.
    std::string forged = bytes;
    // Offset 10 lies inside the base64 text after "SIG ". Swapping A and B changes one bit of the
    // decoded value while the text stays valid, so the result must be a bad signature rather than
    // a bad format.
    forged[line2 + 10] = forged[line2 + 10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(DEF_BAD_SIGNATURE, check(forged));
}

TEST(Definition, HostileTreesAreRefused) {
    struct Case {
        const char* tree;
        DefStatus status;
    } cases[] = {
        {"tampered", DEF_BAD_SIGNATURE}, {"otherkey", DEF_BAD_SIGNATURE}, {"truncated", DEF_BAD_FORMAT},
        {"garbage", DEF_BAD_FORMAT},     {"huge", DEF_BAD_FORMAT},        {"overlong", DEF_BAD_FORMAT},
        {"dotdot", DEF_BAD_PATH},        {"dotdot2", DEF_BAD_PATH},       {"backslash", DEF_BAD_PATH},
        {"colon", DEF_BAD_PATH},         {"drive", DEF_BAD_PATH},         {"drivefile", DEF_BAD_ENTRY},         {"root", DEF_BAD_PATH},
        {"device", DEF_BAD_PATH},        {"deep", DEF_BAD_PATH},          {"shortdigest", DEF_BAD_ENTRY},
        {"unknown", DEF_BAD_ENTRY},      {"badversion", DEF_BAD_VERSION}, {"hugeversion", DEF_BAD_VERSION},
        {"badmin", DEF_BAD_VERSION},     {"setupdeep", DEF_BAD_PATH},     {"setupbare", DEF_BAD_ENTRY},
        {"setuptwice", DEF_BAD_ENTRY},   {"setupnosize", DEF_BAD_ENTRY},  {"nosize", DEF_BAD_ENTRY},
        {"emptysize", DEF_BAD_ENTRY},    {"zeropadded", DEF_BAD_ENTRY},   {"signedsize", DEF_BAD_ENTRY},
        {"hugesize", DEF_BAD_ENTRY},     {"longsize", DEF_BAD_ENTRY},     {"hexsize", DEF_BAD_ENTRY},
        {"twosizes", DEF_BAD_ENTRY},     {"sizeondir", DEF_BAD_PATH},
        // Signed by the right key, but format 1: what older updaters read, never this library.
        {"format1", DEF_BAD_FORMAT},
    };
    // Each hostile tree must be refused with its own specific status, not just any failure.
    for (const Case& c : cases) EXPECT_EQ(c.status, check(published(c.tree))) << c.tree;
}

TEST(Definition, SizesReachTheirLimits) {
    Definition def;
    std::string bytes = published("edgesizes");
    ASSERT_EQ(DEF_OK, checkDefinition(bytes.data(), bytes.size(), def));
    ASSERT_EQ(2u, def.entries.size());
    // 4294967295 is 2^32 - 1, the largest accepted size, and 0 is the smallest.
    EXPECT_EQ(4294967295ull, def.entries[0].size);
    EXPECT_EQ(0u, def.entries[1].size);
}

// parseDefinition skips the signature, so no case here may come back as DEF_BAD_SIGNATURE. Each
// must already be refused by the text rules.
TEST(Definition, MalformedTextIsRefusedBeforeAnyCrypto) {
    std::string good = published("same");
    size_t line2 = good.find("\r\n") + 2;
    // The second line, CRLF included, taken from a real file so the signature text itself is well
    // formed.
    std::string sigLine = good.substr(line2, good.find("\r\n", line2) + 2 - line2);
    // A valid header plus that signature line, so each case below differs from an acceptable
    // prefix only by its own fault.
    std::string head = "TOLVADEF 2 min=0\r\n" + sigLine;
    const std::string DIGEST = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"only header", head},
        {"LF line ends", "TOLVADEF 2 min=0\n" + sigLine.substr(0, sigLine.size() - 2) + "\n1.0\n"},
        {"bare CR", head + "1.0\r"},
        {"no last line end", head + "1.0\r\n+d/lang"},
        {"overlong entry", head + "1.0\r\n-f/" + std::string(92, 'a') + "\r\n"},
        {"NUL byte", head + "1.0\r\n-f/a" + std::string(1, '\0') + "b\r\n"},
        {"non-ASCII", head + "1.0\r\n-f/caf\xc3\xa9.txt\r\n"},
        {"tab", head + "1.0\r\n-f/a\tb\r\n"},
        {"format 1", "TOLVADEF 1 min=0\r\n" + sigLine + "1.0\r\n"},
        {"format 3", "TOLVADEF 3 min=0\r\n" + sigLine + "1.0\r\n"},
        {"no signature line", "TOLVADEF 2 min=0\r\n1.0\r\n-f/a\r\n"},
        {"short signature", "TOLVADEF 2 min=0\r\nSIG AAAA\r\n1.0\r\n"},
        {"signature with blank", "TOLVADEF 2 min=0\r\nSIG " + sigLine.substr(4, 40) + " " + sigLine.substr(45)},
        {"missing digest", head + "1.0\r\n+f/Tolva.exe\r\n"},
        {"digest not hex", head + "1.0\r\n+f/Tolva.exe:0123456789abcdef0123456789abcdeg:1\r\n"},
        {"digest too long", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + "0:1\r\n"},
        {"digest too short", head + "1.0\r\n+f/Tolva.exe:" + DIGEST.substr(1) + ":1\r\n"},
        {"no size", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + "\r\n"},
        {"empty size", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":\r\n"},
        {"size 2^32", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":4294967296\r\n"},
        {"size 10^10 - 1", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":9999999999\r\n"},
        {"size with 11 digits", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":10000000000\r\n"},
        {"size with leading zero", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":01\r\n"},
        {"size 00", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":00\r\n"},
        {"size with sign", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":-1\r\n"},
        {"size with blank", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ": 1\r\n"},
        {"size then more", head + "1.0\r\n+f/Tolva.exe:" + DIGEST + ":1x\r\n"},
        {"setup without size", head + "1.0\r\n+s/setup.exe:" + DIGEST + "\r\n"},
        {"space before path", head + "1.0\r\n+f /Tolva.exe:" + DIGEST + ":1\r\n"},
        {"tag alone", head + "1.0\r\n-f\r\n"},
    };
    for (const Case& c : cases) {
        Definition def;
        DefStatus status = parseDefinition(c.bytes.data(), c.bytes.size(), def);
        EXPECT_NE(DEF_OK, status) << c.what;
        EXPECT_NE(DEF_BAD_SIGNATURE, status) << c.what;
    }
    Definition def;
    // A null buffer with a nonzero length is refused as a format error.
    EXPECT_EQ(DEF_BAD_FORMAT, parseDefinition(nullptr, 10, def));
}

// Generated damage to a signed definition: nothing but the untouched file verifies, and whatever
// merely parses holds only paths the updater may join to the installation folder.
TEST(Definition, DamagedDefinitionsNeverPass) {
    const std::string GOOD = published("app");
    // The fixed seed repeats the same damage on every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(1205);
    // Returns a value from 0 to n-1.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    const std::string PIECES[] = {"..", "/", "\\", ":", "\r\n", "\n", "\r", "+f/", "-d/", "+s/", "CON", " ", std::string(1, '\0'), "\xff",
                                  "0", "9", "99999", "4294967296", "-", "+", ":0"};
    for (int round = 0; round < 400; ++round) {
        std::string bytes = GOOD;
        // One to three edits per round.
        for (int edits = 1 + int(pick(3)); edits > 0; --edits) {
            // at may equal the size, in which case an insert appends and a resize changes nothing.
            size_t at = pick(bytes.size() + 1);
            switch (pick(5)) {
            case 0: if (at < bytes.size()) bytes[at] = char(rng()); break;
            case 1: bytes.erase(at, pick(20)); break;
            case 2: bytes.insert(at, PIECES[pick(std::size(PIECES))]); break;
            case 3: bytes.insert(at, bytes.substr(at, pick(100))); break; // a line or part repeated
            default: bytes.resize(at); break;
            }
        }
        Definition def;
        DefStatus status = checkDefinition(bytes.data(), bytes.size(), def);
        // An edit can leave the bytes unchanged (erasing 0 bytes, for instance), so only a changed
        // file is required to fail.
        if (bytes != GOOD) {
            ASSERT_NE(DEF_OK, status) << "round " << round;
        }
        // Whatever still parses without the signature must meet the rules below.
        if (parseDefinition(bytes.data(), bytes.size(), def) != DEF_OK) continue;
        for (const DefEntry& e : def.entries) {
            // A size only where a file is fetched, and never beyond what 32 bits hold.
            if (e.tag == "+f" || e.tag == "+s") {
                ASSERT_LE(e.size, 4294967295ull) << "round " << round << " " << e.path;
                ASSERT_EQ(32u, e.digest.size()) << "round " << round;
            } else {
                ASSERT_EQ(0u, e.size) << "round " << round;
                ASSERT_TRUE(e.digest.empty()) << "round " << round;
            }
            // Judged apart from the library's own rule: no climbing, no drive, no stream, no other separator.
            ASSERT_EQ('/', e.path[0]) << "round " << round;
            ASSERT_EQ(std::string::npos, e.path.find_first_of("\\:")) << "round " << round;
            // Splits the path at each '/'. Using start <= size means a trailing slash yields an
            // empty name that is caught. For example, /lang/ gives "lang" and then "", and fails.
            for (size_t start = 1; start <= e.path.size();) {
                size_t end = std::min(e.path.find('/', start), e.path.size());
                std::string name = e.path.substr(start, end - start);
                ASSERT_TRUE(name != "" && name != "." && name != "..") << "round " << round << " " << e.path;
                start = end + 1;
            }
        }
    }
}

// Mirrors are split on semicolons, commas, blanks and line ends, so "e f" yields two hosts. Any
// entry that breaks a rule is dropped by itself, while the others are kept.
TEST(Mirrors, ListKeepsHostsWithOrWithoutAnHttpScheme) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> hosts;
    } cases[] = {
        {L"a.example;b.example", {L"a.example", L"b.example"}},
        {L" a.example , b.example:8080\r\n127.0.0.1:81/trees/x ", {L"a.example", L"b.example:8080", L"127.0.0.1:81/trees/x"}},
        // A scheme is kept as given; only http and https are schemes a mirror may have.
        {L"https://a.example;http://b.example;c.example", {L"https://a.example", L"http://b.example", L"c.example"}},
        {L"https://a.example:8443/mirror/tolva", {L"https://a.example:8443/mirror/tolva"}},
        {L"HTTPS://A.example;Http://b.example", {L"HTTPS://A.example", L"Http://b.example"}},
        {L"ftp://x;file://x/y;https:/x;https:x;//x;javascript://x", {}},
        {L"https://;http://;https://:443;https:///x;https://https://x", {}},
        {L"https://a/../b;https://a/..;http://user@b.example;https://u:p@c.example", {}},
        {L"https://a.example/;https://a.example//x;https://a.example\\x", {}},
        {L"a.example/../x;user@b.example;c\\d;e f", {L"e", L"f"}},
        {L"a.example/;/x;:80;[::1]:80", {L"[::1]:80"}},
        {L";;;", {}},
        {L"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hosts, parseMirrorList(c.text)) << (c.text ? c.text : L"(null)");
    // A 5000-character entry is dropped, but the mirror after it survives.
    std::wstring overlong(5000, L'a');
    EXPECT_TRUE(parseMirrorList((overlong + L";ok.example").c_str()) == std::vector<std::wstring>{L"ok.example"});
    // 200 characters with the scheme are the most a mirror may have.
    std::wstring longest = L"https://" + std::wstring(192, L'a'), tooLong = longest + L"a";
    EXPECT_TRUE(parseMirrorList((longest + L";" + tooLong).c_str()) == std::vector<std::wstring>{longest});
}

TEST(Mirrors, AddressKeepsTheGivenSchemeAndDefaultsToHttp) {
    struct Case {
        const wchar_t* mirror;
        const wchar_t* url;
    } cases[] = {
        {L"a.example", L"http://a.example/program/news.txt"},
        {L"a.example:8080/pre", L"http://a.example:8080/pre/program/news.txt"},
        {L"https://a.example", L"https://a.example/program/news.txt"},
        {L"https://a.example:8443/pre", L"https://a.example:8443/pre/program/news.txt"},
        {L"http://a.example", L"http://a.example/program/news.txt"},
        {L"HTTPS://a.example", L"HTTPS://a.example/program/news.txt"},
        // Not a mirror the list keeps, but never turned into http either: the download refuses it.
        {L"ftp://a.example", L"ftp://a.example/program/news.txt"},
        {L"[::1]:80", L"http://[::1]:80/program/news.txt"},
        {L"", L"http:///program/news.txt"},
        {nullptr, L"http:///program/news.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.url), mirrorUrl(c.mirror, L"/program/news.txt")) << (c.mirror ? c.mirror : L"(null)");
}

// Whoever can set the user's proxy (any program of the user, through HKCU) could watch or steer
// what an elevated process fetches; only the machine-wide value is used there.
TEST(Proxy, ElevatedProcessesUseOnlyTheMachineWideProxy) {
    struct Case {
        bool elevated;
        const wchar_t* machineProxy;
        DWORD access;
        const wchar_t* proxy;
    } cases[] = {
        {false, nullptr, INTERNET_OPEN_TYPE_PRECONFIG, L""},
        {false, L"proxy.example:3128", INTERNET_OPEN_TYPE_PRECONFIG, L""},
        {false, L"not a proxy", INTERNET_OPEN_TYPE_PRECONFIG, L""},
        {true, nullptr, INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"proxy.example:3128", INTERNET_OPEN_TYPE_PROXY, L"proxy.example:3128"},
        {true, L"10.0.0.1:8080", INTERNET_OPEN_TYPE_PROXY, L"10.0.0.1:8080"},
        {true, L"[fd00::1]:8080", INTERNET_OPEN_TYPE_PROXY, L"[fd00::1]:8080"},
        {true, L"proxy.example", INTERNET_OPEN_TYPE_DIRECT, L""},          // no port
        {true, L"proxy.example:0", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"proxy.example:65536", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"proxy.example:80x", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L":3128", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"http://proxy.example:3128", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"user@proxy.example:3128", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"a.example:1;b.example:2", INTERNET_OPEN_TYPE_DIRECT, L""}, // one proxy, no list
        {true, L"proxy.example:3128 ", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"proxy..example:3128", INTERNET_OPEN_TYPE_DIRECT, L""},
        {true, L"a:b:3128", INTERNET_OPEN_TYPE_DIRECT, L""},
    };
    for (const Case& c : cases) {
        ProxyChoice choice = chooseProxy(c.elevated, c.machineProxy);
        std::wstring what = std::wstring(c.elevated ? L"elevated, " : L"not elevated, ") +
                            (c.machineProxy ? c.machineProxy : L"(none)");
        EXPECT_EQ(c.access, choice.access) << what;
        EXPECT_EQ(std::wstring(c.proxy), choice.proxy) << what;
    }
    // A 300-character host is refused on length alone.
    EXPECT_FALSE(isValidProxy((std::wstring(300, L'a') + L":80").c_str()));
}

// The detached ".sig2" line and the place it binds a file to.
TEST(DetachedSignature, LineNamesOneSafeTreePath) {
    // 86 characters plus "==" make 88 base64 characters, which decode to 64 bytes.
    const std::string B64(86, 'A');
    const std::string SIGNATURE = B64 + "==";
    struct Case {
        std::string line;
        const char* path; // null: refused
    } cases[] = {
        {"SIG2 /program/news.txt " + SIGNATURE + "\r\n", "/program/news.txt"},
        {"SIG2 /development/database " + SIGNATURE, "/development/database"},
        {"SIG " + SIGNATURE + "\r\n", nullptr},
        {"SIG2 " + SIGNATURE + "\r\n", nullptr},
        {"SIG2 program/news.txt " + SIGNATURE, nullptr},
        {"SIG2 /program/../news.txt " + SIGNATURE, nullptr},
        {"SIG2 /program\\news.txt " + SIGNATURE, nullptr},
        {"SIG2 /C:/news.txt " + SIGNATURE, nullptr},
        {"SIG2 / " + SIGNATURE, nullptr},
        {"SIG2  /program/news.txt " + SIGNATURE, nullptr},
        {"SIG2 /program/news.txt  " + SIGNATURE, nullptr},
        {"SIG2 /program/news.txt " + SIGNATURE + " ", nullptr},
        {"SIG2 /program/news.txt " + SIGNATURE + "\n", nullptr},
        {"SIG2 /program/news.txt " + SIGNATURE + "\r\n\r\n", nullptr},
        {"SIG2 /program/news.txt " + B64 + "=", nullptr},
        {"sig2 /program/news.txt " + SIGNATURE, nullptr},
        {"SIG2 /program/news.txt " + SIGNATURE + std::string(600, 'A'), nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Starting from a non-empty value shows that a refused line leaves the path empty.
        std::string path = "untouched";
        unsigned char signature[SIGNATURE_SIZE];
        bool ok = parseDetachedSignature(c.line.data(), c.line.size(), path, signature);
        EXPECT_EQ(c.path != nullptr, ok) << c.line;
        EXPECT_EQ(c.path ? c.path : "", path) << c.line;
    }
    std::string path;
    unsigned char signature[SIGNATURE_SIZE];
    EXPECT_FALSE(parseDetachedSignature(nullptr, 10, path, signature));
}

// The URL's path must end with the tree path at a '/' boundary, so /news.txt matches
// /program/news.txt but not /program/xnews.txt. Matching is case-sensitive with no percent
// decoding. A query or fragment after the path is ignored, but text inside one or in the host
// never counts.
TEST(DetachedSignature, UrlMustServeTheSignedPath) {
    struct Case {
        const wchar_t* url;
        const char* treePath;
        bool serves;
    } cases[] = {
        {L"http://h/program/news.txt", "/program/news.txt", true},
        {L"https://h:8443/prefix/program/news.txt", "/program/news.txt", true},
        {L"http://h/program/news.txt?x=1", "/program/news.txt", true},
        {L"http://h/program/news.txt#top", "/program/news.txt", true},
        {L"http://h/development/database", "/program/news.txt", false},
        {L"http://h/program/news.txt", "/development/database", false},
        {L"http://h/program/news.txt.sig2", "/program/news.txt", false},
        {L"http://h/program/xnews.txt", "/news.txt", false},
        {L"http://h/program/news.txt", "/news.txt", true},  // a prefix "/program" of the mirror's
        {L"http://h/Program/News.txt", "/program/news.txt", false},
        {L"http://h/program/new%73.txt", "/program/news.txt", false},
        {L"http://h/x?/program/news.txt", "/program/news.txt", false},
        {L"http://h?/program/news.txt", "/program/news.txt", false},
        {L"http://h#/program/news.txt", "/program/news.txt", false},
        {L"http://program/news.txt", "/program/news.txt", false}, // "program" is the host
        {L"/program/news.txt", "/program/news.txt", false},
        {L"http://h/program/news.txt", "", false},
        {nullptr, "/program/news.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.serves, urlServesTreePath(c.url, c.treePath)) << (c.url ? c.url : L"(null)") << " " << c.treePath;
}

} // namespace

// Our MD5 against Windows' own CNG, fed in uneven pieces, on lengths around the 64-byte block and its
// 56-byte padding boundary (the RFC's examples go through the md5 export in update_dll_tests).
TEST(Md5, MatchesWindowsPieceByPiece) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    ASSERT_TRUE(BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0)));
    // 70000 bytes from a linear congruential generator with a fixed seed, keeping the top 8 bits
    // of each state.
    std::string data(70000, '\0');
    unsigned seed = 7;
    for (char& ch : data) ch = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    // 55, 56 and 57 sit at the point where padding needs a second block, and 63, 64 and 65 sit at
    // the block size itself.
    for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 128, 4097, 70000}) {
        unsigned char raw[16];
        BCRYPT_HASH_HANDLE hash = nullptr;
        ASSERT_TRUE(BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)));
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(data.data()), static_cast<ULONG>(length), 0);
        ASSERT_TRUE(BCRYPT_SUCCESS(BCryptFinishHash(hash, raw, 16, 0)));
        BCryptDestroyHash(hash);
        char expected[33];
        // snprintf with a size of 3 writes two lowercase hex digits plus a NUL that the next digit
        // overwrites.
        for (int i = 0; i < 16; ++i) snprintf(expected + 2 * i, 3, "%02x", raw[i]);
        char ours[33];
        Md5 m;
        md5Init(m);
        // Uneven pieces cross the block boundary at every offset.
        for (size_t at = 0, piece = 1; at < length; at += piece, piece = piece % 97 + 1)
            md5Update(m, data.data() + at, std::min(piece, length - at));
        md5Final(m, ours);
        EXPECT_STREQ(expected, ours) << length;
    }
    BCryptCloseAlgorithmProvider(alg, 0);
}
