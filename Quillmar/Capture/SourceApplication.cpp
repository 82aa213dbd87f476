/*
 * Finds or creates the application records that captures and exclusion rules refer to. Both
 * getOrCreate overloads work out a bundle identifier, look it up in the caller's context and
 * insert a record only when the lookup finds none; a found record keeps its name and path and at
 * most gets a new icon through updateIconIfChanged. createDefaultRules builds on this: for a
 * default ID with a desktop entry it obtains the record, asks findExcludeRule, and inserts a rule
 * if none turned up. Nothing here saves the context, so inserts and changes last only if the
 * caller does.
 */
#include "Quillmar/Capture/SourceApplication.h"

#include "Platform/Core/Logger.h"
#include "Platform/Desktop/DesktopEntry.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("Application");
    return l;
}

// False also when no application object exists, so getOrCreate by path then works without
// rendering an icon.
bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The bundle identifier of a desktop entry file: its desktop-file ID inside the application
// folders, else its file name without ".desktop".
QString bundleIDForEntry(const desktop::DesktopEntry& entry) {
    if (!entry.id.isEmpty()) return entry.id;
    const QString id = desktop::desktopFileId(entry.path);
    if (!id.isEmpty()) return id;
    // An entry without an ID from either source goes by its file name: "tool.desktop" loses its
    // last 8 characters and gives "tool".
    QString name = QFileInfo(entry.path).fileName();
    if (name.endsWith(QLatin1String(".desktop"))) name.chop(8);
    return name;
}

} // namespace

Application* SourceApplication::getOrCreate(const desktop::RunningApplication& running, store::Context& context) {
    const QString bundleID = running.bundleIdentifier;
    if (bundleID.isEmpty()) return nullptr;
    // The icon counts only for an application with a bundle path; otherwise the empty array makes
    // updateIconIfChanged leave a stored icon alone.
    const QByteArray icon = running.bundlePath.isEmpty() ? QByteArray() : running.iconPNG;
    if (!running.bundlePath.isEmpty())
        log().debug("Get or create application from app url: %{public}s) iconData: %ld", running.bundlePath,
                    icon.size());

    if (Application* found = Application::findApplication(bundleID, context)) {
        updateIconIfChanged(*found, icon);
        return found;
    }
    log().debug("Create application with bundle identifier %{public}s", bundleID);
    auto* app = context.insert<Application>();
    app->setBundleID(bundleID);
    if (!icon.isEmpty()) app->setIcon(icon);
    app->setName(running.localizedName.isEmpty() ? bundleID : running.localizedName);
    if (!running.bundlePath.isEmpty()) app->setPath(running.bundlePath);
    app->setUpdateDate(QDateTime::currentDateTime());
    return app;
}

Application* SourceApplication::getOrCreate(const QString& path, store::Context& context) {
    const auto entry = desktop::DesktopEntry::load(path);
    if (!entry) return nullptr;
    const QString bundleID = bundleIDForEntry(*entry);
    if (bundleID.isEmpty()) return nullptr;
    // Off the main thread the icon stays empty, which leaves an existing record's icon as it is
    // and creates a new record without one.
    const QByteArray icon = onMainThread() ? desktop::iconPNGForEntry(*entry) : QByteArray();
    log().debug("Get or application from app url: %{public}s) iconData: %ld", path, icon.size());

    if (Application* found = Application::findApplication(bundleID, context)) {
        updateIconIfChanged(*found, icon);
        return found;
    }
    auto* app = context.insert<Application>();
    app->setBundleID(bundleID);
    if (!icon.isEmpty()) app->setIcon(icon);
    // The entry's own name; a file name only stands in for an entry without one.
    app->setName(entry->name.isEmpty() ? QFileInfo(path).completeBaseName() : entry->name);
    app->setPath(path);
    app->setUpdateDate(QDateTime::currentDateTime());
    return app;
}

void SourceApplication::updateIconIfChanged(Application& application, const QByteArray& png) {
    // Empty data means that no icon was available, not that the stored one should go.
    if (png.isEmpty()) return;
    // Equal bytes end here, so repeated captures of one application neither move its update date
    // nor mark it unsynced.
    if (application.icon() == png) return;
    log().debug("icon data seems changed, now update");
    application.setIcon(png);
    application.setUpdateDate(QDateTime::currentDateTime());
    application.markUnsynced();
}

ExcludeRule* SourceApplication::findExcludeRule(const QString& bundleID, store::Context& context) {
    store::FetchRequest request = store::FetchRequest::of<ExcludeRule>(store::Key(QStringLiteral("app.bundleID")) == QVariant(bundleID));
    request.fetchLimit = 1;
    const auto found = context.fetch(request);
    if (!found.ok()) {
        log().error("Find exclude rule failed: %{public}s", found.error()->message);
        return nullptr;
    }
    return found.value().isEmpty() ? nullptr : found.value().first()->as<ExcludeRule>();
}

const QStringList& ExcludeRuleDefaults::defaultApplicationIDs() {
    static const QStringList ids = {
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.keepassxc.KeePassXC"),
        QStringLiteral("com.bitwarden.desktop"),
    };
    return ids;
}

void ExcludeRuleDefaults::createDefaultRules(store::Context& context) {
    auto& index = desktop::DesktopEntryIndex::shared();
    for (const QString& id : defaultApplicationIDs()) {
        const desktop::DesktopEntry* entry = index.byId(id);
        if (!entry) continue; // not installed
        Application* app = SourceApplication::getOrCreate(entry->path, context);
        if (!app || app->bundleID().isEmpty()) continue;
        // Keeps repeated calls from adding a second rule. The lookup does not filter on the
        // enabled state, so a rule the user switched off is found too and not replaced.
        if (SourceApplication::findExcludeRule(app->bundleID(), context)) continue;
        auto* rule = context.insert<ExcludeRule>();
        rule->setEnabled(true);
        rule->setApp(app);
        rule->markUnsynced();
    }
}
