#pragma once
// Ed25519 signatures of update downloads (OpenSSL). Keys and signatures travel as base64: a key
// is the raw 32-byte public key, a signature the raw 64 bytes over the whole file.

#include <QByteArray>
#include <QString>

namespace updater {

struct SignatureCheck {
    bool valid = false;
    QString error; // why not, when not valid
};

SignatureCheck verifyEd25519(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64);

// The build settings: the key that signs updates and the feed server's base address.
// Empty when not configured (no key: updates are never installed; no base: no checks).
QString configuredUpdatePublicKey();
QString configuredFeedBase();

} // namespace updater
