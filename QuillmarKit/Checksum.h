#pragma once
// Content digests used as the store's de-duplication key.

#include <QByteArray>
#include <QString>

struct Checksum {
    // The SHA-1 digest of `data` as 40 lower-case hexadecimal digits (also for empty data).
    static QString getSHA1Hash(const QByteArray& data);
};
