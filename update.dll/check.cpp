// Where the update server is, and whether the installation differs from the published release.
#include "updcore.h"

#include "common.h"
#include "policy.h"
#include "update.h"
#include "update_config.h" // DEFAULT_MIRRORS, chosen when the library is built

#include <bcrypt.h>

#include <cwchar>

namespace {

constexpr wchar_t DEFINITION_FILE[] = L"%TEMP%\\Tolva_update.def";
constexpr size_t MAX_HOST = 200;

// Files the running updater holds: replacing them takes the three-process hand-over.
constexpr const char* UPDATER_FILES[] = {"/TolvaUpdater.exe", "/update.dll"};

bool isNameChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'-' || c == L'_';
}

bool isPort(const std::wstring& text) {
    if (text.empty() || text.size() > 5) return false;
    unsigned long port = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        port = port * 10 + static_cast<unsigned long>(c - L'0');
    }
    return port >= 1 && port <= 65535;
}

// "name[:port][/prefix]" or "[v6 address][:port][/prefix]". Whatever else an administrator could
// type (a second scheme, user information, "..", a backslash) would make the address mean
// something other than what it seems, so the whole entry is dropped.
bool isValidHost(const std::wstring& host) {
    size_t slash = host.find(L'/');
    std::wstring authority = host.substr(0, slash), prefix = slash == std::wstring::npos ? L"" : host.substr(slash);
    if (authority.empty()) return false;
    std::wstring name = authority, port;
    if (authority[0] == L'[') {
        size_t close = authority.find(L']');
        if (close == std::wstring::npos || close < 2) return false;
        for (size_t i = 1; i < close; ++i) {
            wchar_t c = authority[i];
            if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L':' ||
                  c == L'.'))
                return false;
        }
        if (close + 1 < authority.size() && authority[close + 1] != L':') return false;
        port = close + 1 < authority.size() ? authority.substr(close + 2) : L"";
        if (close + 1 < authority.size() && !isPort(port)) return false;
    } else {
        size_t colon = authority.find(L':');
        if (colon != std::wstring::npos) {
            name = authority.substr(0, colon);
            if (!isPort(authority.substr(colon + 1))) return false;
        }
        if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
        for (wchar_t c : name)
            if (!isNameChar(c)) return false;
    }
    if (prefix.empty()) return true;
    for (wchar_t c : prefix)
        if (!isNameChar(c) && c != L'/') return false;
    // ".." would climb out of the prefix; "//" and a closing '/' would double the path's slash.
    return prefix.find(L"//") == std::wstring::npos && prefix.find(L"..") == std::wstring::npos &&
           prefix.back() != L'/';
}

// "https://" or "http://" in any case, then a host; or a bare host, which means http.
bool isValidMirror(const std::wstring& mirror) {
    if (mirror.size() > MAX_HOST) return false;
    for (const wchar_t* scheme : {L"https://", L"http://"}) {
        size_t n = wcslen(scheme);
        if (mirror.size() >= n && _wcsnicmp(mirror.c_str(), scheme, n) == 0) return isValidHost(mirror.substr(n));
    }
    return isValidHost(mirror);
}

std::wstring installedPath(const std::wstring& installDir, const std::string& path) {
    std::wstring result = installDir;
    while (!result.empty() && (result.back() == L'\\' || result.back() == L'/')) result.pop_back();
    for (char c : path) result += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return result;
}

bool differs(const DefEntry& entry, const std::wstring& installDir) {
    std::wstring target = installedPath(installDir, entry.path);
    DWORD attributes = GetFileAttributesW(target.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    bool folder = exists && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (entry.tag == "+f") {
        char hex[33];
        return !md5File(target.c_str(), hex) || _stricmp(hex, entry.digest.c_str()) != 0;
    }
    if (entry.tag == "-f") return exists && !folder;
    if (entry.tag == "+d") return !folder;
    return exists; // "-d"
}

} // namespace

std::vector<std::wstring> parseMirrorList(const wchar_t* text) {
    std::vector<std::wstring> hosts;
    if (!text) return hosts;
    std::wstring current;
    for (const wchar_t* p = text;; ++p) {
        if (*p == 0 || *p == L';' || *p == L',' || *p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') {
            if (isValidMirror(current) && hosts.size() < 16) hosts.push_back(current);
            current.clear();
            if (*p == 0) break;
        } else if (current.size() <= MAX_HOST) {
            current += *p;
        }
    }
    return hosts;
}

std::vector<std::wstring> configuredMirrors() {
    // The computer's policy first; the updater runs elevated and acts on this list, so a user's
    // policy is never asked.
    HeapText managed(getMachinePolicyString(POLICY_UPDATE_MIRRORS));
    std::vector<std::wstring> hosts = parseMirrorList(managed);
    if (!hosts.empty()) return hosts;
    HeapText configured(getStringSetting(L"UpdateMirrors"));
    hosts = parseMirrorList(configured);
    if (hosts.empty()) hosts = parseMirrorList(DEFAULT_MIRRORS);
    return hosts;
}

void shuffleHosts(std::vector<std::wstring>& hosts) {
    // Spreads the load over the mirrors; the order carries no trust, so a weak source would do.
    for (size_t i = hosts.size(); i > 1; --i) {
        ULONG r = 0;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&r), sizeof r,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            r = GetTickCount() * 2654435761u;
        std::swap(hosts[i - 1], hosts[r % i]);
    }
}

int decideUpdate(const Definition& def, const std::wstring& installDir, const std::string& installed) {
    if (!installed.empty()) {
        if (compareVersions(def.version, installed) < 0) return 0; // an older release is never offered
        if (compareVersions(installed, def.minVersion) < 0) return 3;
    }
    bool changed = false, updater = false;
    for (const DefEntry& entry : def.entries) {
        if (entry.tag == "+s" || !differs(entry, installDir)) continue;
        changed = true;
        for (const char* name : UPDATER_FILES)
            if (_stricmp(entry.path.c_str(), name) == 0) updater = true;
    }
    if (!changed) return 0;
    return updater ? 1 : 2;
}

int checkForUpdates(const wchar_t* definitionPath) {
    bool keepDefinition = definitionPath && *definitionPath;
    // A definition from an earlier check must not outlive this one's verdict.
    auto forget = [&] {
        DWORD error = GetLastError();
        if (keepDefinition) DeleteFileW(definitionPath);
        SetLastError(error);
    };

    HeapText installDir(getStringSetting(L"InstallDir"));
    if (!installDir.get() || !*installDir.get()) {
        SetLastError(ERR_NO_INSTALLDIR);
        forget();
        return -1;
    }
    std::string installed;
    if (HeapText version(getStringSetting(L"CurrentVersion")); version.get()) {
        for (const wchar_t* p = version; *p; ++p) installed += *p < 0x80 ? static_cast<char>(*p) : '?';
        if (!isVersion(installed)) installed.clear(); // unreadable: judge by the files alone
    }

    HINTERNET session = openSession();
    if (!session) {
        forget();
        return -1;
    }
    std::vector<std::wstring> hosts = configuredMirrors();
    shuffleHosts(hosts);
    std::string bytes;
    Definition def;
    bool found = false;
    DWORD error = ERROR_INVALID_DATA;
    for (const std::wstring& host : hosts) {
        std::wstring url = mirrorUrl(host.c_str(), DEFINITION_PATH);
        if (downloadToMemory(session, url.c_str(), DEF_MAX_SIZE, bytes) != DOWNLOAD_OK) {
            error = GetLastError();
            continue;
        }
        // A mirror with a damaged or forged definition is passed over like one that is down.
        if (checkDefinition(bytes.data(), bytes.size(), def) == DEF_OK) {
            found = true;
            break;
        }
        error = ERROR_INVALID_DATA;
    }
    InternetCloseHandle(session);
    if (!found) {
        SetLastError(error);
        forget();
        return -1;
    }

    int result = decideUpdate(def, std::wstring(installDir.get()), installed);
    if (!keepDefinition) return result;
    // A re-install needs the definition too: it alone carries the setup program's digest.
    if (result != 1 && result != 2 && result != 3) {
        forget();
        return result;
    }
    if (!writeFileAtomically(definitionPath, bytes)) {
        forget();
        return -1;
    }
    return result;
}

int checkForUpdatesInTemp(bool keepDefinition) {
    if (!keepDefinition) return checkForUpdates(nullptr);
    HeapText definitionFile(expand(DEFINITION_FILE));
    if (!definitionFile.get() || !*definitionFile.get()) {
        SetLastError(ERROR_PATH_NOT_FOUND); // nowhere to leave the file the caller asked for
        return -1;
    }
    return checkForUpdates(definitionFile);
}

int downloadSignedFile(HINTERNET session, const wchar_t* url, const wchar_t* destination,
                       const unsigned char publicXY[64], size_t limit) {
    if (!session || !url || !destination || !*destination || limit == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DOWNLOAD_BAD_ARGUMENT;
    }
    std::string body, signature;
    int result = downloadToMemory(session, url, limit < SIGNED_FILE_LIMIT ? limit : SIGNED_FILE_LIMIT, body);
    if (result != DOWNLOAD_OK) return result;
    result = downloadToMemory(session, (std::wstring(url) + L".sig2").c_str(), SIGNATURE_FILE_LIMIT, signature);
    // A mirror that has no signature (or something too long to be one) serves an unsigned file;
    // one that stops answering is down, as with any other download.
    if (result == DOWNLOAD_HTTP_STATUS || (result == DOWNLOAD_INCOMPLETE && GetLastError() == ERROR_FILE_TOO_LARGE))
        return DOWNLOAD_UNSIGNED;
    if (result != DOWNLOAD_OK) return result;
    // A signature by the right key for another file of the tree (the news served as the database)
    // fails here too: the signed path must be the one asked for.
    if (!verifyDetached(body, signature, url, publicXY)) {
        SetLastError(static_cast<DWORD>(NTE_BAD_SIGNATURE));
        return DOWNLOAD_UNSIGNED;
    }
    if (!writeFileAtomically(destination, body)) return DOWNLOAD_CREATE_FAILED;
    SetLastError(0);
    return DOWNLOAD_OK;
}
