/*
 * Checks an Ed25519 signature over a block of bytes, and hands out the two settings compiled into
 * the program. verifyEd25519 first decodes and measures the key and the signature, and only then
 * calls crypto(), which loads OpenSSL's library at run time and keeps its function pointers for
 * the rest of the process. A failed check gives a result with valid false and a text saying why.
 */
#include "Platform/Updater/Signature.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>

#include <memory>
#include <optional>
#include <type_traits>

#ifndef QM_UPDATE_PUBLIC_KEY
#define QM_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QM_UPDATE_FEED_BASE
#define QM_UPDATE_FEED_BASE ""
#endif

namespace updater {

namespace {
#define QM_STRINGIFY2(x) #x
// Two steps are needed so that the argument is expanded before it becomes text: with major version
// 3 the library name is libcrypto.so.3, where # alone would give the macro's name.
#define QM_STRINGIFY(x) QM_STRINGIFY2(x)

// The crypto library is loaded with the first check, not at start: the program checks an
// update rarely, and the library costs memory in every process that maps it.
struct Crypto {
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
    bool loaded() const { return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify; }
};

const Crypto& crypto() {
    // Runs once, on first use. A failed load is kept too, so later checks fail until the program
    // restarts. The handle stays open because the pointers lead into the library.
    static const Crypto c = [] {
        Crypto r;
        void* lib = dlopen("libcrypto.so." QM_STRINGIFY(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return r;
        auto resolve = [lib](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name)); };
        resolve(r.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        resolve(r.freeKey, "EVP_PKEY_free");
        resolve(r.newContext, "EVP_MD_CTX_new");
        resolve(r.freeContext, "EVP_MD_CTX_free");
        resolve(r.verifyInit, "EVP_DigestVerifyInit");
        resolve(r.verify, "EVP_DigestVerify");
        return r;
    }();
    return c;
}

std::optional<QByteArray> decodeBase64(const QString& text) {
    // Stray characters make the decoding fail instead of being skipped. Empty text decodes to zero
    // bytes without an error, so the caller has to test the size.
    auto r = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}
} // namespace

SignatureCheck verifyEd25519(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64) {
    const auto key = decodeBase64(publicKeyBase64);
    if (publicKeyBase64.trimmed().isEmpty() || !key || key->size() != 32)
        return {false, QStringLiteral("No valid update key is configured")};
    const auto signature = decodeBase64(signatureBase64);
    if (signatureBase64.trimmed().isEmpty()) return {false, QStringLiteral("The update is not signed")};
    if (!signature || signature->size() != 64) return {false, QStringLiteral("The update's signature is malformed")};

    const Crypto& c = crypto();
    // Must come before the pointers are used below, both as calls and as deleters.
    if (!c.loaded()) return {false, QStringLiteral("The signature check could not run")};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        c.newRawPublicKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()), size_t(key->size())),
        c.freeKey);
    if (!pkey) return {false, QStringLiteral("No valid update key is configured")};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(c.newContext(), c.freeContext);
    // Ed25519 hashes internally, so the digest is null, and the data must go through one
    // EVP_DigestVerify call rather than in pieces.
    if (!ctx || c.verifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return {false, QStringLiteral("The signature check could not run")};
    const int ok = c.verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()), size_t(signature->size()),
                            reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // 1 is a match, 0 a mismatch and a negative value an error; anything but 1 refuses.
    if (ok != 1) return {false, QStringLiteral("The update's signature does not match")};
    return {true, {}};
}

QString configuredUpdatePublicKey() { return QStringLiteral(QM_UPDATE_PUBLIC_KEY); }
QString configuredFeedBase() { return QStringLiteral(QM_UPDATE_FEED_BASE); }

} // namespace updater
