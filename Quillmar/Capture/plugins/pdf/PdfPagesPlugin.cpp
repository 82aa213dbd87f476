// The PDF library's half of PDF pages, built as a plugin so that the program maps the library
// only once a PDF is met (see PdfPages.h).
#include "Quillmar/Capture/PdfPages.h"

#include <QBuffer>
#include <QObject>
#include <QPdfDocument>
#ifdef QM_PDF_PLUGIN_VIEWS
#include <QPdfView>
#include <QVBoxLayout>
#endif

namespace {

class Plugin : public QObject, public PdfPagesPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PdfPagesPlugin_iid)
    Q_INTERFACES(PdfPagesPlugin)
public:
    QImage renderFirstPage(const QByteArray& data, QSize box, QSizeF* pagePoints) override {
        *pagePoints = QSizeF();
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return {};
        const QSizeF points = document.pagePointSize(0);
        if (points.isEmpty()) return {};
        *pagePoints = points;
        const QSize size = points.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
        return document.render(0, size);
    }

    QWidget* createView(const QByteArray& data, const QString& path, QWidget* parent, QSizeF* firstPage) override {
        *firstPage = QSizeF();
#ifdef QM_PDF_PLUGIN_VIEWS
        // The document (and the data it reads) goes with the view, in a box of their own made
        // first: the box deletes it before the view, which still hears it close.
        auto* box = new QWidget(parent);
        auto* document = new QPdfDocument(box);
        if (data.isEmpty()) {
            document->load(path);
        } else {
            auto* buffer = new QBuffer(document);
            buffer->setData(data);
            buffer->open(QIODevice::ReadOnly);
            document->load(buffer);
        }
        auto* view = new QPdfView(box);
        view->setFocusPolicy(Qt::NoFocus);
        view->setDocument(document);
        view->setZoomMode(QPdfView::ZoomMode::FitInView);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        if (document->status() == QPdfDocument::Status::Ready && document->pageCount() > 0) *firstPage = document->pagePointSize(0);
        return box;
#else
        Q_UNUSED(data);
        Q_UNUSED(path);
        Q_UNUSED(parent);
        return nullptr;
#endif
    }
};

} // namespace

#include "PdfPagesPlugin.moc"
