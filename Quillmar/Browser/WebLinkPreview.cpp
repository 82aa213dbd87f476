#include "Quillmar/Browser/WebLinkPreview.h"

#include "Platform/Core/Logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

#include <unistd.h>

namespace {
const platform::Logger logger(QStringLiteral("QuickPreviewController"));

constexpr const char* kPluginFile = "libquillmar-webpreview.so";
} // namespace

namespace WebLinkPreview {

bool isLoadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QStringList pluginCandidates() {
    QStringList out;
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        out << dir + "/plugins/" + kPluginFile << dir + "/../lib/quillmar/" + kPluginFile;
    }
#ifdef QM_WEBPREVIEW_PLUGIN_PATH
    out << QStringLiteral(QM_WEBPREVIEW_PLUGIN_PATH);
#endif
    return out;
}

WebLinkPreviewFactory* factory() {
    static WebLinkPreviewFactory* loaded = nullptr;
    static bool tried = false;
    if (tried) return loaded;
    tried = true;
    for (const QString& path : pluginCandidates()) {
        if (!QFileInfo::exists(path)) continue;
        // Kept for the life of the process: the web engine cannot be started twice in one.
        auto* loader = new QPluginLoader(QFileInfo(path).canonicalFilePath(), QCoreApplication::instance());
        QObject* instance = loader->instance();
        if (auto* f = qobject_cast<WebLinkPreviewFactory*>(instance)) {
            logger.info("Web link previews from %{public}s", path);
            loaded = f;
            return loaded;
        }
        logger.error("Cannot load the web preview plugin %{public}s: %{public}s", path, loader->errorString());
    }
    logger.error("No web preview plugin; links are previewed as text");
    return nullptr;
}

QWidget* create(const QUrl& url, QWidget* parent, const WebLinkPreviewOptions& options) {
    if (!isLoadable(url)) return nullptr;
    WebLinkPreviewFactory* f = factory();
    return f ? f->createView(url, parent, options) : nullptr;
}

void prepareProcess() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        logger.info("Running as root: the web previews run without Chromium's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)");
    } else if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        logger.info("QTWEBENGINE_DISABLE_SANDBOX is set: the web previews run without Chromium's sandbox");
    }
}

} // namespace WebLinkPreview
