#pragma once
// The size of the database folder, measured away from the main thread.
//
// The walk covers the whole tree with hidden entries and never follows symbolic links (a link
// counts as the small entry it is), so a link to a large or looping tree cannot stall or
// inflate it. Entries that cannot be read are left out; an unreadable folder measures 0.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace databasesize {

// The bytes of the regular files under `path`, recursively.
qint64 directorySize(const QString& path);
// The newest modification time among the folder's direct entries; none for an empty, missing or
// unreadable folder.
std::optional<QDateTime> latestModificationDate(const QString& path);
// "12.3 MB": decimal units, as file sizes are shown.
QString formattedByteCount(qint64 bytes);

} // namespace databasesize

// Runs measurements on the thread pool and reports each on the main thread. Only the result of
// the latest request is reported: a measurement that a newer request overtook is dropped, so
// the label never goes back to an older size.
class DatabaseSizeCalculator : public QObject {
    Q_OBJECT
public:
    explicit DatabaseSizeCalculator(QObject* parent = nullptr);
    ~DatabaseSizeCalculator() override;

    void measure(const QString& path);
    // Forgets the pending measurement (its result is not reported).
    void cancel();
    bool isMeasuring() const { return m_pending > 0; }

signals:
    void measured(const QString& path, qint64 bytes);

private:
    int m_generation = 0;
    int m_pending = 0;
};
