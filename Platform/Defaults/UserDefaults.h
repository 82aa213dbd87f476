#pragma once
// The settings store: one JSON file per suite that keeps each value's kind (see Values.h).
//
//  - Two domains: the stored values (the file) and the registration domain (memory only, filled
//    by registerDefaults() at every launch, never written). A stored value always wins.
//  - Typed readers with the usual conversions: a missing key reads false, 0 or empty; a string
//    "0.5" read as a double gives 0.5; a number read as a string gives its text.
//  - Every write replaces the file at once (QSaveFile), mode 0600.
//  - valueChanged(key) is emitted, on the writing thread, whenever the value a reader sees for
//    the key changes: by set/remove, by registerDefaults, or by another process rewriting the
//    file (a file watch picks that up on the store's thread).
//  - A file that cannot be read as a settings file is renamed aside ("<name>.damaged-<time>"),
//    with an error in the log, and the store starts empty. Single entries that cannot be read are
//    dropped after the whole file has been copied aside the same way.
//
// Reads and writes are safe from any thread.

#include "Platform/Core/Geometry.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>

#include <concepts>
#include <functional>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace defaults {

// Any key type with a `rawValue(key)` function found by argument-dependent lookup (the
// application's enumeration of settings keys) can be passed wherever a key string goes.
template <typename K>
concept NamedKey = requires(const K& k) {
    { rawValue(k) } -> std::convertible_to<QString>;
};

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process's standard defaults: $XDG_CONFIG_HOME/Quillmar/app.quillmar.Quillmar.json.
    static UserDefaults& standard();
    // The application group's suite, which holds the settings:
    // $XDG_CONFIG_HOME/Quillmar/<team id>.app.quillmar.Quillmar.json.
    static UserDefaults& shared();
    // The file of a suite: $XDG_CONFIG_HOME/Quillmar/<suite>.json.
    static QString filePathForSuite(const QString& suiteName);

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }

    // The stored value, else the registered one, else none (an invalid QVariant).
    QVariant object(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    QString string(const QString& key) const; // empty when none
    // A string, or a number as text (Booleans "1"/"0"); none for other kinds and missing keys.
    std::optional<QString> stringValue(const QString& key) const;
    QByteArray data(const QString& key) const;
    QVariantList array(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;
    QDateTime date(const QString& key) const; // invalid when none
    // A rectangle stored in its text form "{{x, y}, {w, h}}"; none when missing or malformed.
    std::optional<platform::Rect> rect(const QString& key) const;

    // Stores `value` (kinds as in Values.h); an invalid QVariant removes the key. A value of no
    // storable kind is refused with an error in the log, and nothing changes.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // With a rectangle: stores its text form. Without one: removes the key.
    void setRect(const std::optional<platform::Rect>& rect, const QString& key);
    // A value for the key in any domain (a registered default counts).
    bool hasValue(const QString& key) const;
    // A value stored in the file (the registration domain does not count).
    bool hasStoredValue(const QString& key) const;
    // Adds to the registration domain (memory only; existing registrations are replaced).
    void registerDefaults(const QVariantMap& values);
    QVariantMap registeredDefaults() const;

    // Calls `handler` on `context`'s thread after each change of `key`; ends with `context`.
    QMetaObject::Connection observe(const QString& key, QObject* context, std::function<void()> handler);

    // The same for application key types (see NamedKey).
    template <NamedKey K> QVariant object(const K& k) const { return object(QString(rawValue(k))); }
    template <NamedKey K> bool boolValue(const K& k) const { return boolValue(QString(rawValue(k))); }
    template <NamedKey K> qint64 integer(const K& k) const { return integer(QString(rawValue(k))); }
    template <NamedKey K> double doubleValue(const K& k) const { return doubleValue(QString(rawValue(k))); }
    template <NamedKey K> QString string(const K& k) const { return string(QString(rawValue(k))); }
    template <NamedKey K> std::optional<QString> stringValue(const K& k) const { return stringValue(QString(rawValue(k))); }
    template <NamedKey K> QByteArray data(const K& k) const { return data(QString(rawValue(k))); }
    template <NamedKey K> QVariantList array(const K& k) const { return array(QString(rawValue(k))); }
    template <NamedKey K> QVariantMap dictionary(const K& k) const { return dictionary(QString(rawValue(k))); }
    template <NamedKey K> QDateTime date(const K& k) const { return date(QString(rawValue(k))); }
    template <NamedKey K> std::optional<platform::Rect> rect(const K& k) const { return rect(QString(rawValue(k))); }
    template <NamedKey K> void set(const K& k, const QVariant& value) { set(QString(rawValue(k)), value); }
    template <NamedKey K> void remove(const K& k) { remove(QString(rawValue(k))); }
    template <NamedKey K> void setRect(const std::optional<platform::Rect>& r, const K& k) { setRect(r, QString(rawValue(k))); }
    template <NamedKey K> bool hasValue(const K& k) const { return hasValue(QString(rawValue(k))); }
    template <NamedKey K> bool hasStoredValue(const K& k) const { return hasStoredValue(QString(rawValue(k))); }
    template <NamedKey K> QMetaObject::Connection observe(const K& k, QObject* context, std::function<void()> handler) {
        return observe(QString(rawValue(k)), context, std::move(handler));
    }

    // Reads the file again now (the file watch does this by itself).
    void reload();

signals:
    void valueChanged(const QString& key);

private:
    struct LoadResult {
        QVariantMap values;
        QByteArray bytes;
        bool damaged = false;    // the whole file is unusable
        bool badEntries = false; // some entries were dropped
    };
    LoadResult readFile() const;
    void applyLoad(const LoadResult& r, bool fromWatch, QStringList* changed);
    QString setAside(bool rename) const;
    bool writeLocked();
    void storeLocked(const QString& key, const std::optional<QVariant>& value, QStringList* changed);
    QVariant effectiveLocked(const QString& key) const;
    void watchFile();
    void emitChanges(const QStringList& keys);

    const QString m_filePath;
    mutable QReadWriteLock m_lock;
    QVariantMap m_values;     // stored in the file
    QVariantMap m_registered; // registration domain
    QByteArray m_fileBytes;   // the file's content as last read or written here
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_reloadTimer = nullptr;
};

} // namespace defaults
