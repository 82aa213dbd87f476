/*
 * Keeps settings in two maps, stored values over registered defaults, and mirrors the stored ones
 * in a JSON file. Public methods take m_lock and call the helpers ending in Locked, which expect
 * it to be held already. Changed keys are collected under the lock and emitted after it is
 * released, because a directly connected handler may read the store and the lock is not recursive.
 * Changes on disk travel from the watcher through a short timer to reload(), readFile() and
 * applyLoad(). m_fileBytes holds the content last read or written, which is how reload()
 * recognises the store's own writes.
 */
#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/Values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

namespace defaults {

namespace {
const platform::Logger logger("UserDefaults");

// Delay between a change seen in the settings folder and reading the file again, so that a
// burst of events (temporary file, rename) leads to one read.
constexpr int kReloadDelayMs = 50;

// The first caller may be on a worker thread whose event loop is missing or short-lived, so the
// store moves to the application's thread. Its timer and watcher are children and move with it.
// Without an application object it stays on the thread that made it.
UserDefaults* makeSuite(const QString& suite) {
    auto* d = new UserDefaults(UserDefaults::filePathForSuite(suite)); // lives for the process
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        d->moveToThread(app->thread());
    return d;
}
} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* d = makeSuite(QString::fromLatin1(platform::kBundleIdentifier));
    return *d;
}

UserDefaults& UserDefaults::shared() {
    static UserDefaults* d = makeSuite(platform::appGroupIdentifier());
    return *d;
}

QString UserDefaults::filePathForSuite(const QString& suiteName) {
    return platform::paths::configDir() + "/" + suiteName + ".json";
}

// Loads before the watcher exists and passes no change list, so construction emits nothing.
UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(QFileInfo(filePath).absoluteFilePath()) {
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    {
        QWriteLocker lock(&m_lock);
        applyLoad(readFile(), false, nullptr);
    }
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(kReloadDelayMs);
    connect(m_reloadTimer, &QTimer::timeout, this, &UserDefaults::reload);
    m_watcher = new QFileSystemWatcher(this);
    // The folder is watched as well as the file: the file may not exist yet, and
    // QFileSystemWatcher drops a file once it is removed or replaced by a rename.
    m_watcher->addPath(QFileInfo(m_filePath).absolutePath());
    watchFile();
    // Starting a running timer begins its delay again, so the reload comes 50 ms after the last
    // event of a burst. The file is added to the watch again each time, since a replacement ends
    // the old one.
    auto schedule = [this] {
        watchFile();
        m_reloadTimer->start();
    };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, schedule);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, schedule);
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::watchFile() {
    if (QFileInfo::exists(m_filePath) && !m_watcher->files().contains(m_filePath)) m_watcher->addPath(m_filePath);
}

UserDefaults::LoadResult UserDefaults::readFile() const {
    LoadResult r;
    QFile f(m_filePath);
    // A missing file is not damage: the result is empty, with no values and no bytes. If the file
    // is deleted while the program runs, reload() therefore clears the stored values and the
    // registered ones show through.
    if (!f.exists()) return r;
    if (!f.open(QIODevice::ReadOnly)) {
        logger.error("Cannot read the settings file %{public}s: %{public}s", m_filePath, f.errorString());
        r.damaged = true;
        return r;
    }
    r.bytes = f.readAll();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        logger.error("The settings file %{public}s is damaged: %{public}s at offset %d", m_filePath,
                  err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object"),
                  err.offset);
        r.damaged = true;
        return r;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (auto v = decodeValue(it.value())) {
            r.values.insert(it.key(), *v);
        } else {
            logger.error("The settings file %{public}s holds an unreadable value for %{public}s; it is dropped",
                      m_filePath, it.key());
            r.badEntries = true;
        }
    }
    return r;
}

// Renaming takes an unusable file out of the way; copying leaves it in place because its good
// entries are still used. Returns an empty string on failure.
QString UserDefaults::setAside(bool rename) const {
    const QString base = m_filePath + ".damaged-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString target = base;
    // The time stamp only goes down to seconds, so a second file within the same second gets "-1",
    // the next "-2". QFile's rename and copy do not overwrite an existing target.
    for (int i = 1; QFileInfo::exists(target); ++i) target = base + "-" + QString::number(i);
    const bool ok = rename ? QFile::rename(m_filePath, target) : QFile::copy(m_filePath, target);
    if (!ok) {
        logger.error("Could not keep the damaged settings file %{public}s as %{public}s", m_filePath, target);
        return {};
    }
    logger.error("Kept the damaged settings file %{public}s as %{public}s", m_filePath, target);
    return target;
}

// Takes over what was read from the file. Called with the lock held for writing.
void UserDefaults::applyLoad(const LoadResult& r, bool fromWatch, QStringList* changed) {
    if (r.damaged) {
        setAside(true);
        if (fromWatch) {
            // Someone else wrote something unreadable: keep what we have and put it back.
            writeLocked();
            return;
        }
        logger.error("Starting with empty settings for %{public}s", m_filePath);
        m_values.clear();
        m_fileBytes.clear();
        return;
    }
    // The copy is made now because the next write saves only the entries that could be read.
    if (r.badEntries) setAside(false);
    QStringList keys = m_values.keys();
    // Together the old and new keys cover values that were added, altered or removed.
    for (auto it = r.values.begin(); it != r.values.end(); ++it)
        if (!m_values.contains(it.key())) keys << it.key();
    QVariantMap before;
    // Taken before m_values is replaced, since the comparison is on what a reader sees. If a
    // stored 1 disappears from the file and the registered default is also 1, the key is not
    // reported.
    for (const QString& k : keys) before.insert(k, effectiveLocked(k));
    m_values = r.values;
    m_fileBytes = r.bytes;
    if (!changed) return;
    for (const QString& k : keys)
        if (!identical(before.value(k), effectiveLocked(k))) changed->append(k);
}

void UserDefaults::reload() {
    QStringList changed;
    {
        QWriteLocker lock(&m_lock);
        // Read under the lock, so that a write of this store cannot slip in between.
        LoadResult r = readFile();
        // Damage is tested first because equal bytes alone would mislead: a file truncated to
        // nothing has the same empty bytes as a store that started without a file.
        if (!r.damaged && r.bytes == m_fileBytes) return; // unchanged, or our own write
        applyLoad(r, true, &changed);
    }
    emitChanges(changed);
}

// Writes all stored values, not only the changed one; the caller holds the lock for writing.
// QSaveFile fills a temporary file and renames it on commit, so another reader sees the old
// content or the new, not a half-written file. Returning before the commit discards the temporary
// file.
bool UserDefaults::writeLocked() {
    QJsonObject o;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) o.insert(it.key(), encodeValue(it.value()));
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    // The folder may have been removed since the constructor made it.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile f(m_filePath);
    if (!f.open(QIODevice::WriteOnly)) {
        logger.error("Cannot write the settings file %{public}s: %{public}s", m_filePath, f.errorString());
        return false;
    }
    // Set before the commit, so the file already has this mode when it appears under its real
    // name.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        logger.error("Cannot write the settings file %{public}s: %{public}s", m_filePath, f.errorString());
        return false;
    }
    // Updated only after a successful commit, so that after a failure it still describes the
    // earlier content.
    m_fileBytes = bytes;
    return true;
}

QVariant UserDefaults::effectiveLocked(const QString& key) const {
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd()) return *it;
    return m_registered.value(key);
}

// No value means removal. The early return compares with the stored value, not with what a reader
// sees: setting 3 over a registered 3 still writes the file, but reports no change because readers
// saw 3 before as well.
void UserDefaults::storeLocked(const QString& key, const std::optional<QVariant>& value, QStringList* changed) {
    auto it = m_values.constFind(key);
    const bool present = it != m_values.constEnd();
    if (value ? (present && identical(*it, *value)) : !present) return; // nothing to do
    const QVariant before = effectiveLocked(key);
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
    writeLocked();
    if (!identical(before, effectiveLocked(key))) changed->append(key);
}

void UserDefaults::emitChanges(const QStringList& keys) {
    for (const QString& k : keys) emit valueChanged(k);
}

QVariant UserDefaults::object(const QString& key) const {
    QReadLocker lock(&m_lock);
    return effectiveLocked(key);
}

// The typed readers take their value through object(), which holds the lock only for the lookup,
// and convert their own copy afterwards.
bool UserDefaults::boolValue(const QString& key) const { return toBool(object(key)); }
qint64 UserDefaults::integer(const QString& key) const { return toInteger(object(key)); }
double UserDefaults::doubleValue(const QString& key) const { return toDouble(object(key)); }
QString UserDefaults::string(const QString& key) const { return stringValue(key).value_or(QString()); }
std::optional<QString> UserDefaults::stringValue(const QString& key) const { return toStringValue(object(key)); }

QByteArray UserDefaults::data(const QString& key) const {
    const QVariant v = object(key);
    // The kind is checked first because QVariant converts freely: a stored string would otherwise
    // come back as bytes.
    return kindOf(v) == ValueKind::Data ? v.toByteArray() : QByteArray();
}
QVariantList UserDefaults::array(const QString& key) const {
    const QVariant v = object(key);
    return kindOf(v) == ValueKind::Array ? v.toList() : QVariantList();
}
QVariantMap UserDefaults::dictionary(const QString& key) const {
    const QVariant v = object(key);
    return kindOf(v) == ValueKind::Dictionary ? v.toMap() : QVariantMap();
}
QDateTime UserDefaults::date(const QString& key) const {
    const QVariant v = object(key);
    return kindOf(v) == ValueKind::Date ? v.toDateTime() : QDateTime();
}
std::optional<platform::Rect> UserDefaults::rect(const QString& key) const {
    const QVariant v = object(key);
    if (kindOf(v) != ValueKind::String) return std::nullopt;
    return platform::rectFromString(v.toString());
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // Checked before the lock is taken, so a refused value touches neither the map nor the file.
    const auto n = normalized(value);
    if (!n) {
        logger.error("Refused to store a value of type %{public}s under %{public}s", value.typeName(), key);
        return;
    }
    QStringList changed;
    {
        QWriteLocker lock(&m_lock);
        storeLocked(key, n, &changed);
    }
    emitChanges(changed);
}

// Uncovers a registered default if there is one: with 5 stored and 3 registered, readers see 3
// afterwards and the change is emitted.
void UserDefaults::remove(const QString& key) {
    QStringList changed;
    {
        QWriteLocker lock(&m_lock);
        storeLocked(key, std::nullopt, &changed);
    }
    emitChanges(changed);
}

void UserDefaults::setRect(const std::optional<platform::Rect>& rect, const QString& key) {
    if (rect)
        set(key, platform::rectToString(*rect));
    else
        remove(key);
}

bool UserDefaults::hasValue(const QString& key) const {
    QReadLocker lock(&m_lock);
    return m_values.contains(key) || m_registered.contains(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const {
    QReadLocker lock(&m_lock);
    return m_values.contains(key);
}

// A refused entry is skipped and the rest are still registered. Keys with a stored value are
// registered without a signal, as the stored value continues to win.
void UserDefaults::registerDefaults(const QVariantMap& values) {
    QStringList changed;
    {
        QWriteLocker lock(&m_lock);
        for (auto it = values.begin(); it != values.end(); ++it) {
            const auto n = normalized(it.value());
            if (!n) {
                logger.error("Refused to register a value of type %{public}s under %{public}s", it.value().typeName(),
                          it.key());
                continue;
            }
            const QVariant before = effectiveLocked(it.key());
            m_registered.insert(it.key(), *n);
            if (!identical(before, effectiveLocked(it.key()))) changed << it.key();
        }
    }
    emitChanges(changed);
}

QVariantMap UserDefaults::registeredDefaults() const {
    QReadLocker lock(&m_lock);
    return m_registered;
}

// One signal serves all keys, so each observer filters for its own. If the change is made on
// another thread, the call is queued, and the handler may then read a newer value than the one
// that triggered it.
QMetaObject::Connection UserDefaults::observe(const QString& key, QObject* context, std::function<void()> handler) {
    return connect(this, &UserDefaults::valueChanged, context, [key, handler = std::move(handler)](const QString& k) {
        if (k == key) handler();
    });
}

} // namespace defaults
