#include "Quillmar/Settings/DatabaseSize.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

namespace databasesize {

qint64 directorySize(const QString& path) {
    qint64 total = 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories); // no FollowSymlinks
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile()) continue;
        total += info.size();
    }
    return total;
}

std::optional<QDateTime> latestModificationDate(const QString& path) {
    const QDir dir(path);
    if (!dir.exists() || !dir.isReadable()) return std::nullopt;
    std::optional<QDateTime> latest;
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QDateTime t = info.lastModified();
        if (!t.isValid()) continue;
        if (!latest || t > *latest) latest = t;
    }
    return latest;
}

QString formattedByteCount(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace databasesize

DatabaseSizeCalculator::DatabaseSizeCalculator(QObject* parent) : QObject(parent) {}

DatabaseSizeCalculator::~DatabaseSizeCalculator() = default;

void DatabaseSizeCalculator::measure(const QString& path) {
    const int generation = ++m_generation;
    ++m_pending;
    QPointer<DatabaseSizeCalculator> self(this);
    QThreadPool::globalInstance()->start([self, generation, path] {
        const qint64 bytes = databasesize::directorySize(path);
        // Back on the main thread; nothing is delivered once the calculator is gone.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, path, bytes] {
                if (!self) return;
                --self->m_pending;
                if (generation == self->m_generation) emit self->measured(path, bytes);
            },
            Qt::QueuedConnection);
    });
}

void DatabaseSizeCalculator::cancel() { ++m_generation; }
