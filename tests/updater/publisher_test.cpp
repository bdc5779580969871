// Whose program the updater starts: the decision on two signatures, and what Windows (here Wine)
// reads from real signed files.
#include <gtest/gtest.h>

#include "fixture.h"
#include "updater.h"

namespace {

using T = SignatureTrust;

Signature sig(T trust, const char* signer) { return {trust, signer}; }

} // namespace

TEST(Publisher, OnlyTheSameCertificateWholeAndAsTrustedMayStart) {
    struct Case {
        const char* what;
        Signature mine, theirs;
        bool starts;
    } cases[] = {
        {"unsigned updater: the digest alone decides", sig(T::Unsigned, ""), sig(T::Unsigned, ""), true},
        {"unsigned updater, other signer", sig(T::Unsigned, ""), sig(T::Trusted, "bb"), true},
        {"same trusted certificate", sig(T::Trusted, "aa"), sig(T::Trusted, "aa"), true},
        {"same private certificate", sig(T::Untrusted, "aa"), sig(T::Untrusted, "aa"), true},
        {"private updater, release now under a trusted root", sig(T::Untrusted, "aa"), sig(T::Trusted, "aa"), true},
        {"unsigned program", sig(T::Trusted, "aa"), sig(T::Unsigned, ""), false},
        {"signer unreadable", sig(T::Trusted, "aa"), sig(T::Trusted, ""), false},
        {"another publisher, trusted by Windows", sig(T::Trusted, "aa"), sig(T::Trusted, "bb"), false},
        {"another private publisher", sig(T::Untrusted, "aa"), sig(T::Untrusted, "bb"), false},
        {"changed after signing", sig(T::Trusted, "aa"), sig(T::Broken, "aa"), false},
        {"changed after signing, private", sig(T::Untrusted, "aa"), sig(T::Broken, "aa"), false},
        {"trusted updater, program Windows does not trust", sig(T::Trusted, "aa"), sig(T::Untrusted, "aa"), false},
        {"own signature broken, theirs whole", sig(T::Broken, "aa"), sig(T::Untrusted, "aa"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.starts, publisherRefusal(c.mine, c.theirs) == nullptr) << c.what;
}

TEST(Publisher, WinVerifyTrustAnswersAreSorted) {
    EXPECT_EQ(T::Trusted, trustOfStatus(ERROR_SUCCESS));
    EXPECT_EQ(T::Unsigned, trustOfStatus(TRUST_E_NOSIGNATURE));
    EXPECT_EQ(T::Untrusted, trustOfStatus(CERT_E_UNTRUSTEDROOT));
    EXPECT_EQ(T::Broken, trustOfStatus(TRUST_E_BAD_DIGEST));
    EXPECT_EQ(T::Broken, trustOfStatus(TRUST_E_EXPLICIT_DISTRUST));
    EXPECT_EQ(T::Broken, trustOfStatus(CERT_E_REVOKED));
}

#ifdef TOLVA_SIGNED_FIXTURES
// The real reading through crypt32 and wintrust. Wine verifies the digest and the chain; a test
// certificate chains to no trusted root there, as on Windows.
TEST(Publisher, SignaturesOfRealFiles) {
    std::wstring dir = exeFolder() + L"\\publisher\\";
    Signature updater = signatureOf((exeFolder() + L"\\TolvaUpdater.exe").c_str(), nullptr);
    Signature same = signatureOf((dir + L"same.exe").c_str(), nullptr);
    Signature other = signatureOf((dir + L"other.exe").c_str(), nullptr);
    Signature unsigned_ = signatureOf((dir + L"unsigned.exe").c_str(), nullptr);
    Signature tampered = signatureOf((dir + L"tampered.exe").c_str(), nullptr);
    EXPECT_EQ(64u, updater.signer.size());
    EXPECT_EQ(updater.signer, same.signer);
    // The setup program the build made, as the updater reads it before a re-install.
    std::wstring setup = exeFolder() + L"\\..\\setup\\Tolva-setup.exe";
    if (GetFileAttributesW(setup.c_str()) != INVALID_FILE_ATTRIBUTES) {
        EXPECT_EQ(updater.signer, signatureOf(setup.c_str(), nullptr).signer);
    }
    EXPECT_NE(updater.signer, other.signer);
    EXPECT_EQ(64u, other.signer.size());
    EXPECT_EQ(T::Unsigned, unsigned_.trust);
    EXPECT_EQ(T::Broken, tampered.trust);
    EXPECT_EQ(updater.trust, same.trust);
    // Windows answers CERT_E_UNTRUSTEDROOT for a throwaway certificate; Wine's wintrust does not
    // judge the root and answers success. Either way the same-certificate rule decides below.
    if (same.trust == T::Trusted) std::printf("note: this wintrust does not judge the chain of a test certificate\n");
    else EXPECT_EQ(T::Untrusted, same.trust);

    EXPECT_EQ(nullptr, publisherRefusal(updater, same));
    EXPECT_NE(nullptr, publisherRefusal(updater, other));
    EXPECT_NE(nullptr, publisherRefusal(updater, unsigned_));
    EXPECT_NE(nullptr, publisherRefusal(updater, tampered));
}
#endif
