// The web engine half of the link preview, built as a plugin so that the program maps the
// engine only once a link is previewed (see WebLinkPreview.h).
#include "Quillmar/Browser/WebLinkPreview.h"

#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

bool isWebScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// Blocks requests outside http and https and reports both the blocked and the let-through ones to
// the observer.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    // The parent is also the context object of the queued observer calls, so it must be a live
    // object and not null.
    Interceptor(std::function<void(const QUrl&, bool)> observer, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_observer(std::move(observer)) {}
    // The URL is copied out and the verdict taken before anything is posted, since info is valid
    // only during this call. The observer runs later from the parent's event loop, not inside the
    // engine's callback, and a call still queued when the parent is destroyed is dropped.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const bool allowed = isWebScheme(url);
        if (!allowed) info.block(true);
        if (m_observer) {
            // The lambda owns a copy of the observer, so a pending call does not reach back into
            // this object.
            auto observer = m_observer;
            QMetaObject::invokeMethod(parent(), [observer, url, allowed] { observer(url, allowed); }, Qt::QueuedConnection);
        }
    }

private:
    std::function<void(const QUrl&, bool)> m_observer;
};

class PreviewPage : public QWebEnginePage {
public:
    // The page's signals for permissions, file system access, protocol handlers and full screen
    // are answered with a refusal at once, so no request is left waiting for a user.
    PreviewPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

protected:
    // Only web pages: a link of another scheme is neither loaded nor handed to another program.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return isWebScheme(url); }
    // With no page to hand back, a link or script that asks for a new window or tab opens nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// The view with its own profile; deleting it ends the page, the profile and the renderer.
class PreviewView : public QWidget {
public:
    // The order matters: the profile is set up before a page is made on it, the settings are
    // applied before the page joins the view, and the load comes last, so that the first request
    // already meets the interceptor and the settings.
    PreviewView(const QUrl& url, QWidget* parent, const WebLinkPreviewOptions& options) : QWidget(parent) {
        setFocusPolicy(Qt::NoFocus);
        m_profile = new QWebEngineProfile(this); // no storage name: off the record
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        // An empty user agent keeps the engine's own.
        if (!options.userAgent.isEmpty()) m_profile->setHttpUserAgent(options.userAgent);
        // Installed even without an observer, because the blocking does not depend on one. As a
        // child of this view it posts its reports here, and they end with the view.
        m_profile->setUrlRequestInterceptor(new Interceptor(options.requestObserver, this));
        connect(m_profile, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) { download->cancel(); });

        m_view = new QWebEngineView(this);
        m_view->setFocusPolicy(Qt::NoFocus);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        // The page is a child of the view, so deleting the view deletes the page too; the
        // destructor relies on this.
        m_page = new PreviewPage(m_profile, m_view);
        QWebEngineSettings* s = m_page->settings();
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
        m_view->setPage(m_page);
        // An empty callback is not connected, as calling it would throw. With this as context the
        // connection ends with the view.
        if (options.loadFinished) connect(m_page, &QWebEnginePage::loadFinished, this, options.loadFinished);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        m_page->load(url);
    }
    // Qt deletes the remaining children only after this body, and would reach the profile, added
    // first, before the view that owns the page.
    ~PreviewView() override {
        // The page goes before its profile.
        delete m_view;
        m_view = nullptr;
    }

private:
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    PreviewPage* m_page = nullptr;
};

class Plugin : public QObject, public WebLinkPreviewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebLinkPreviewFactory_iid)
    Q_INTERFACES(WebLinkPreviewFactory)
public:
    // Returns null for a URL that is not http or https, so the caller must check the result.
    // Otherwise the parent owns the view, or the caller does when the parent is null.
    QWidget* createView(const QUrl& url, QWidget* parent, const WebLinkPreviewOptions& options) override {
        if (!isWebScheme(url)) return nullptr;
        return new PreviewView(url, parent, options);
    }
};

} // namespace

#include "WebLinkPreviewPlugin.moc"
