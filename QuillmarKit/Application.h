#pragma once
// A source application record: the desktop entry that copied items came from.

#include "QuillmarKit/Syncable.h"

#include "Platform/Store/FetchRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ExcludeRule;
class PasteItem;
struct ApplicationStruct;

class Application : public Syncable {
public:
    static QString entityName() { return QStringLiteral("Application"); }

    // The type that marks content from another device on the pasteboard; also the bundle
    // identifier of the one record that stands for remote devices.
    static const QString RemoteClipboardType;

    QString bundleID() const;
    void setBundleID(const QString& bundleID);
    QString name() const;
    void setName(const QString& name);
    QString path() const;
    void setPath(const QString& path);
    // The icon as PNG data.
    QByteArray icon() const;
    void setIcon(const QByteArray& png);
    // Number of captures from this application.
    qint64 copyCount() const;
    void setCopyCount(qint64 count);

    QList<PasteItem*> items() const;
    ExcludeRule* excludeRule() const;
    void setExcludeRule(ExcludeRule* rule);

    static store::FetchRequest fetchRequest();
    // Null when none has that bundle identifier.
    static Application* findApplication(const QString& bundleID, store::Context& context);
    // Every record, in fetch order.
    static QList<Application*> getAllApplications(store::Context& context);
    // The record for content from other devices, created (marked unsynced) when missing; null
    // only when the lookup fails. Saves nothing.
    static Application* getOrCreateRemoteDeviceApp(store::Context& context);

    // The value copy for backups; none without a bundle identifier.
    std::optional<ApplicationStruct> createApplicationStruct() const;
};
