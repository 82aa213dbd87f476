#include "Quillmar/Browser/WebLinkPreview.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Plugins.h"

#include <QCoreApplication>
#include <QGuiApplication>
#ifndef QT_NO_OPENGL
#include <QOpenGLContext>
#endif

#include <unistd.h>

#ifndef QT_NO_OPENGL
QT_BEGIN_NAMESPACE
// Qt's setter of the context that every shared context starts from (what the application sets
// when it is made with Qt::AA_ShareOpenGLContexts).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE
#endif

namespace {
const platform::Logger logger(QStringLiteral("QuickPreviewController"));

constexpr const char* kPluginFile = "libquillmar-webpreview.so";

// The web engine draws through OpenGL contexts shared with one global context. Made with the
// application (Qt::AA_ShareOpenGLContexts), that context would load the GL driver (with a
// software renderer, tens of megabytes) at every start; the program draws nothing else with
// OpenGL, so it is made here, before the engine's library is loaded: the engine finds it as if
// the application had made it.
#ifndef QT_NO_OPENGL
QOpenGLContext* sharedContext = nullptr;

// While the platform integration still exists (the application's post routines run first in
// its destructor).
void deleteSharedContext() {
    if (QOpenGLContext::globalShareContext() == sharedContext) qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}
#endif

void prepareGraphics() {
#ifndef QT_NO_OPENGL
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    sharedContext = new QOpenGLContext;
    if (!sharedContext->create()) logger.error("No OpenGL context for the web previews; pages are drawn in software");
    qAddPostRoutine(deleteSharedContext);
    qt_gl_set_global_share_context(sharedContext);
#endif
}
} // namespace

namespace WebLinkPreview {

bool isLoadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

WebLinkPreviewFactory* factory() {
    static WebLinkPreviewFactory* loaded = nullptr;
    static bool tried = false;
    if (tried) return loaded;
    tried = true;
#ifdef QM_WEBPREVIEW_PLUGIN_PATH
    const QString builtIn = QStringLiteral(QM_WEBPREVIEW_PLUGIN_PATH);
#else
    const QString builtIn;
#endif
    QString path;
    // Kept for the life of the process: the web engine cannot be started twice in one.
    loaded = platform::plugins::loadFirstOf<WebLinkPreviewFactory>(kPluginFile, builtIn, logger, QStringLiteral("web preview plugin"),
                                                                   &path, prepareGraphics);
    if (!loaded) logger.error("No web preview plugin; links are previewed as text");
    else logger.info("Web link previews from %{public}s", path);
    return loaded;
}

QWidget* create(const QUrl& url, QWidget* parent, const WebLinkPreviewOptions& options) {
    if (!isLoadable(url)) return nullptr;
    WebLinkPreviewFactory* f = factory();
    return f ? f->createView(url, parent, options) : nullptr;
}

void prepareProcess() {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        logger.info("Running as root: the web previews run without Chromium's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)");
    } else if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        logger.info("QTWEBENGINE_DISABLE_SANDBOX is set: the web previews run without Chromium's sandbox");
    }
}

} // namespace WebLinkPreview
