#pragma once
// PDF pages drawn (the thumbnail of a copied document) and shown (the previews). The PDF library
// is large (its renderer and image decoders, half a megabyte resident as soon as it is linked),
// so it lives in a plugin that is loaded the first time a PDF is met; a program that never meets
// one never maps it.
//
//   QSizeF page;
//   QImage thumbnail = PdfPages::renderFirstPage(data, QSize(512, 512), &page); // null: unreadable
//   QWidget* view = PdfPages::createView(data, parent, &page); // null: no PDF views here

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtPlugin>

// What the plugin offers.
class PdfPagesPlugin {
public:
    virtual ~PdfPagesPlugin() = default;
    // The first page of the document in `data`, drawn to fit `box` (its proportions kept), and its
    // size in points; a null image and an empty size when it cannot be read.
    virtual QImage renderFirstPage(const QByteArray& data, QSize box, QSizeF* pagePoints) = 0;
    // A view of the document in `data`, or of the file at `path` when `data` is empty, fitted to
    // the view; the caller owns it. `firstPage` gets the first page's size in points (empty when
    // the document cannot be read). Null when the plugin was built without views.
    virtual QWidget* createView(const QByteArray& data, const QString& path, QWidget* parent, QSizeF* firstPage) = 0;
};

#define PdfPagesPlugin_iid "app.quillmar.Quillmar.PdfPagesPlugin/1"
Q_DECLARE_INTERFACE(PdfPagesPlugin, PdfPagesPlugin_iid)

namespace PdfPages {
// The plugin, loaded on first use; null when it is not installed or cannot be loaded (the
// reason is logged once).
PdfPagesPlugin* plugin();
QImage renderFirstPage(const QByteArray& data, QSize box, QSizeF* pagePoints = nullptr);
QWidget* createView(const QByteArray& data, QWidget* parent, QSizeF* firstPage = nullptr);
QWidget* createFileView(const QString& path, QWidget* parent);
} // namespace PdfPages
