#include "Platform/Updater/Signature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

#ifndef QM_UPDATE_PUBLIC_KEY
#define QM_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QM_UPDATE_FEED_BASE
#define QM_UPDATE_FEED_BASE ""
#endif

namespace updater {

namespace {
std::optional<QByteArray> decodeBase64(const QString& text) {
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

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                                    size_t(key->size())),
        &EVP_PKEY_free);
    if (!pkey) return {false, QStringLiteral("No valid update key is configured")};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return {false, QStringLiteral("The signature check could not run")};
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                                    size_t(signature->size()), reinterpret_cast<const unsigned char*>(data.constData()),
                                    size_t(data.size()));
    if (ok != 1) return {false, QStringLiteral("The update's signature does not match")};
    return {true, {}};
}

QString configuredUpdatePublicKey() { return QStringLiteral(QM_UPDATE_PUBLIC_KEY); }
QString configuredFeedBase() { return QStringLiteral(QM_UPDATE_FEED_BASE); }

} // namespace updater
