// Who signed a program the updater is about to start. The signed definition already says which
// bytes are meant; the Authenticode signature says whose they are, so that a stolen release key
// alone is not enough to make this administrator's updater start someone else's program.
#include "updater.h"

#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

namespace {

// wintrust.dll and crypt32.dll are no known DLLs: imported, they would be looked up first in the
// folder of this elevated program. Both come from System32, bound by name.
struct Crypto {
    HMODULE wintrust = nullptr, crypt32 = nullptr;
    decltype(&WinVerifyTrust) verifyTrust = nullptr;
    decltype(&CryptQueryObject) queryObject = nullptr;
    decltype(&CryptMsgGetParam) msgGetParam = nullptr;
    decltype(&CryptMsgClose) msgClose = nullptr;
    decltype(&CertFindCertificateInStore) findCertificate = nullptr;
    decltype(&CertFreeCertificateContext) freeCertificate = nullptr;
    decltype(&CertCloseStore) closeStore = nullptr;
};

const Crypto* crypto() {
    static Crypto c = [] {
        Crypto k;
        k.wintrust = loadSystemLibrary(L"wintrust.dll");
        k.crypt32 = loadSystemLibrary(L"crypt32.dll");
        k.verifyTrust = procAddress<decltype(k.verifyTrust)>(k.wintrust, "WinVerifyTrust");
        k.queryObject = procAddress<decltype(k.queryObject)>(k.crypt32, "CryptQueryObject");
        k.msgGetParam = procAddress<decltype(k.msgGetParam)>(k.crypt32, "CryptMsgGetParam");
        k.msgClose = procAddress<decltype(k.msgClose)>(k.crypt32, "CryptMsgClose");
        k.findCertificate = procAddress<decltype(k.findCertificate)>(k.crypt32, "CertFindCertificateInStore");
        k.freeCertificate = procAddress<decltype(k.freeCertificate)>(k.crypt32, "CertFreeCertificateContext");
        k.closeStore = procAddress<decltype(k.closeStore)>(k.crypt32, "CertCloseStore");
        return k;
    }();
    bool whole = c.verifyTrust && c.queryObject && c.msgGetParam && c.msgClose && c.findCertificate &&
                 c.freeCertificate && c.closeStore;
    return whole ? &c : nullptr;
}

SignatureTrust verifyTrustOfFile(const wchar_t* path, HANDLE file) {
    const Crypto* c = crypto();
    if (!c) return SignatureTrust::Broken;
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = path;
    info.hFile = file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation would need the network at a moment the updater may not have it; the chain, the
    // digest and the time stamp are checked.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = c->verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    c->verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return trustOfStatus(status);
}

std::string signerOfFile(const wchar_t* path) {
    const Crypto* c = crypto();
    if (!c) return {};
    DWORD encoding = 0, content = 0, format = 0;
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    if (!c->queryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message, nullptr))
        return {};
    std::string thumbprint;
    DWORD size = 0;
    if (c->msgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size) {
        std::vector<BYTE> buffer(size);
        if (c->msgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
            auto* signer = reinterpret_cast<CMSG_SIGNER_INFO*>(buffer.data());
            CERT_INFO wanted{};
            wanted.Issuer = signer->Issuer;
            wanted.SerialNumber = signer->SerialNumber;
            if (PCCERT_CONTEXT cert = c->findCertificate(store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr)) {
                unsigned char hash[32];
                // The whole certificate's SHA-256: the same key under another name is another publisher.
                if (sha256(cert->pbCertEncoded, cert->cbCertEncoded, hash)) {
                    static const char HEX[] = "0123456789abcdef";
                    for (BYTE b : hash) thumbprint += {HEX[b >> 4], HEX[b & 15]};
                }
                c->freeCertificate(cert);
            }
        }
    }
    c->msgClose(message);
    c->closeStore(store, 0);
    return thumbprint;
}

} // namespace

SignatureTrust trustOfStatus(LONG status) {
    switch (status) {
    case ERROR_SUCCESS: return SignatureTrust::Trusted;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN: return SignatureTrust::Unsigned;
    // Whole and matching the file, issued under a root this PC does not trust (a private or a test
    // certificate), or past its time without a time stamp.
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_EXPIRED: return SignatureTrust::Untrusted;
    default: return SignatureTrust::Broken; // a changed file, a bad digest, a revoked or explicitly distrusted one
    }
}

SignatureTrust (*verifyTrustFor)(const wchar_t* path, HANDLE file) = verifyTrustOfFile;
std::string (*signerOf)(const wchar_t* path) = signerOfFile;

const char* publisherRefusal(const Signature& mine, const Signature& theirs) {
    if (mine.trust == SignatureTrust::Unsigned || mine.signer.empty()) return nullptr; // an unsigned build checks nothing more
    if (theirs.trust == SignatureTrust::Unsigned || theirs.signer.empty()) return "it is not signed";
    if (theirs.trust == SignatureTrust::Broken) return "its signature is not valid";
    if (theirs.signer != mine.signer) return "it is signed by another publisher";
    // As trusted as this updater at least: where Windows trusts this updater's certificate, it
    // must trust theirs too.
    if (mine.trust == SignatureTrust::Trusted && theirs.trust != SignatureTrust::Trusted)
        return "Windows does not trust its signature";
    return nullptr;
}

Signature signatureOf(const wchar_t* path, HANDLE file) {
    Signature s;
    s.trust = verifyTrustFor(path, file);
    if (s.trust != SignatureTrust::Unsigned) s.signer = signerOf(path);
    return s;
}

bool samePublisher(const wchar_t* path, HANDLE file) {
    wchar_t own[MAX_PATH * 2];
    DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH * 2);
    if (!length || length >= MAX_PATH * 2) {
        logit(L"Publisher check: this updater's own path is unknown.\r\n");
        return false;
    }
    Signature mine = signatureOf(own, nullptr);
    if (mine.trust == SignatureTrust::Unsigned) {
        logit(L"This updater is not signed: the publisher is not checked.\r\n");
        return true;
    }
    Signature theirs = signatureOf(path, file);
    const char* refusal = publisherRefusal(mine, theirs);
    if (!refusal) {
        logit(L"Publisher checked: signed as this updater is.\r\n");
        return true;
    }
    logit(L"Refused to start \"");
    logit(path);
    logit(L"\": ");
    std::string reason(refusal);
    logit(std::wstring(reason.begin(), reason.end()).c_str());
    logit(L".\r\n");
    SetLastError(static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    return false;
}
