/*
 * Forwards PDF drawing and viewing to a plugin that `plugin()` loads on the first request and
 * keeps for later ones. Without it the callers get a null image or a null view, so they need no
 * check of their own before calling.
 */
#include "Quillmar/Capture/PdfPages.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Plugins.h"


namespace {
const platform::Logger logger(QStringLiteral("PdfPages"));

constexpr const char* kPluginFile = "libquillmar-pdf.so";
} // namespace

namespace PdfPages {

PdfPagesPlugin* plugin() {
    static PdfPagesPlugin* loaded = nullptr;
    static bool tried = false;
    if (tried) return loaded;
    // Set before loading, so a failed attempt is remembered as well: later calls return null at
    // once, without searching or logging again.
    tried = true;
#ifdef QM_PDF_PLUGIN_PATH
    const QString builtIn = QStringLiteral(QM_PDF_PLUGIN_PATH);
#else
    const QString builtIn;
#endif
    QString path;
    loaded = platform::plugins::loadFirstOf<PdfPagesPlugin>(kPluginFile, builtIn, logger, QStringLiteral("PDF plugin"), &path);
    if (!loaded) logger.error("No PDF plugin; PDF documents get no thumbnail or page view");
    else logger.info("PDF pages from %{public}s", path);
    return loaded;
}

QImage renderFirstPage(const QByteArray& data, QSize box, QSizeF* pagePoints) {
    if (pagePoints) *pagePoints = QSizeF();
    PdfPagesPlugin* p = plugin();
    // The plugin always gets a real place for the size, so `pagePoints` may be null here.
    QSizeF page;
    QImage image = p ? p->renderFirstPage(data, box, &page) : QImage();
    if (pagePoints) *pagePoints = page;
    return image;
}

QWidget* createView(const QByteArray& data, QWidget* parent, QSizeF* firstPage) {
    if (firstPage) *firstPage = QSizeF();
    PdfPagesPlugin* p = plugin();
    QSizeF page;
    QWidget* view = p ? p->createView(data, QString(), parent, &page) : nullptr;
    if (firstPage) *firstPage = page;
    return view;
}

QWidget* createFileView(const QString& path, QWidget* parent) {
    PdfPagesPlugin* p = plugin();
    QSizeF page;
    // Empty data is what makes the plugin read from `path`.
    return p ? p->createView(QByteArray(), path, parent, &page) : nullptr;
}

} // namespace PdfPages
