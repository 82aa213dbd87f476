/*
 * Opens the store file once and hands out its contexts, background tasks and saves. The path is
 * chosen first, from the user's setting or the program's data folder, and stays fixed for the life
 * of a controller. loadPersistentStores() then fills m_container, on which the contexts, the tasks
 * and the saving of the view context depend; until then they give null, drop the task or return an
 * error. The load outcome is remembered, so that later callers get the same answer.
 */
#include "QuillmarKit/PersistenceController.h"

#include "QuillmarKit/Model.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

namespace {
const platform::Logger logger("PersistenceController");

// False as well when no application object exists yet, since there is then no main thread to
// compare with.
bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The folder a settings value names: a local file URL or an absolute path; empty otherwise.
QString folderFromSetting(const QString& value) {
    if (value.isEmpty()) return {};
    QString path;
    if (value.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(value, QUrl::TolerantMode);
        if (!url.isValid() || !url.isLocalFile()) return {};
        path = url.toLocalFile();
    } else {
        path = value;
    }
    // A relative path such as "db" would point to a different folder whenever the working
    // directory changed, so it is refused.
    if (!QDir::isAbsolutePath(path)) return {};
    return QDir::cleanPath(path);
}
} // namespace

const QString AppGroupPersistentContainer::customDocumentsURLKey = QStringLiteral("customDocumentsURLKey");
const QString AppGroupPersistentContainer::storeFileName = QStringLiteral("Quillmar.sqlite");

QString AppGroupPersistentContainer::defaultDirectoryURL() {
    const QString configured = defaults::UserDefaults::standard().string(customDocumentsURLKey);
    const QString folder = folderFromSetting(configured);
    if (!folder.isEmpty()) {
        // mkpath() also succeeds when the folder already exists. If it fails, control falls
        // through to the default folder, so a bad setting does not keep the program from getting a
        // path.
        if (QDir().mkpath(folder)) return folder;
        logger.error("The chosen database folder %{public}s cannot be used; using the default folder", folder);
    } else if (!configured.isEmpty()) {
        logger.error("The chosen database folder %{public}s is not a local absolute path; using the default folder",
                  configured);
    }
    return platform::paths::dataDir();
}

PersistenceController& PersistenceController::shared() {
    // The controller is created on first use and never deleted, so no destructor runs on it at
    // exit. Changing the folder setting after this call has no effect until the next start.
    static PersistenceController* controller = new PersistenceController(
        QDir(AppGroupPersistentContainer::defaultDirectoryURL()).filePath(AppGroupPersistentContainer::storeFileName));
    return *controller;
}

PersistenceController::PersistenceController(QString storePath) : m_storePath(std::move(storePath)) {}

PersistenceController::~PersistenceController() = default;

void PersistenceController::loadPersistentStores(LoadCompletion completion) {
    if (!onMainThread()) {
        logger.fault("The store must be loaded on the main thread");
        if (completion) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [completion] {
                completion(store::Error(store::ErrorCode::CannotOpen, QStringLiteral("The store must be loaded on the main thread")));
            }, Qt::QueuedConnection);
        }
        return;
    }
    if (!m_loadAttempted) {
        // Set before the opening, so a failed attempt counts too and is not repeated by later
        // calls.
        m_loadAttempted = true;
        // The folder has to exist first, because SQLite creates a missing database file but not
        // its directory.
        QDir().mkpath(QFileInfo(m_storePath).absolutePath());
        auto opened = store::PersistentContainer::open(quillmarModel(), m_storePath);
        // Container and error can both be set: that is the damaged store replaced by an empty one.
        // The messages below therefore test the container as well as the error.
        m_container = opened.container;
        m_loadError = opened.error;
        if (m_loadError && !m_container)
            logger.error("Loading the store %{public}s failed: %{public}s", m_storePath, m_loadError->message);
        else if (m_loadError)
            logger.error("The store %{public}s was damaged and has been replaced by an empty one: %{public}s", m_storePath,
                      m_loadError->message);
        else
            logger.info("Loaded the store %{public}s", m_storePath);
    }
    if (!completion) return;
    // The error is captured by value and the call is queued, so the completion runs from the event
    // loop even when the store was already loaded. Callers see the same order each time.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [completion, error = m_loadError] { completion(error); },
                              Qt::QueuedConnection);
}

store::Context* PersistenceController::viewContext() const { return m_container ? m_container->viewContext() : nullptr; }

store::Context* PersistenceController::backgroundContext() const {
    return m_container ? m_container->backgroundContext() : nullptr;
}

void PersistenceController::performBackgroundTask(std::function<void(store::Context&)> task) {
    if (!m_container) {
        logger.error("A background task was dropped: the store is not loaded");
        return;
    }
    m_container->performBackgroundTask(std::move(task));
}

void PersistenceController::waitForBackgroundWork() {
    if (m_container) m_container->waitForBackgroundWork();
}

std::optional<store::Error> PersistenceController::saveViewContext() {
    store::Context* context = viewContext();
    if (!context) return store::Error(store::ErrorCode::CannotOpen, QStringLiteral("The store is not loaded"));
    // Without changes there is nothing to write, and that counts as success.
    if (!context->hasChanges()) return std::nullopt;
    auto error = context->save();
    if (error) logger.error("Saving the view context failed: %{public}s", error->message);
    return error;
}

// Logs the outcome and passes it on unchanged, so the caller still has to check for an error.
store::Result<int> PersistenceController::deleteAll(const QString& entityName, store::Context& context) {
    auto deleted = context.deleteAllObjects(entityName);
    if (!deleted.ok())
        logger.error("Deleting every %{public}s failed: %{public}s", entityName, deleted.error()->message);
    else
        logger.debug("Deleted %d objects of %{public}s", deleted.value(), entityName);
    return deleted;
}
