/*
 * Test helpers that set up the registry, files, processes and windows a test needs on Windows. The
 * registry helpers write or delete the machine-wide and per-user keys named by TOLVA_KEY and the
 * policy key under HKLM or HKCU, so a test can start from a first-run state. The file helpers make
 * unique temp folders and write or read whole files. runCapture starts a child process with its
 * output sent into a pipe and returns the decoded text. The window helpers poll for a process's
 * top-level window and read tab captions, and saveScreenshot stores the virtual screen as a BMP.
 */
#include "fixture.h"

#include <sddl.h>

#include <commctrl.h>

#include "common.h"

#include <stdexcept>

// GetModuleFileNameW returns the number of characters copied, and cutting at the last backslash
// drops the file name, so C:\b\bin\tests.exe gives C:\b\bin.
std::wstring exeFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\'));
}

void installAt(const std::wstring& folder) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        throw std::runtime_error("cannot create the machine-wide key");
    // The size is in bytes and counts the terminating NUL at two bytes per wchar_t, so a
    // 10-character folder is stored as 22 bytes.
    RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * 2));
    RegCloseKey(key);
}

// Both calls' results are ignored, so removing keys that are already absent reports nothing.
void removeMachineSettings() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, TOLVA_KEY); RegDeleteKeyW(HKEY_LOCAL_MACHINE, TOLVA_KEY); }

void removeUserSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, TOLVA_KEY); RegDeleteKeyW(HKEY_CURRENT_USER, TOLVA_KEY); }

// Creates the per-user key if it is missing and stores a 4-byte REG_DWORD; it throws only when the
// key can't be created or opened.
void setUserDword(const wchar_t* name, DWORD value) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, TOLVA_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        throw std::runtime_error("cannot create the per-user key");
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Each name joins the temp path, the tag, the process id and a serial number, so separate test
// processes and repeated calls get different folders. For example, tag x in process 412 first
// tries %TEMP%\tolva-x-412-1.
std::wstring makeTempFolder(const wchar_t* tag) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Shared by every call in the process and never reset, so a name is not tried twice within one
    // run.
    static int serial = 0;
    for (;;) {
        std::wstring path = std::wstring(temp) + L"tolva-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(++serial);
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
        // An existing folder only moves on to the next serial number; any other failure throws
        // instead of looping forever.
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temp folder");
    }
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other handles out while it
    // is being written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a file");
    DWORD written;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

std::string readFileBytes(const std::wstring& path) {
    // Sharing write access as well as read access lets this open a file that another process still
    // holds open for writing.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // A missing or unopenable file gives the same empty result as an empty file.
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string bytes(GetFileSize(f, nullptr), '\0');
    DWORD got = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(f);
    // Trims to the bytes actually read, in case fewer arrived than GetFileSize reported.
    bytes.resize(got);
    return bytes;
}

std::string utf16(const std::wstring& text) {
    // Copies the raw wchar_t storage at two bytes per unit in the machine's order, which is
    // little-endian on Windows. For example, L"Hi" becomes 4 bytes.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::wstring runCapture(const std::wstring& commandLine, DWORD* exitCode) {
    // The pipe handles are created inheritable so the child can receive the write end as its
    // stdout and stderr.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    // The read end is made non-inheritable so the child holds only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify the command-line buffer, so it gets a writable copy.
    std::wstring cmd = commandLine;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        throw std::runtime_error("cannot start a child process");
    }
    // The parent's copy of the write end must be closed. Otherwise ReadFile would never see the
    // pipe break after the child exits, and the loop would block forever.
    CloseHandle(writeEnd);
    std::string out;
    char buf[4096];
    DWORD got;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    if (exitCode) *exitCode = code;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The first call only measures the wide length, and the second converts, using the OEM code
    // page that console programs write in.
    int n = MultiByteToWideChar(CP_OEMCP, 0, out.data(), static_cast<int>(out.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, out.data(), static_cast<int>(out.size()), wide.data(), n);
    return wide;
}

bool saveScreenshot(const std::wstring& path) {
    // The virtual screen spans every monitor, and its origin can be negative, which is why the
    // BitBlt source starts at SM_XVIRTUALSCREEN and SM_YVIRTUALSCREEN.
    int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height makes the DIB bottom-up, which is the row order a BMP file stores, so the
    // bits can be written unchanged.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
           SRCCOPY);
    // Finishes any pending GDI drawing before the DIB bits are read directly.
    GdiFlush();
    // BMP rows are padded to a multiple of 4 bytes. For example, a width of 1001 gives 3003 bytes
    // rounded up to a stride of 3004.
    DWORD stride = ((w * 3 + 3) & ~3), size = stride * h;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    // At 24 bits there is no palette, so the pixels start right after the two headers.
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + size;
    std::string out(reinterpret_cast<const char*>(&fh), sizeof fh);
    out.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
    out.append(static_cast<const char*>(bits), size);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    try {
        writeFile(path, out);
    } catch (...) {
        // Only a failure to write the file is reported as false.
        return false;
    }
    return true;
}

namespace {

// Carries the search from findWindowOf into the EnumWindows callback: the process id, class and
// window to skip go in, and hwnd comes out (it stays null if nothing matches).
struct Found {
    DWORD pid;
    const wchar_t* cls;
    HWND skip;
    HWND hwnd = nullptr;
};

BOOL CALLBACK findTopLevel(HWND hwnd, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != f->pid || hwnd == f->skip || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (wcscmp(cls, f->cls) != 0) return TRUE;
    f->hwnd = hwnd;
    // Returning FALSE stops EnumWindows at the first match, and every non-match returns TRUE to
    // keep enumerating.
    return FALSE;
}

} // namespace

// Polls every 25 ms. The do-while searches at least once even with a timeout of 0, and the
// unsigned tick subtraction stays correct across a GetTickCount wraparound.
HWND findWindowOf(DWORD pid, const wchar_t* cls, DWORD timeoutMs, HWND skip) {
    DWORD start = GetTickCount();
    do {
        // A fresh Found for each pass, so hwnd starts out null every time.
        Found f{pid, cls, skip};
        EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&f));
        if (f.hwnd) return f.hwnd;
        Sleep(25);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

std::wstring tabTitle(HWND tabs, int tab) {
    wchar_t title[256] = L"";
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = 256;
    SendMessageW(tabs, TCM_GETITEMW, tab, reinterpret_cast<LPARAM>(&item));
    // If the message fails, the buffer keeps its initial empty string and that is returned.
    return title;
}

HANDLE holdNameRefusingOthers(const wchar_t* name) {
    PSECURITY_DESCRIPTOR none = nullptr;
    // The SDDL "D:" gives a DACL with no entries, which grants access to no one. A null return
    // means the descriptor could not be built.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &none, nullptr)) return nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, none, FALSE};
    // A manual-reset, unsignaled event. The caller owns the returned handle, and the name stays
    // held until that handle is closed.
    HANDLE held = CreateEventW(&sa, TRUE, FALSE, name);
    // The descriptor is only needed while the object is created, so it is freed right after.
    LocalFree(none);
    return held;
}

void setPolicy(bool user, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    // KEY_WOW64_64KEY makes both 32-bit and 64-bit test builds write the 64-bit view. If the key
    // can't be created, the value is silently not written.
    if (RegCreateKeyExW(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, L"Software\\Policies\\Ondrel\\Tolva", 0,
                        nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void setPolicyDword(bool user, const wchar_t* name, DWORD value) { setPolicy(user, name, REG_DWORD, &value, sizeof value); }

void setPolicyText(bool user, const wchar_t* name, const std::wstring& text) {
    // The byte count includes the terminating NUL.
    setPolicy(user, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void clearPolicy(bool user, const wchar_t* name) {
    HKEY key;
    // Opens without creating, so clearing a value under a missing key does nothing.
    if (RegOpenKeyExW(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, L"Software\\Policies\\Ondrel\\Tolva", 0,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

void removePolicies() {
    // Removes the policy tree under both roots, ignoring failures such as an absent key.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        RegDeleteTreeW(root, L"Software\\Policies\\Ondrel\\Tolva");
}
