#pragma once
// The web view of a link preview. The web engine is large (tens of megabytes resident as soon as
// it is linked), so it lives in a plugin that is loaded the first time a link is previewed; the
// program without link previews never maps it. Each view has an off-the-record profile of its
// own and is deleted when the preview moves on or closes, which ends its renderer process.
//
//   QWidget* view = WebLinkPreview::create(url, parent, options); // null: no web engine here
//
// What a preview may do: load http and https only (every other scheme, file: included, is
// refused, and no link is ever handed to another program), download nothing, open no window,
// get no permission, play no media without a click, keep nothing on disk.

#include <QString>
#include <QUrl>
#include <QWidget>
#include <QtPlugin>

#include <functional>

struct WebLinkPreviewOptions {
    QString userAgent;
    // Told of every request the page makes and whether it was let through (main thread).
    std::function<void(const QUrl& url, bool allowed)> requestObserver;
    // Told when the page finished loading (true) or failed (false).
    std::function<void(bool ok)> loadFinished;
};

// What the plugin offers.
class WebLinkPreviewFactory {
public:
    virtual ~WebLinkPreviewFactory() = default;
    // A view that loads `url` (an http or https URL) at once; the caller owns it.
    virtual QWidget* createView(const QUrl& url, QWidget* parent, const WebLinkPreviewOptions& options) = 0;
};

#define WebLinkPreviewFactory_iid "app.quillmar.Quillmar.WebLinkPreviewFactory/1"
Q_DECLARE_INTERFACE(WebLinkPreviewFactory, WebLinkPreviewFactory_iid)

namespace WebLinkPreview {
// Whether a preview may load the URL: http or https with a host.
bool isLoadable(const QUrl& url);
// The plugin's factory, loaded on first use (with the OpenGL context the engine shares, made
// then, not at start); null when the plugin is not installed or cannot be loaded (the reason is
// logged once).
WebLinkPreviewFactory* factory();
// A web view for `url`, or null when the URL is not loadable or there is no web engine.
QWidget* create(const QUrl& url, QWidget* parent, const WebLinkPreviewOptions& options = {});
// Before the application object exists: what the web engine needs of the process (Chromium's
// sandbox cannot run as root, so there it is turned off, and the log says so).
void prepareProcess();
} // namespace WebLinkPreview
