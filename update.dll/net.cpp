// HTTP through WinINet. A download is either complete at its destination or not there at all.
#include "updcore.h"

#include "common.h"
#include "update.h"

#include <cwchar>

namespace {

// Long enough for a slow mirror, short enough that a dead one does not freeze a check for minutes.
constexpr DWORD CONNECT_TIMEOUT_MS = 15000;
constexpr DWORD TRANSFER_TIMEOUT_MS = 30000; // without a byte received; HKLM UpdateTimeout overrides
constexpr DWORD MIN_TIMEOUT_MS = 500, MAX_TIMEOUT_MS = 600000;
constexpr size_t MAX_URL = 2048;
constexpr DWORD BUFFER_SIZE = 256 * 1024;

struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET x) : h(x) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    // Closing must not overwrite the error the caller is about to report.
    ~Internet() {
        if (!h) return;
        DWORD error = GetLastError();
        InternetCloseHandle(h);
        SetLastError(error);
    }
};

bool isHttpUrl(const wchar_t* url) {
    size_t n = wcsnlen(url, MAX_URL + 1);
    if (n == 0 || n > MAX_URL) return false;
    for (size_t i = 0; i < n; ++i)
        if (url[i] <= L' ' || url[i] == 0x7F) return false; // no header splitting, no blanks
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    if (!InternetCrackUrlW(url, static_cast<DWORD>(n), 0, &parts)) return false;
    if (parts.dwHostNameLength == 0) return false;
    return parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS;
}

bool queryLength(HINTERNET request, ULONGLONG& length) {
    wchar_t text[32];
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return false;
    wchar_t* end = nullptr;
    length = wcstoull(text, &end, 10);
    return end != text && *end == 0;
}

struct FileSink {
    HANDLE file;
};

bool writeToFile(void* context, const void* data, DWORD size) {
    HANDLE file = static_cast<FileSink*>(context)->file;
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool appendToMemory(void* context, const void* data, DWORD size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    return true;
}

// "host:port" with a port of 1..65535; the host of the same letters as a mirror's host.
bool isProxyHostChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'-' || c == L'_' || c == L':' || c == L'[' || c == L']';
}

// Folder part of a path, for a temporary file beside it; "." when the path names no folder.
std::wstring folderOf(const wchar_t* path) {
    const wchar_t* slash = nullptr;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') slash = p;
    if (!slash) return L".";
    if (slash == path) return std::wstring(path, 1);
    if (slash == path + 2 && path[1] == L':') return std::wstring(path, 3); // "C:\name"
    return std::wstring(path, slash);
}

} // namespace

bool isValidProxy(const wchar_t* text) {
    if (!text) return false;
    size_t n = wcsnlen(text, 201);
    if (n == 0 || n > 200) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isProxyHostChar(text[i])) return false;
    std::wstring proxy(text, n);
    size_t colon = proxy.rfind(L':');
    if (colon == std::wstring::npos || colon == 0 || colon + 1 == n || n - colon - 1 > 5) return false;
    unsigned long port = 0;
    for (size_t i = colon + 1; i < n; ++i) {
        if (proxy[i] < L'0' || proxy[i] > L'9') return false;
        port = port * 10 + static_cast<unsigned long>(proxy[i] - L'0');
    }
    if (port == 0 || port > 65535) return false;
    std::wstring host = proxy.substr(0, colon);
    if (host.find(L"..") != std::wstring::npos || host[0] == L'.' || host[0] == L'-') return false;
    // A bracketed address is an IPv6 one, whole; otherwise no colon inside the host.
    if (host[0] == L'[') return host.size() > 2 && host.back() == L']' && host.find(L']') == host.size() - 1;
    return host.find_first_of(L":[]") == std::wstring::npos;
}

ProxyChoice chooseProxy(bool elevated, const wchar_t* machineProxy) {
    // A program running as the user can set the user's proxy and read every request an elevated
    // updater makes; only an administrator can set the machine-wide one.
    if (!elevated) return {INTERNET_OPEN_TYPE_PRECONFIG, L""};
    if (isValidProxy(machineProxy)) return {INTERNET_OPEN_TYPE_PROXY, machineProxy};
    return {INTERNET_OPEN_TYPE_DIRECT, L""};
}

bool tokenIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true; // unsure: trust the user's settings less
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return !ok || elevation.TokenIsElevated != 0;
}

bool (*processIsElevated)() = tokenIsElevated;

DWORD transferTimeout() {
    RegKey key;
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TOLVA_KEY, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS ||
        RegQueryValueExW(key, L"UpdateTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return TRANSFER_TIMEOUT_MS;
    return value < MIN_TIMEOUT_MS ? MIN_TIMEOUT_MS : (value > MAX_TIMEOUT_MS ? MAX_TIMEOUT_MS : value);
}

HINTERNET openSession() {
    HeapText machineProxy(getStringSetting(L"UpdateProxy"));
    ProxyChoice choice = chooseProxy(processIsElevated(), machineProxy);
    bool named = choice.access == INTERNET_OPEN_TYPE_PROXY;
    HINTERNET session = InternetOpenW(L"Tolva", choice.access, named ? choice.proxy.c_str() : nullptr,
                                      named ? L"<local>" : nullptr, 0);
    if (!session) return nullptr;
    DWORD connect = CONNECT_TIMEOUT_MS, transfer = transferTimeout();
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &transfer, sizeof transfer);
    InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &transfer, sizeof transfer);
    return session;
}

int fetchUrl(HINTERNET session, const wchar_t* url, BodySink sink, void* context, unsigned long long limit) {
    if (!session || !url || !sink || !limit || !isHttpUrl(url)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DOWNLOAD_BAD_ARGUMENT;
    }
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH];
    std::vector<wchar_t> path(MAX_URL + 1);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    if (!InternetCrackUrlW(url, 0, 0, &parts)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DOWNLOAD_BAD_ARGUMENT;
    }
    std::wstring object = path[0] ? path.data() : L"/";
    Internet connection(InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection.h) return DOWNLOAD_NO_RESPONSE;
    // Always from the server: a cached definition would hide a new release, or revive an old one.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    // Never with an INTERNET_FLAG_IGNORE_CERT_* flag or INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP: an https
    // mirror whose certificate does not verify, or that sends us to plain http, counts as down.
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    Internet request(HttpOpenRequestW(connection.h, L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request.h) return DOWNLOAD_NO_RESPONSE;

    // The caller's receive time-out on the session wins. Some WinINets (Wine's) neither report
    // nor pass down a session's time-out, so it goes on the request itself, before it connects.
    DWORD timeout = 0, timeoutSize = sizeof timeout;
    if (!InternetQueryOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, &timeoutSize) || !timeout)
        timeout = transferTimeout();
    InternetSetOptionW(request.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(request.h, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);

    int result = DOWNLOAD_OK;
    DWORD error = 0;
    if (!HttpSendRequestW(request.h, nullptr, 0, nullptr, 0)) {
        result = DOWNLOAD_NO_RESPONSE;
    } else {
        DWORD status = 0, size = sizeof status;
        ULONGLONG announced = 0;
        bool known = false;
        if (!HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
            result = DOWNLOAD_NO_RESPONSE;
        } else if (status != 200) {
            result = DOWNLOAD_HTTP_STATUS;
            error = status;
        } else {
            known = queryLength(request.h, announced);
            // Refused before a byte of the body is read: no point taking what cannot be kept.
            if (known && announced > limit) {
                result = DOWNLOAD_INCOMPLETE;
                error = ERROR_FILE_TOO_LARGE;
            }
        }
        std::vector<unsigned char> buffer(result == DOWNLOAD_OK ? BUFFER_SIZE : 0);
        ULONGLONG total = 0;
        while (result == DOWNLOAD_OK) {
            // Never asks for more than one byte past the limit, so an endless body costs no more than that.
            ULONGLONG room = limit - total + 1;
            DWORD want = room < BUFFER_SIZE ? static_cast<DWORD>(room) : BUFFER_SIZE;
            DWORD got = 0;
            if (!InternetReadFile(request.h, buffer.data(), want, &got)) {
                result = DOWNLOAD_INCOMPLETE;
                break;
            }
            if (got == 0) {
                // WinINet reports a connection closed early as a clean end; only the length tells.
                if (known && total != announced) {
                    result = DOWNLOAD_INCOMPLETE;
                    error = ERROR_INTERNET_CONNECTION_RESET;
                }
                break;
            }
            total += got;
            if (total > limit) {
                result = DOWNLOAD_INCOMPLETE;
                error = ERROR_FILE_TOO_LARGE;
            } else if (known && total > announced) {
                result = DOWNLOAD_INCOMPLETE;
                error = ERROR_INVALID_DATA;
            } else if (!sink(context, buffer.data(), got)) {
                result = DOWNLOAD_WRITE_FAILED;
            }
        }
    }
    if (!error) error = GetLastError();
    SetLastError(error);
    return result;
}

int downloadToFile(HINTERNET session, const wchar_t* url, const wchar_t* destination, unsigned long long limit) {
    if (!destination || !*destination || wcsnlen(destination, 32768) >= 32768) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DOWNLOAD_BAD_ARGUMENT;
    }
    std::wstring folder = folderOf(destination);
    wchar_t temp[MAX_PATH];
    if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameW(folder.c_str(), L"tlv", 0, temp))
        return DOWNLOAD_CREATE_FAILED;
    int result;
    DWORD error = 0;
    {
        Handle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            DeleteFileW(temp);
            SetLastError(error);
            return DOWNLOAD_CREATE_FAILED;
        }
        FileSink sink{file};
        result = fetchUrl(session, url, writeToFile, &sink, limit);
        error = GetLastError();
    }
    if (result == DOWNLOAD_OK && !MoveFileExW(temp, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        result = DOWNLOAD_CREATE_FAILED;
        error = GetLastError();
    }
    if (result != DOWNLOAD_OK) {
        DeleteFileW(temp);
        SetLastError(error);
    }
    return result;
}

int downloadToMemory(HINTERNET session, const wchar_t* url, size_t limit, std::string& out) {
    out.clear();
    return fetchUrl(session, url, appendToMemory, &out, limit);
}

bool writeFileAtomically(const std::wstring& path, const std::string& bytes) {
    std::wstring folder = folderOf(path.c_str());
    wchar_t temp[MAX_PATH];
    if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameW(folder.c_str(), L"tlv", 0, temp)) return false;
    bool ok;
    {
        Handle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr));
        DWORD written = 0;
        ok = file != INVALID_HANDLE_VALUE &&
             WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
    }
    ok = ok && MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (!ok) {
        DWORD error = GetLastError();
        DeleteFileW(temp);
        SetLastError(error);
    }
    return ok;
}
