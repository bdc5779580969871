// What the end-to-end runs of the real updater share.
#pragma once

#include <windows.h>

#include <map>
#include <string>

std::wstring fromUnix(const char* unixPath);
// Every file below `folder` by its relative path, with its bytes.
std::map<std::wstring, std::string> contents(const std::wstring& folder, const std::wstring& rel = L"");
// A process whose program is `exe`, or 0.
DWORD processOf(const std::wstring& exe);
// A user as after the first-run set-up, so the notifier and the manager start without questions.
void setUpUser();
// An installation of release 1.0.0 from the build, updating from `mirror`.
std::wstring installRelease(const std::wstring& trees, const wchar_t* mirror);
// The same into a folder that already exists (and may hold what an attacker planted).
std::wstring installReleaseAt(const std::wstring& install, const std::wstring& trees, const wchar_t* mirror);

// A program the test started, ended (killed if need be) when the test is done with it.
struct Started {
    PROCESS_INFORMATION pi{};
    Started(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder) {
        std::wstring line = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
            pi = {};
    }
    Started(const Started&) = delete;
    ~Started() {
        if (!pi.hProcess) return;
        if (!ended(0)) TerminateProcess(pi.hProcess, 1), WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    explicit operator bool() const { return pi.hProcess != nullptr; }
    bool ended(DWORD ms = 120000) const { return WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0; }
};

bool runUpdater(const std::wstring& install, DWORD timeoutMs, const wchar_t* arguments = L"/silent");
// A dialog or message box of process `pid` other than `skip`, once it shows; null after `ms`.
HWND dialogOf(DWORD pid, DWORD ms = 60000, HWND skip = nullptr);
std::wstring listed(HWND dialog);
std::wstring updateLog(const std::wstring& install);
std::wstring tempFolder();
std::wstring currentVersion();
