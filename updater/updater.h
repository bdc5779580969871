// The updater: its log, and the running programs that hold files an update must replace.
// Declared here so the tests can drive each piece without an update run.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "update.h"
#include "updcore.h"

// Resource and control ids (shared with updater.rc, which reads only the #defines).
#include "resource.h"

// The update log in the installation folder: UTF-16LE, no byte-order mark, flushed at every write.
extern FILE* logfile;
int openLog(int header);
void logit(const wchar_t* text);
void logiti(const wchar_t* format, long long value);
void logitii(const wchar_t* format, long long first, long long second);
void closeLog();
void deleteLog();
// The file the log goes to; empty when the installation folder is unknown.
std::wstring logPath();

// Programs, by the full path of their main module (compared ignoring case), that hold a file an
// update must replace. An entry whose program has ended is emptied in place.
extern StringList* procs;
// A handle (query, read, terminate, wait) of a process whose main module is `path`, or null.
HANDLE getProcHandle(const wchar_t* path);
// The main-module paths of the processes that have `path` loaded, and their number.
wchar_t** findLoadedModule(const wchar_t* path, int* count);
int checkProcesses();
void killAll();
INT_PTR CALLBACK ProcessDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The update library and what a download phase binds from it.
extern HMODULE udDll;
extern HINTERNET con;
extern wchar_t** mirrors;
extern DOWNLOADFILE downloadFilex;
extern MD5 md5x;
extern std::wstring tempStore; // where the download phase puts the files, inside the working area
extern int restartTolva;

// Reads the definition file whole and checks it as the library did: shape, paths and signature.
// Anything but a definition signed with the release key is refused (logged), whoever wrote it, and
// so is a release older than the installed one: CurrentVersion never goes down.
bool readDefinition(const wchar_t* path, Definition& def);
// The installed release (HKLM CurrentVersion), empty when missing or not a version.
std::string installedVersion();
int createFolder(const wchar_t* path);
int doesMD5Match(const wchar_t* file, const char* digest);
// The file opened so that nobody can change, replace or rename it, once it has matched `digest`
// under that hold; null (and nothing held) otherwise. What is then copied or started is what was checked.
HANDLE holdVerified(const wchar_t* path, const char* digest);
// The file opened as itself (a link is refused) and held against change, rename and deletion.
HANDLE holdFile(const std::wstring& path);
// Copies what `in` holds to `target`, hashing the very bytes it writes, and flushes it to the disk;
// a mismatch with `digest` (matched false) or a failure leaves no target.
bool copyVerified(HANDLE in, const std::wstring& target, const std::string& digest, bool& matched);
// Downloads entry `path` into `folder` from mirror 0, then mirror 1, taking at most `size` bytes.
// With a digest, a file that does not match it counts as a failed download from that mirror and is
// not kept.
int executeDownload(const wchar_t* path, const wchar_t* folder, const char* digest, unsigned long long size);
// Every "+f" file whose installed copy differs goes into the temporary store, checked against its
// digest; fills `procs` with the programs that hold one and stops the notifier among them.
int downloadUpdateFiles(const Definition& def);
// The installed place of an entry path ("/lang/x.lng" -> "<folder>\lang\x.lng").
std::wstring entryPath(const std::wstring& folder, const std::string& path);

// Applying an update is all or nothing. Before a file or folder is replaced or removed, the old one
// is moved aside into BACKUP_FOLDER inside the installation, and every step is written first to
// the journal there and flushed; its last line, the commit, makes the update complete. The next
// run after one that was stopped puts an uncommitted update back and completes a committed one.
#define BACKUP_FOLDER L"\\~update-backup"
// The installed files the update must replace or delete that some program holds so that they
// cannot be (one the updater could not see or stop, such as another user's notifier).
std::vector<std::wstring> filesInUse(const Definition& def, const wchar_t* installDir);
// Applies and commits; 1 when committed.
int performUpdate(const Definition& def, const wchar_t* installDir);
// For the tests: called at each point between two durable actions of performUpdate, numbered from
// 0; answering 1 makes the next action fail, 2 stops the update dead there as a kill would.
extern int (*applyPointHook)(int point);
// Puts back what an uncommitted update changed, as its journal says; 1 when there was nothing to
// undo or all of it was undone.
int undoUnfinishedUpdate(const wchar_t* installDir);
// What the next run does first: completes a committed update (records it, drops the old copies),
// keeps the hand-over to `continuing` (the "/force" run of that release), puts back anything else.
int settleUnfinishedUpdate(const wchar_t* installDir, const std::string& continuing);
// Forgets the old copies of a committed update, the journal last.
void dropBackup(const wchar_t* installDir);
// Records LastUpdate and the release, never lowering CurrentVersion, and flushes the key.
bool recordRelease(const std::string& version);
// The install run's part of an update: a journal that names the release, then each of the
// updater's own files written under another name and moved over the installed one.
int beginHandover(const wchar_t* installDir, const std::string& version);
int replaceInstalledFile(const wchar_t* installDir, const std::string& path, HANDLE source, const std::string& digest);
void delTempStore();

// The working area: inside the installation, beside the backup, writable by administrators only.
// Held open as itself for the run; what an earlier run left is removed without following links.
#define WORK_FOLDER L"\\~update-work"
extern std::wstring workArea;
std::wstring workPath(const wchar_t* name);
// Creates or opens the working area, refuses a link there, and empties it but for `keep`.
bool openWorkArea(const wchar_t* installDir, const wchar_t* keep);
// Holds the working area as it is (the install run, which runs from it).
bool attachWorkArea(const wchar_t* installDir);
bool createWorkFolder(const wchar_t* name);
// The updater's own folders are checked as themselves: opened without following a link, and
// compared (resolved name, volume) with their parent's place and their own name.
HANDLE openFolderAsItself(const std::wstring& folder);
bool isPlainFolderHandle(HANDLE h, const std::wstring& folder);
// A folder of the updater's own that is a link is never entered: at most the link itself goes,
// logged. True when the folder is missing or a plain folder where it belongs.
bool refuseLinkedFolder(const std::wstring& folder);
void logRefusedPath(const std::wstring& path);
void clearWorkArea(const wchar_t* keep);
void closeWorkArea();

// Elevation guards (guard.cpp).
// Libraries loaded at run time come from System32 only.
void restrictDllSearch();
// update.dll from the installation folder by its full path, never by the search order.
HMODULE loadUpdateLibrary(const wchar_t* installDir);
// Closes a connection from openCon through the WinINet that update.dll loaded.
void closeConnection(HINTERNET& connection);
#define UPDATER_MAIN_MUTEX L"Global\\Tolva Updater Main"
#define UPDATER_INSTALL_MUTEX L"Global\\Tolva Updater Install"
// Machine-wide: one updater per installation whoever is signed in. True when this process took it.
bool takeUpdaterMutex(const wchar_t* name);
bool updaterMutexExists(const wchar_t* name);
// Until the process that holds the mutex has ended, or `ms` passed.
void waitForUpdaterMutex(const wchar_t* name, DWORD ms);
// Starts a program with the signed-in user's normal token (the shell's), never the updater's own;
// false, logged, when no such token can be had. Seams for the tests: where the token comes from
// and how the process is made.
bool startAsSignedInUser(const std::wstring& program, const std::wstring& folder);
// Whether `candidate` may stand for the user's normal token beside this process's own token `own`.
bool isNormalTokenFor(HANDLE candidate, HANDLE own);
extern HANDLE (*signedInUserToken)();
extern BOOL (*startWithToken)(HANDLE token, const wchar_t* program, wchar_t* commandLine, const wchar_t* folder,
                              STARTUPINFOW* si, PROCESS_INFORMATION* pi);

// The update run (updater.cpp).
int updateProgram(int silent);
int installUpdater(const wchar_t* ownPath, const wchar_t* installDir);
// The whole program: its command line (without the program name) in, its exit code out.
int runUpdater(const wchar_t* commandLine);
// The MD5 of the update.dll built with this updater (32 lower-case hexadecimal digits).
extern const char UPDATE_DLL_MD5[];

// ---- Publisher ----------------------------------------------------------------------------------

// What Windows says of a file's Authenticode signature.
enum class SignatureTrust {
    Unsigned,  // none
    Trusted,   // whole, matching the file, under a root this PC trusts
    Untrusted, // whole and matching, under a root this PC does not trust (a private or test one)
    Broken,    // the file was changed after signing, or the signature is damaged or distrusted
};
struct Signature {
    SignatureTrust trust = SignatureTrust::Unsigned;
    std::string signer; // SHA-256 of the signing certificate, lower-case hex; empty when unknown
};
SignatureTrust trustOfStatus(LONG winVerifyTrustStatus);
// Stand-ins for the tests: WinVerifyTrust, and the signing certificate of a file's embedded signature.
extern SignatureTrust (*verifyTrustFor)(const wchar_t* path, HANDLE file);
extern std::string (*signerOf)(const wchar_t* path);
Signature signatureOf(const wchar_t* path, HANDLE file);
// Why a program signed as `theirs` may not be started by an updater signed as `mine`, or null
// when it may: an unsigned updater checks nothing; a signed one starts only what the same
// certificate signed, whole, and trusted by Windows wherever this updater is.
const char* publisherRefusal(const Signature& mine, const Signature& theirs);
// publisherRefusal for the held file at `path` against this running updater; a refusal is logged.
bool samePublisher(const wchar_t* path, HANDLE file);
