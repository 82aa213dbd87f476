/*
 * Reads and writes the attributes and relationships of a source application record by key and
 * looks records up by bundle identifier. The lookups run in the context the caller passes in, and
 * the records they return belong to it. Store errors are logged here and reach the caller as null
 * or an empty list. A record created here is only inserted and marked unsynced, so it lasts only
 * if the caller saves the context.
 */
#include "QuillmarKit/Application.h"

#include "QuillmarKit/ApplicationStruct.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"

#include "Platform/Core/Logger.h"
#include "Platform/Store/Predicate.h"

using namespace quillmarkit_detail;

namespace {
const platform::Logger logger("Application");
}

const QString Application::RemoteClipboardType = QStringLiteral("com.apple.is-remote-clipboard");

// The key strings name the stored attributes. Getter and setter must spell the same key, because
// the compiler cannot check it.
QString Application::bundleID() const { return stringValue(*this, "bundleID"); }
void Application::setBundleID(const QString& bundleID) { setValue(QStringLiteral("bundleID"), optionalString(bundleID)); }
QString Application::name() const { return stringValue(*this, "name"); }
void Application::setName(const QString& name) { setValue(QStringLiteral("name"), optionalString(name)); }
QString Application::path() const { return stringValue(*this, "path"); }
void Application::setPath(const QString& path) { setValue(QStringLiteral("path"), optionalString(path)); }
QByteArray Application::icon() const { return bytesValue(*this, "icon"); }
void Application::setIcon(const QByteArray& png) { setValue(QStringLiteral("icon"), optionalBytes(png)); }
qint64 Application::copyCount() const { return integerValue(*this, "copyCount"); }
void Application::setCopyCount(qint64 count) { setValue(QStringLiteral("copyCount"), count); }

QList<PasteItem*> Application::items() const { return toMany<PasteItem>(QStringLiteral("items")); }
ExcludeRule* Application::excludeRule() const { return toOne<ExcludeRule>(QStringLiteral("excludeRule")); }
void Application::setExcludeRule(ExcludeRule* rule) { setToOne(QStringLiteral("excludeRule"), rule); }

store::FetchRequest Application::fetchRequest() { return store::FetchRequest::of<Application>(); }

namespace {
// Keeps two outcomes apart that findApplication() merges: a failed fetch is not ok, while no match
// is ok with a null value.
store::Result<store::ManagedObject*> byBundleID(const QString& bundleID, store::Context& context) {
    return fetchFirst(context, store::FetchRequest::of<Application>(store::Key(QStringLiteral("bundleID")) == QVariant(bundleID)));
}
} // namespace

Application* Application::findApplication(const QString& bundleID, store::Context& context) {
    // An empty identifier counts as no match and never reaches the store.
    if (bundleID.isEmpty()) return nullptr;
    auto found = byBundleID(bundleID, context);
    if (!found.ok()) {
        logger.error("Find application by bundle identifier failed: %{public}s", found.error()->message);
        return nullptr;
    }
    return found.value() ? found.value()->as<Application>() : nullptr;
}

QList<Application*> Application::getAllApplications(store::Context& context) {
    auto found = context.fetch(fetchRequest());
    // A failed fetch gives the same empty list as a store without records; only the log tells them
    // apart.
    if (!found.ok()) {
        logger.error("Fetch applications failed: %{public}s", found.error()->message);
        return {};
    }
    QList<Application*> out;
    for (store::ManagedObject* o : found.value())
        if (auto* a = o->as<Application>()) out << a;
    return out;
}

Application* Application::getOrCreateRemoteDeviceApp(store::Context& context) {
    auto found = byBundleID(RemoteClipboardType, context);
    // Gives up instead of inserting: after a failed lookup the record may well exist, and a second
    // one with the same identifier would follow.
    if (!found.ok()) {
        logger.error("Find the remote device record failed: %{public}s", found.error()->message);
        return nullptr;
    }
    if (found.value()) return found.value()->as<Application>();
    auto* app = context.insert<Application>();
    app->setBundleID(RemoteClipboardType);
    app->setName(QStringLiteral("Remote Device"));
    app->markUnsynced();
    return app;
}

// The copy count, the items and the exclusion rule are not part of the copy.
std::optional<ApplicationStruct> Application::createApplicationStruct() const {
    ApplicationStruct s;
    s.bundleID = bundleID();
    if (s.bundleID.isEmpty()) return std::nullopt;
    s.icon = icon();
    s.name = name();
    s.path = path();
    return s;
}
