/*
 * Hashes the bytes with SHA-1 and returns the digest as hexadecimal text.
 */
#include "QuillmarKit/Checksum.h"

#include <QCryptographicHash>

QString Checksum::getSHA1Hash(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}
