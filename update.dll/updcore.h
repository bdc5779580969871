// The update library's inner units, kept in the static library `updcore` so the tests can reach the
// pure logic and the updater can check a definition with the very code that accepted it.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>
#include <vector>

// ---- Update definition (definition.cpp) ----------------------------------------------------------
//
// The definition as published on the mirrors (format 2, DEFINITION_PATH) and as left for the
// updater, byte for byte:
//   line 1  "TOLVADEF 2 min=<version>"  format tag; installations older than <version> need a re-install
//   line 2  "SIG <base64>"              ECDSA P-256 over SHA-256 of the file with line 2 taken out
//   line 3  "<version>"                 the release
//   line 4+ "+f/path:md5:size", "-f/path", "+d/path", "-d/path" (tag, then the path at once), or empty;
//           at most one "+s/name:md5:size", the setup program for a re-install (never installed)
// Every line ends with CR LF and is at most DEF_MAX_LINE bytes with it (the updater's line buffer).
// A size is the file's length in bytes: decimal, no sign, no leading zero but in "0" itself, at most
// DEF_MAX_FILE_SIZE, so the updater can cap each download at what was signed.
// Format 1 (no sizes, "/program/update.def") is still published for older updaters; this library
// reads format 2 only.

constexpr wchar_t DEFINITION_PATH[] = L"/program/update2.def";
constexpr size_t DEF_MAX_LINE = 96;
constexpr size_t DEF_MAX_SIZE = 64 * 1024;
constexpr unsigned long long DEF_MAX_FILE_SIZE = 4294967295ull;
constexpr size_t SIGNATURE_SIZE = 64; // r || s, 32 bytes each

struct DefEntry {
    std::string tag;    // "+f", "-f", "+d", "-d" or "+s"
    std::string path;   // "/name" or "/folder/name"
    std::string digest; // "+f" and "+s" only: 32 hexadecimal digits
    unsigned long long size = 0; // "+f" and "+s" only: the file's length in bytes; 0 for other tags
};

struct Definition {
    std::string minVersion;
    std::string version;
    std::vector<DefEntry> entries;
    std::string signedBytes;                 // line 1 and lines 3 on, as the signature covers them
    unsigned char signature[SIGNATURE_SIZE]; // decoded from line 2
};

enum DefStatus {
    DEF_OK = 0,
    DEF_BAD_FORMAT,    // size, line ends, line length, bytes outside printable ASCII, header lines
    DEF_BAD_VERSION,   // line 1's minimum or line 3
    DEF_BAD_ENTRY,     // an entry's shape or digest
    DEF_BAD_PATH,      // an entry path that could leave the installation folder or alias a file
    DEF_BAD_SIGNATURE, // does not verify with the library's release key
};

// Checks shape and paths only; the signature is decoded but not verified.
DefStatus parseDefinition(const char* data, size_t size, Definition& out);
// parseDefinition, then the signature against the release key built into this library.
DefStatus checkDefinition(const char* data, size_t size, Definition& out);
// The same check against another P-256 public key (X || Y, 64 bytes); for tests and key rotation.
DefStatus checkDefinitionWithKey(const char* data, size_t size, const unsigned char publicXY[64], Definition& out);

// A detached signature, the file "<name>.sig2" published beside a signed file:
// "SIG2 <tree path> <base64 of r || s>" and an optional CR LF, nothing else. The signature covers
// SHA-256 of "TOLVASIG2 " + tree path + "\n" + the file's bytes, so a signed file cannot pass for
// another one of the tree (the news for the database). The tree path follows the entry path rule
// for folders. (The older "<name>.sig", "SIG <base64>" over the bytes alone, is still published for
// older installations; this library no longer reads it.)
constexpr size_t SIGNATURE_FILE_LIMIT = 512;
bool parseDetachedSignature(const char* data, size_t size, std::string& treePath,
                            unsigned char signature[SIGNATURE_SIZE]);
// What a ".sig2" signature covers.
std::string detachedMessage(const std::string& treePath, const std::string& body);
// True when the path of `url` is the tree path or ends with it (a mirror may serve its tree below
// a prefix); the tree path begins with '/', so the match always falls on a name boundary.
bool urlServesTreePath(const wchar_t* url, const std::string& treePath);
// True when `signatureFile` is a ".sig2" of `body` by the key (X || Y), for a tree path that `url` serves.
bool verifyDetached(const std::string& body, const std::string& signatureFile, const wchar_t* url,
                    const unsigned char publicXY[64]);

// A path the updater may join to the installation folder: "/" then names of letters, digits,
// '.', '_', '-' and ' ' joined by "/"; no "." or ".." name, no name ending in '.' or ' ', no
// device name. "+f" files may lie only at the top or in /lang/, the temporary store's layout.
bool isSafeEntryPath(const std::string& path, bool isFile);

// Dotted decimal versions of 1 to 4 parts, each at most 9 digits.
bool isVersion(const std::string& text);
// <0, 0, >0 as a is older, equal, newer than b; missing trailing parts count as 0. Both must be valid.
int compareVersions(const std::string& a, const std::string& b);

// Strict base64 (no whitespace, padding required); false on any stray character.
bool decodeBase64(const std::string& text, std::vector<unsigned char>& out);
// "SIG <base64 of r || s>", the definition's line 2 and a detached signature's one line.
bool parseSignatureLine(const std::string& line, unsigned char signature[SIGNATURE_SIZE]);

// ---- Hashing and signatures (crypto.cpp): MD5 of our own, SHA-256 and ECDSA on Windows' CNG -----------------------------

// MD5 of a file as 32 lower-case hex digits; false when it cannot be read to the end.
bool md5File(const wchar_t* path, char hex[33]);
// The same from the current position of an open file to its end.
bool md5Handle(HANDLE file, char hex[33]);
// MD5 in pieces, for data hashed on its way somewhere else.
struct Md5 {
    unsigned int state[4];
    unsigned long long length;
    unsigned char buffer[64];
};
void md5Init(Md5& m);
void md5Update(Md5& m, const void* data, size_t size);
void md5Final(Md5& m, char hex[33]);
bool sha256(const void* data, size_t size, unsigned char digest[32]);
bool verifyP256(const void* message, size_t size, const unsigned char signature[SIGNATURE_SIZE],
                const unsigned char publicXY[64]);
// The release key compiled into this build (X || Y).
extern const unsigned char RELEASE_KEY[64];

// ---- Network (net.cpp) ----------------------------------------------------------------------------

HINTERNET openSession();
// Whether this process runs elevated; a seam the tests set. Elevated, the proxy of the user's own
// settings (HKCU, which every program of the user can write) is never used.
extern bool (*processIsElevated)();
bool tokenIsElevated();
struct ProxyChoice {
    DWORD access;      // INTERNET_OPEN_TYPE_PRECONFIG, _DIRECT or _PROXY
    std::wstring proxy; // "host:port" for _PROXY
};
// The session's proxy: not elevated, the user's settings (PRECONFIG); elevated, the machine-wide
// `machineProxy` (HKLM UpdateProxy) when it is a valid "host:port", else a direct connection.
ProxyChoice chooseProxy(bool elevated, const wchar_t* machineProxy);
bool isValidProxy(const wchar_t* text);
// Milliseconds a transfer may go without receiving a byte: HKLM UpdateTimeout (REG_DWORD,
// 500..600000) or 30 s. Applied to every session we open and enforced by our own watchdog.
DWORD transferTimeout();
// Sink for a body: false stops the transfer as a write failure.
typedef bool (*BodySink)(void* context, const void* data, DWORD size);
// One GET of at most `limit` bytes (> 0); a DOWNLOAD_* result (never DOWNLOAD_CREATE_FAILED). A body
// over the limit, or announced so, is DOWNLOAD_INCOMPLETE with ERROR_FILE_TOO_LARGE, read no further.
int fetchUrl(HINTERNET session, const wchar_t* url, BodySink sink, void* context, unsigned long long limit);
int downloadToFile(HINTERNET session, const wchar_t* url, const wchar_t* destination, unsigned long long limit);
// At most `limit` bytes into `out`; a longer body is DOWNLOAD_INCOMPLETE (ERROR_FILE_TOO_LARGE).
int downloadToMemory(HINTERNET session, const wchar_t* url, size_t limit, std::string& out);

// ---- Mirrors and the update check (check.cpp) ------------------------------------------------------

// Mirrors from a list separated by ';', ',' or white space. A mirror is "name[:port][/prefix]" of
// letters, digits and ".-_:/[]", optionally after "https://" or "http://"; anything else (another
// scheme, "..", '@', '\', controls) is dropped. Entries are kept as given, scheme and all.
std::vector<std::wstring> parseMirrorList(const wchar_t* text);
// The administrator's list (HKLM UpdateMirrors) when it holds a valid host, else the built-in one.
std::vector<std::wstring> configuredMirrors();
void shuffleHosts(std::vector<std::wstring>& hosts);

// Decides -1/0/1/2/3 for a checked definition against an installation.
// `installed` may be empty (no CurrentVersion): then neither rollback nor minimum can be judged.
int decideUpdate(const Definition& def, const std::wstring& installDir, const std::string& installed);
// The whole check behind the checkUpdates exports. With a path, a 1, 2 or 3 leaves the verified
// definition there and any other answer deletes a file there; null leaves nothing anywhere.
int checkForUpdates(const wchar_t* definitionPath);
// checkUpdates(quiet, definition): the same with "%TEMP%\Tolva_update.def" or no file.
int checkForUpdatesInTemp(bool keepDefinition);

// The largest signed file (the database, the news) taken; a longer one is DOWNLOAD_INCOMPLETE.
constexpr size_t SIGNED_FILE_LIMIT = 1024 * 1024;
// Fetches `url` (at most `limit` bytes, itself at most SIGNED_FILE_LIMIT) and `url` + ".sig2"; only
// a body whose signature verifies with the key, for a tree path the url serves, reaches
// `destination` (atomically). A DOWNLOAD_* result, DOWNLOAD_UNSIGNED for a missing or bad signature.
int downloadSignedFile(HINTERNET session, const wchar_t* url, const wchar_t* destination,
                       const unsigned char publicXY[64], size_t limit = SIGNED_FILE_LIMIT);

// Writes beside `path` and moves into place; false leaves nothing new behind.
bool writeFileAtomically(const std::wstring& path, const std::string& bytes);
