// The update library's export table. Programs load "update.dll" by name and bind each function
// with GetProcAddress under the name given here; nothing links against the library.
// No export throws or crashes on a null or hostile argument; each reports failure by its result
// and leaves the Windows error in the thread's last-error value.
#pragma once

#include <windows.h>
#include <wininet.h>

#ifdef __cplusplus
extern "C" {
#endif

// openCon() -> a WinINet session with the library's time-outs, or null (last error from WinINet).
// The caller owns the handle and closes it with InternetCloseHandle.
typedef HINTERNET (*OPENCON)(void);

// downloadFile(session, url, destination, maxBytes) -> one of DOWNLOAD_*.
// Only http:// and https:// addresses are fetched. The body goes to a temporary file beside the
// destination that is moved into place only when it is complete, so a failure never leaves a
// partial file and never disturbs a file already at the destination.
// maxBytes > 0 is the most the body may hold; 0 means DOWNLOAD_CAP; negative is DOWNLOAD_BAD_ARGUMENT.
// A longer body (or a Content-Length announcing one) is cut off at once: DOWNLOAD_INCOMPLETE with
// last error ERROR_FILE_TOO_LARGE.
typedef int (*DOWNLOADFILE)(HINTERNET session, const wchar_t* url, const wchar_t* destination, int maxBytes);

// The most a download takes when its caller names no limit: no file of the suite comes near it,
// and a mirror that never ends its body must not fill the disk.
#define DOWNLOAD_CAP (256 * 1024 * 1024)

enum {
    DOWNLOAD_OK = 0,
    DOWNLOAD_BAD_ARGUMENT = 1, // null session or text, empty, overlong or not an http(s) address
    DOWNLOAD_NO_RESPONSE = 2,  // no connection, name not resolved, time-out before an answer
    DOWNLOAD_CREATE_FAILED = 3,
    DOWNLOAD_HTTP_STATUS = 4,  // the server answered other than 200; last error = the HTTP status
    DOWNLOAD_WRITE_FAILED = 5,
    DOWNLOAD_INCOMPLETE = 6,   // connection lost, time-out mid-body, shorter than announced, or over the
                               // limit (last error ERROR_FILE_TOO_LARGE)
    DOWNLOAD_UNSIGNED = 7,     // downloadSigned: no signature beside the file (last error the HTTP status), or
                               // one that does not verify with the release key (last error NTE_BAD_SIGNATURE)
};

// downloadSigned(session, url, destination, maxBytes) -> one of DOWNLOAD_*.
// For files that must come from the release key's holder (the program database, the news): also
// fetches url + ".sig2", the detached signature of the file's bytes and of its path in the server
// tree, and lets the file reach the destination only when that signature verifies and the url's
// path ends with the signed path. Nothing unverified is ever left at the destination.
// maxBytes as for downloadFile, but never above 1 MiB, the signed files' own cap (0 means that cap).
typedef int (*DOWNLOADSIGNED)(HINTERNET session, const wchar_t* url, const wchar_t* destination, int maxBytes);

// checkUpdates(quiet, definition) -> -1 error, 0 no update, 1 an update that includes the updater
// (TolvaUpdater.exe or update.dll), 2 an update of the suite's files, 3 only a re-install helps.
// The library never shows a window; `quiet` is accepted for the callers' sake and changes nothing.
// With `definition` non-zero, a result of 1, 2 or 3 leaves the signed definition (format 2) in
// "%TEMP%\Tolva_update.def"; any other result removes a definition file left by an earlier check.
// Kept for older callers: every program of the user can write %TEMP%, so an elevated caller asks
// checkUpdatesTo for a file of its own instead.
typedef int (*CHECKUPDATES)(int quiet, int definition);

// checkUpdatesTo(quiet, definitionPath) -> the same answer as checkUpdates. With 1, 2 or 3 the
// verified definition is written byte for byte, atomically, to definitionPath (a place the caller
// alone can write: the elevated updater must not read what other programs could have put there);
// any other answer deletes a file there. A null or empty path is checkUpdates(quiet, 0).
typedef int (*CHECKUPDATESTO)(int quiet, const wchar_t* definitionPath);

// shuffleMirrors() -> a null-terminated array of at least two mirror texts in the order to try
// them, or null when memory is exhausted. An entry is "https://host[:port][/prefix]",
// "http://host..." or a bare "host[:port][/prefix]" (plain http); mirrorUrl() makes an address of it. The texts live inside the array's own block: free the
// array with free() and never its entries.
typedef wchar_t** (*SHUFFLEMIRRORS)(void);

// md5(path) -> malloc'ed narrow text: 32 lower-case hexadecimal digits. When the file cannot be
// read (missing, a folder, a read error, null path) the text is MD5_UNREADABLE, which is not
// hexadecimal and so equals no digest. The caller frees it with free(). Null only when the
// heap cannot give 33 bytes.
typedef char* (*MD5)(const wchar_t* path);

#define MD5_UNREADABLE "--------------------------------"

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

// The address of `path` ("/program/news.txt") on a mirror as shuffleMirrors lists it: a mirror
// given with its scheme keeps it, a bare host is plain http as it always was.
inline std::wstring mirrorUrl(const wchar_t* mirror, const wchar_t* path) {
    std::wstring url = mirror ? mirror : L"";
    size_t scheme = url.find(L"://");
    bool hasScheme = scheme != std::wstring::npos && scheme > 0;
    for (size_t i = 0; hasScheme && i < scheme; ++i) {
        wchar_t c = url[i];
        hasScheme = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    }
    if (!hasScheme) url.insert(0, L"http://");
    return url + (path ? path : L"");
}

// GetProcAddress's FARPROC converted to one of the types above without -Wcast-function-type noise:
//   auto check = updateProc<CHECKUPDATES>(module, "checkUpdates");
template <typename F>
inline F updateProc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
}
#endif
