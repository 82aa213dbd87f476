/*
 * Shows one item as a text, image, web, file or PDF view, with a toolbar that slides in over its
 * bottom edge. showPreview() tests the item, calls the matching setUp method and returns a window
 * size, which the owner then hands to QuickPreviewWindow::present(). Each setUp method deletes the
 * old view first, stores the new one in a member and has placeContent() fit it under the toolbar.
 * No layout manages the content or the toolbar, so resizeEvent() has to position both. m_shownText
 * owns the document that a text view may display, so it has to outlive that view.
 */
#include "Quillmar/Browser/QuickPreview.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Paths.h"
#include "Quillmar/Browser/FilePreview.h"
#include "Quillmar/Browser/ItemSharing.h"
#include "Quillmar/Browser/PasteItemViewController.h"
#include "Quillmar/Browser/WebLinkPreview.h"
#include "Quillmar/Capture/ItemOperations.h"
#include "Quillmar/Capture/PdfPages.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/ItemColors.h"
#include "QuillmarKit/PasteItem.h"

#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>


namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"preview.file-not-exist", "File is not exist or accessiable!"},
    {"preview.no-web-engine-%@", "%@\n\n(Web pages are not previewed: Qt WebEngine is not installed.)"},
    {"common.copy", "Copy"},
    {"common.share", "Share"},
});

// The "doc.on.doc" symbol: two overlapping sheets.
QIcon copySymbol(const QColor& color) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.2));
    p.drawRoundedRect(QRectF(5, 3, 15, 19), 3, 3);
    // The half-transparent fill dims the lines of the back sheet where the front one covers them.
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(11, 9, 15, 19), 3, 3);
    p.end();
    // Set only after painting, so the coordinates above count all 32 pixels while the icon
    // measures 16 × 16 logical units. Set earlier, it would make the painter double every
    // coordinate and push much of the drawing off the pixmap.
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

// "square.and.arrow.up": a tray with an arrow out of it.
QIcon shareSymbol(const QColor& color) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The outline stays open between x = 11 and x = 21 at the top, which leaves room for the
    // arrow's shaft at x = 16.
    p.drawPolyline(QPolygonF({QPointF(11, 12), QPointF(7, 12), QPointF(7, 28), QPointF(25, 28), QPointF(25, 12), QPointF(21, 12)}));
    p.drawLine(QPointF(16, 4), QPointF(16, 20));
    p.drawPolyline(QPolygonF({QPointF(11, 9), QPointF(16, 4), QPointF(21, 9)}));
    p.end();
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

// An image drawn scaled down to fit (never up), at the right and centred vertically.
class ImageLabel : public QLabel {
public:
    explicit ImageLabel(const QImage& image, QWidget* parent) : QLabel(parent), m_image(image) {
        setFocusPolicy(Qt::NoFocus);
        setMinimumSize(1, 1);
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal dpr = devicePixelRatioF();
        // The image's size in pixels becomes logical units of the screen the widget is on. At a
        // ratio of 2, a 3000 × 1000 image counts as 1500 × 500; in a 600 × 400 label it is scaled
        // to 600 × 200 and drawn at (0, 100). A 200 × 100 image at ratio 1 keeps its size and
        // lands at (400, 150).
        QSizeF s = QSizeF(m_image.size()) / dpr;
        if (s.width() > width() || s.height() > height()) s.scale(size(), Qt::KeepAspectRatio);
        const QRectF r(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
        p.drawImage(r, m_image);
    }

private:
    QImage m_image;
};

} // namespace

QString logDescription(QuickPreviewKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a name here.
    switch (kind) {
    case QuickPreviewKind::link: return QStringLiteral("link");
    case QuickPreviewKind::file: return QStringLiteral("file");
    case QuickPreviewKind::pdf: return QStringLiteral("pdf");
    case QuickPreviewKind::image: return QStringLiteral("image");
    case QuickPreviewKind::color: return QStringLiteral("color");
    case QuickPreviewKind::richText: return QStringLiteral("richText");
    case QuickPreviewKind::plainText: return QStringLiteral("plainText");
    case QuickPreviewKind::empty: return QStringLiteral("empty");
    }
    return {};
}

// showPreview() runs the same tests itself, because it goes on to use the values they yield. Keep
// the two orders identical, or shownKind() and this function will disagree on items that pass more
// than one test.
QuickPreviewKind quickPreviewKind(const PasteItem& item) {
    if (item.getURL()) return QuickPreviewKind::link;
    if (item.isBaseTypeConformToFileURL()) return QuickPreviewKind::file;
    if (getPDFData(item)) return QuickPreviewKind::pdf;
    if (item.getImage()) return QuickPreviewKind::image;
    if (getColor(item)) return QuickPreviewKind::color;
    if (item.getAttributedString()) return QuickPreviewKind::richText;
    if (item.getPlainText()) return QuickPreviewKind::plainText;
    return QuickPreviewKind::empty;
}

QSizeF fittedSize(double w, double h, const QRectF& frame) {
    const double widthLimit = frame.width() / 2;
    const double heightLimit = frame.height() * 0.8;
    const double dw = QuickPreviewController::DefaultWidth, dh = QuickPreviewController::DefaultHeight;
    // On a 1920 × 1080 frame the limits are 960 and 864. Content of 1600 × 900 is too wide and
    // becomes 960 × 540; content of 500 × 2000 is too tall, shrinks to 216 × 864 and is widened to
    // 600 × 864. The minimum is applied after scaling, so the result need not keep the content's
    // proportions.
    if (w > widthLimit) return {widthLimit, std::max(dh, widthLimit / w * h)};
    if (h > heightLimit) return {std::max(dw, heightLimit / h * w), heightLimit};
    return {std::max(dw, w), std::max(dh, h)};
}

QSizeF fittedSize(double w, double h) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return fittedSize(w, h, screen ? QRectF(screen->availableGeometry()) : QRectF());
}

// --- QuickPreviewController ---

QuickPreviewController::QuickPreviewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QuickPreview"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("toolbarContainer"));
    m_toolbar->setAutoFillBackground(true);
    QPalette pal = m_toolbar->palette();
    // The alpha comes to 76 of 255, so the content under the toolbar shows through.
    pal.setColor(QPalette::Window, QColor(0, 0, 0, int(0.3 * 255)));
    m_toolbar->setPalette(pal);
    auto* row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(10, 4, 10, 4);
    m_copyButton = new QToolButton(m_toolbar);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setIcon(copySymbol(Qt::white));
    m_copyButton->setToolTip(platform::L10n::tr(QStringLiteral("common.copy")));
    m_copyButton->setAutoRaise(true);
    // A click on a button must not move the keyboard focus, hence NoFocus here as on the content
    // views.
    m_copyButton->setFocusPolicy(Qt::NoFocus);
    m_shareButton = new QToolButton(m_toolbar);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    m_shareButton->setIcon(shareSymbol(Qt::white));
    m_shareButton->setToolTip(platform::L10n::tr(QStringLiteral("common.share")));
    m_shareButton->setAutoRaise(true);
    m_shareButton->setFocusPolicy(Qt::NoFocus);
    row->addStretch(1);
    row->addWidget(m_copyButton);
    row->addWidget(m_shareButton);
    connect(m_copyButton, &QToolButton::clicked, this, &QuickPreviewController::onCopyAction);
    connect(m_shareButton, &QToolButton::clicked, this, &QuickPreviewController::onShareAction);
    // m_toolbarOffset starts at kToolbarHeight, so the toolbar begins hidden just below the bottom
    // edge.
    layoutToolbar();
}

// Members are destroyed before the QWidget base deletes its children. Without this call
// m_shownText would be gone while a text view still pointed at its document.
QuickPreviewController::~QuickPreviewController() { removePreviewViews(); }

QString QuickPreviewController::temporaryFolder() {
    return QDir(platform::paths::privateTempDir()).filePath(QStringLiteral("QuickPreview"));
}

QString QuickPreviewController::webUserAgent() {
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0 Safari/537.36");
}

std::function<void(PasteItem*, QWidget*)>& QuickPreviewController::sharePicker() {
    // One function shared by all controllers and returned by reference, so assigning to it changes
    // what every Share button does. An empty function turns Share off, as onShareAction() checks
    // for it.
    static std::function<void(PasteItem*, QWidget*)> picker = [](PasteItem* item, QWidget* anchor) {
        showShareMenu({item}, anchor);
    };
    return picker;
}

// Returns null before the first showPreview(), when no view has been made yet.
QWidget* QuickPreviewController::contentView() const {
    if (m_textView) return m_textView;
    if (m_imageView) return m_imageView;
    if (m_webView) return m_webView;
    if (m_fileView) return m_fileView;
    return m_pdfView;
}

QSizeF QuickPreviewController::showPreview(PasteItem* item) {
    // The pointer is kept without ownership, and Copy and Share use it later. The item has to stay
    // alive until another call replaces it; passing null clears it and shows an empty text page.
    m_item = item;
    const QSizeF defaultSize(DefaultWidth, DefaultHeight);
    if (!item) {
        removePreviewViews();
        m_kind = QuickPreviewKind::empty;
        setUpTextView();
        return defaultSize;
    }
    if (const auto url = item->getURL()) {
        m_kind = QuickPreviewKind::link;
        setUpWebView(*url);
        return defaultSize;
    }
    if (item->isBaseTypeConformToFileURL()) {
        m_kind = QuickPreviewKind::file;
        setUpFileView(*item);
        return defaultSize;
    }
    if (const auto pdf = getPDFData(*item)) {
        m_kind = QuickPreviewKind::pdf;
        // setUpPDFView() overwrites this only when it learns a usable page size.
        QSizeF size = defaultSize;
        setUpPDFView(*pdf, &size);
        return size;
    }
    if (const auto image = item->getImage()) {
        m_kind = QuickPreviewKind::image;
        return setUpImageView(*image);
    }
    QTextEdit* text = nullptr;
    if (const auto color = getColor(*item)) {
        m_kind = QuickPreviewKind::color;
        // The view has to be made before m_shownText is assigned, since setUpTextView() ends up
        // resetting m_shownText. The rich text branch depends on the same order.
        text = setUpTextView();
        QPalette pal = text->palette();
        pal.setColor(QPalette::Base, *color);
        text->setPalette(pal);
        text->viewport()->setAutoFillBackground(true);
        if (auto s = getColorAttributedString(*item, *color)) {
            m_shownText = *s;
            // The editor displays this document without owning it, so it must be the member's
            // document and not that of the local optional, which ends with this block.
            text->setDocument(&m_shownText->mutableDocument());
        }
    } else if (const auto rich = item->getAttributedString()) {
        m_kind = QuickPreviewKind::richText;
        text = setUpTextView();
        m_shownText = adaptedForDisplay(*rich, isDarkAppearance(palette()), false);
        // The background is looked up in the adapted text, not in the item's original, so it
        // matches the colours actually shown.
        if (const auto bg = backgroundColor(*m_shownText)) {
            QPalette pal = text->palette();
            pal.setColor(QPalette::Base, *bg);
            text->setPalette(pal);
            text->viewport()->setAutoFillBackground(true);
        }
        text->setDocument(&m_shownText->mutableDocument());
    } else if (const auto plain = item->getPlainText()) {
        m_kind = QuickPreviewKind::plainText;
        text = setUpTextView();
        text->setPlainText(*plain);
    } else {
        m_kind = QuickPreviewKind::empty;
        setUpTextView();
    }
    // setDocument() replaces the document on which setUpTextView() had set the margin, so the
    // margin is set again. For an empty item text stays null, and the margin from setUpTextView()
    // still holds.
    if (text) text->document()->setDocumentMargin(20);
    return defaultSize;
}

void QuickPreviewController::removePreviewViews() {
    // The views go before the text and the document they show.
    for (QWidget** view : {reinterpret_cast<QWidget**>(&m_textView), reinterpret_cast<QWidget**>(&m_imageView), &m_webView,
                           reinterpret_cast<QWidget**>(&m_fileView), &m_pdfView}) {
        if (*view) {
            // Deleted at once rather than with deleteLater(), which would let a text view live on
            // past the reset of its document below.
            delete *view;
            *view = nullptr;
        }
    }
    m_shownText.reset();
}

void QuickPreviewController::placeContent(QWidget* view) {
    view->setParent(this);
    view->setGeometry(rect());
    // A child added to a window already on screen stays hidden until shown, and it is stacked
    // above its older siblings, so the toolbar has to be raised again.
    view->show();
    m_toolbar->raise();
}

QTextEdit* QuickPreviewController::setUpTextView() {
    removePreviewViews();
    auto* text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("textView"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFocusPolicy(Qt::NoFocus);
    text->setFrameShape(QFrame::NoFrame);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lines wrap at the widget's width, so long text only ever scrolls vertically.
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setDocumentMargin(20);
    m_textView = text;
    placeContent(text);
    return text;
}

QSizeF QuickPreviewController::setUpImageView(const QImage& image) {
    removePreviewViews();
    QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    // Pixels are turned into logical units before fitting. At scale 2, an image of 2400 × 1600
    // counts as 1200 × 800, and on a 1920 × 1080 area it gives a preview of 960 × 640.
    const QSizeF size = fittedSize(image.width() / scale, image.height() / scale);
    QImage shown = image;
    // Works on a copy, so the caller's image keeps its own ratio.
    shown.setDevicePixelRatio(scale);
    auto* view = new ImageLabel(shown, this);
    view->setObjectName(QStringLiteral("imageView"));
    m_imageView = view;
    placeContent(view);
    return size;
}

void QuickPreviewController::setUpWebView(const QUrl& url) {
    removePreviewViews();
    QWidget* view = nullptr;
    if (WebLinkPreview::isLoadable(url)) {
        WebLinkPreviewOptions options;
        options.userAgent = webUserAgent();
        view = WebLinkPreview::create(url, this, options);
        // The URL has already passed isLoadable(), so null here means that no view could be made.
        // The fallback leaves m_webView null and m_kind at link: shownKind() still reports a link
        // while contentView() is the text view.
        if (!view) {
            // No web engine: the link as text.
            QTextEdit* text = setUpTextView();
            text->setPlainText(platform::L10n::tr(QStringLiteral("preview.no-web-engine-%@"), url.toString()));
            return;
        }
    } else {
        // A file link, or a link of another scheme: an empty page, nothing is loaded.
        view = new QWidget(this);
    }
    view->setObjectName(QStringLiteral("webView"));
    view->setFocusPolicy(Qt::NoFocus);
    m_webView = view;
    placeContent(view);
}

void QuickPreviewController::setUpPDFView(const QByteArray& data, QSizeF* size) {
    removePreviewViews();
    QSizeF page;
    QWidget* view = PdfPages::createView(data, this, &page);
    // When no view can be made from the data, a blank page stands in, so there is still content to
    // place.
    if (!view) view = new QWidget(this);
    view->setObjectName(QStringLiteral("pdfView"));
    view->setFocusPolicy(Qt::NoFocus);
    m_pdfView = view;
    placeContent(view);
    // A default QSizeF is invalid, so an unreported page size leaves the caller's default in
    // place. A page of 612 × 792 on a 1920 × 1080 area is within both limits and keeps its size.
    if (page.isValid() && !page.isEmpty()) *size = fittedSize(page.width(), page.height());
}

void QuickPreviewController::setUpFileView(const PasteItem& item) {
    removePreviewViews();
    const ResolvedFileURL file = getFileURL(item);
    FilePreviewView* view = nullptr;
    // There are three outcomes: resolving failed and the error text is shown, it succeeded without
    // a URL and the file is reported as missing, or there is a URL and the file itself is
    // previewed. The first two show the item's title, or an empty one if it has none.
    if (!file.ok()) {
        m_log.error("Create temp url failed: %{public}s", file.error);
        view = new FilePreviewView({item.getTitle().value_or(QString()), file.error}, this);
    } else if (!file.url) {
        view = new FilePreviewView({item.getTitle().value_or(QString()), platform::L10n::tr(QStringLiteral("preview.file-not-exist"))},
                                   this);
    } else {
        view = new FilePreviewView(file.url->toLocalFile(), temporaryFolder(), this);
    }
    view->setObjectName(QStringLiteral("quickLookView"));
    m_fileView = view;
    placeContent(view);
}

void QuickPreviewController::onCopyAction() {
    // pasteItemViewModel is a QPointer, so it reads as null once the model is destroyed, and Copy
    // then does nothing.
    if (pasteItemViewModel && m_item) pasteItemViewModel->copyPasteItemFromQuickPreview.send(m_item);
}

void QuickPreviewController::onShareAction() {
    if (!m_item) return;
    if (auto& picker = sharePicker()) picker(m_item, m_shareButton);
}

void QuickPreviewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (QWidget* view = contentView()) view->setGeometry(rect());
    layoutToolbar();
}

void QuickPreviewController::layoutToolbar() {
    // With a height of 400, offset 0 puts the top at 360 and offset 40 puts it at 400, where the
    // parent clips the whole toolbar.
    m_toolbar->setGeometry(0, height() - kToolbarHeight + m_toolbarOffset, width(), kToolbarHeight);
    m_toolbar->raise();
}

void QuickPreviewController::setToolbarOffset(int offset, bool animated) {
    // Stopping an animation also deletes it, because it was started with DeleteWhenStopped. The
    // QPointer turns null by itself then, as it does when a slide simply ends.
    if (m_toolbarAnimation) m_toolbarAnimation->stop();
    if (!animated || !isVisible()) {
        m_toolbarOffset = offset;
        layoutToolbar();
        return;
    }
    // No start value is given, so the slide begins wherever the toolbar is now, and a pointer that
    // leaves halfway reverses it without a jump.
    auto* animation = new QPropertyAnimation(m_toolbar, "pos", this);
    animation->setDuration(150);
    animation->setEndValue(QPoint(0, height() - kToolbarHeight + offset));
    // The target is stored at once, not when the slide ends, so toolbarOffset() and
    // layoutToolbar() work with the final place.
    m_toolbarOffset = offset;
    m_toolbarAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickPreviewController::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setToolbarOffset(0, true);
}

void QuickPreviewController::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setToolbarOffset(kToolbarHeight, true);
}

// --- QuickPreviewWindow ---

QuickPreviewWindow::QuickPreviewWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("QuickPreviewWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Quick Preview"));
    m_controller = new QuickPreviewController(this);
    auto* layout = new QHBoxLayout(this);
    // The one-pixel border on each side is why present() adds 2 to the width and the height.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_controller);
    setAutoFillBackground(true);
}

QRect QuickPreviewWindow::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
    constexpr int gap = 8;
    // Bounding the size first keeps the upper limit of the clamp below from falling under the
    // lower one, which std::clamp does not allow.
    QRect r(QPoint(0, 0), size.boundedTo(screen.size()));
    // On a 1920 × 1080 screen with a window 602 wide, an anchor at x = 1000 gives 390. An anchor
    // 200 wide at x = 100 gives -510, so the right side is tried: 299 + 1 + 8 = 308, and it fits.
    // If neither side has room, the window starts at the screen's left edge and may cover the
    // anchor.
    int x = anchor.left() - gap - r.width();
    if (x < screen.left()) {
        const int right = anchor.right() + 1 + gap;
        x = right + r.width() <= screen.right() + 1 ? right : screen.left();
    }
    int y = anchor.center().y() - r.height() / 2;
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. For a window 402 high
    // and an anchor centred at y = 949, 748 is cut to 678, which lines up the bottom edges.
    y = std::clamp(y, screen.top(), screen.bottom() + 1 - r.height());
    r.moveTo(x, y);
    return r;
}

void QuickPreviewWindow::present(const QRect& anchor, const QSizeF& size) {
    // The screen under the anchor's centre is used, which need not be the primary one; the fixed
    // rectangle serves only when there is no screen at all.
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // The geometry is set before show(), so a hidden window appears in its new place; one already
    // visible is just moved and resized.
    setGeometry(placement(anchor, size.toSize() + QSize(2, 2), area));
    if (!isVisible()) show();
    raise();
}
