#include "QuillmarKit/Syncable.h"

#include "Platform/Core/Logger.h"
#include "Platform/Store/FetchRequest.h"

namespace {
const platform::Logger logger("Syncable");
}

namespace quillmarkit_detail {

QString stringValue(const store::ManagedObject& o, const char* key) {
    const QVariant v = o.value(QString::fromLatin1(key));
    return v.isValid() ? v.toString() : QString();
}

QByteArray bytesValue(const store::ManagedObject& o, const char* key) {
    const QVariant v = o.value(QString::fromLatin1(key));
    return v.isValid() ? v.toByteArray() : QByteArray();
}

QDateTime dateValue(const store::ManagedObject& o, const char* key) {
    const QVariant v = o.value(QString::fromLatin1(key));
    return v.isValid() ? v.toDateTime() : QDateTime();
}

qint64 integerValue(const store::ManagedObject& o, const char* key) {
    const QVariant v = o.value(QString::fromLatin1(key));
    return v.isValid() ? v.toLongLong() : 0;
}

bool boolValue(const store::ManagedObject& o, const char* key) {
    const QVariant v = o.value(QString::fromLatin1(key));
    return v.isValid() && v.toBool();
}

QVariant optionalString(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
QVariant optionalBytes(const QByteArray& b) { return b.isNull() ? QVariant() : QVariant(b); }
QVariant optionalDate(const QDateTime& d) { return d.isValid() ? QVariant(d) : QVariant(); }

store::Result<store::ManagedObject*> fetchFirst(store::Context& context, store::FetchRequest request) {
    request.fetchLimit = 1;
    auto found = context.fetch(request);
    if (!found.ok()) return *found.error();
    return found.value().isEmpty() ? nullptr : found.value().first();
}

} // namespace quillmarkit_detail

using namespace quillmarkit_detail;

QString Syncable::recordID() const { return stringValue(*this, "recordID"); }
void Syncable::setRecordID(const QString& id) { setValue(QStringLiteral("recordID"), optionalString(id)); }
QByteArray Syncable::recordData() const { return bytesValue(*this, "recordData"); }
void Syncable::setRecordData(const QByteArray& data) { setValue(QStringLiteral("recordData"), optionalBytes(data)); }
bool Syncable::synced() const { return boolValue(*this, "synced"); }
void Syncable::setSynced(bool on) { setValue(QStringLiteral("synced"), on); }
QDateTime Syncable::updateDate() const { return dateValue(*this, "updateDate"); }
void Syncable::setUpdateDate(const QDateTime& date) { setValue(QStringLiteral("updateDate"), optionalDate(date)); }

void Syncable::markUnsynced() {
    setUpdateDate(QDateTime::currentDateTimeUtc());
    setSynced(false);
}

store::Result<int> Syncable::prepareToResync(const QString& entityName, store::Context& context) {
    logger.info("Prepare to resync %{public}s", entityName);
    auto fetched = context.fetch(store::FetchRequest(entityName));
    if (!fetched.ok()) {
        logger.error("Prepare to resync %{public}s error: %{public}s", entityName, fetched.error()->message);
        return *fetched.error();
    }
    for (store::ManagedObject* o : fetched.value()) {
        o->setValue(QStringLiteral("recordID"), QVariant());
        o->setValue(QStringLiteral("recordData"), QVariant());
        o->setValue(QStringLiteral("synced"), false);
    }
    return int(fetched.value().size());
}

const QStringList& Syncable::entityNames() {
    static const QStringList names = {QStringLiteral("PasteItem"),   QStringLiteral("PasteStats"),
                                      QStringLiteral("PasteItemData"), QStringLiteral("PasteList"),
                                      QStringLiteral("Application"), QStringLiteral("ExcludeRule")};
    return names;
}
