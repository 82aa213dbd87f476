#pragma once
// The quick preview: one item of the item collection at a larger size, in a window beside its
// cell. The window never takes the keyboard focus (the panel hides when it loses it, and the
// arrows, Space and Escape must keep reaching the collection) and closes only when its owner
// closes it.
//
//   auto* window = new QuickPreviewWindow(panelWidget);
//   window->controller()->pasteItemViewModel = model;
//   const QSizeF size = window->controller()->showPreview(item);
//   window->present(cellRectOnScreen, size);
//
// What is shown, by the first test that holds: a link (a web page for http and https, loaded by
// the web engine plugin), a file (its card, see FilePreview.h), a PDF, an image, a colour, rich
// text, plain text. A small toolbar at the bottom, shown while the pointer is over the preview,
// offers Copy and Share.

#include "Platform/Core/Logger.h"

#include "QuillmarKit/AttributedString.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class PasteItem;
class PasteItemViewModel;
class QLabel;
class QTextEdit;
class QToolButton;
class QPropertyAnimation;
class FilePreviewView;

enum class QuickPreviewKind { link, file, pdf, image, color, richText, plainText, empty };
QString logDescription(QuickPreviewKind kind);

// The kind of preview an item gets (the first test that holds, in the order of the enum).
QuickPreviewKind quickPreviewKind(const PasteItem& item);

// The size of the preview for content of w × h: at most half the visible frame's width, else at
// most 0.8 of its height (only the first limit that is exceeded applies), never below 600 × 400.
QSizeF fittedSize(double w, double h, const QRectF& visibleFrame);
// The same on the primary screen's available area.
QSizeF fittedSize(double w, double h);

// The content of the preview window.
class QuickPreviewController : public QWidget {
    Q_OBJECT
public:
    static constexpr double DefaultWidth = 600.0;
    static constexpr double DefaultHeight = 400.0;
    static constexpr int kToolbarHeight = 40;

    explicit QuickPreviewController(QWidget* parent = nullptr);
    ~QuickPreviewController() override;

    // Shows `item` in place of what was shown and returns the size the window should have.
    QSizeF showPreview(PasteItem* item);
    PasteItem* pasteItem() const { return m_item; }
    QuickPreviewKind shownKind() const { return m_kind; }

    // Set by the owner; the Copy button sends the shown item on it.
    QPointer<PasteItemViewModel> pasteItemViewModel;

    void onCopyAction();
    void onShareAction();

    // The content views; at most one exists.
    QTextEdit* textView() const { return m_textView; }
    QLabel* imageView() const { return m_imageView; }
    QWidget* webView() const { return m_webView; }
    FilePreviewView* fileView() const { return m_fileView; }
    QWidget* pdfView() const { return m_pdfView; }
    QWidget* contentView() const;
    QWidget* toolbarContainer() const { return m_toolbar; }
    QToolButton* copyButton() const { return m_copyButton; }
    QToolButton* shareButton() const { return m_shareButton; }
    // The toolbar's distance below its shown place: 0 shown, 40 hidden.
    int toolbarOffset() const { return m_toolbarOffset; }

    // The private temporary folder's part for file previews.
    static QString temporaryFolder();
    // The web engine's user agent for link previews.
    static QString webUserAgent();

    // Where Share shows its menu for the item (the sharing service menu when set).
    static std::function<void(PasteItem* item, QWidget* anchor)>& sharePicker();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void removePreviewViews();
    QTextEdit* setUpTextView();
    QSizeF setUpImageView(const QImage& image);
    void setUpWebView(const QUrl& url);
    void setUpPDFView(const QByteArray& data, QSizeF* size);
    void setUpFileView(const PasteItem& item);
    void placeContent(QWidget* view);
    void setToolbarOffset(int offset, bool animated);
    void layoutToolbar();

    platform::Logger m_log{QStringLiteral("QuickPreviewController")};
    PasteItem* m_item = nullptr;
    QuickPreviewKind m_kind = QuickPreviewKind::empty;
    QTextEdit* m_textView = nullptr;
    QLabel* m_imageView = nullptr;
    QWidget* m_webView = nullptr;
    FilePreviewView* m_fileView = nullptr;
    QWidget* m_pdfView = nullptr;
    std::optional<AttributedString> m_shownText;
    QWidget* m_toolbar = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_shareButton = nullptr;
    int m_toolbarOffset = kToolbarHeight;
    QPointer<QPropertyAnimation> m_toolbarAnimation;
};

// The window: frameless, above the panel, never focused, never activated.
class QuickPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit QuickPreviewWindow(QWidget* owner = nullptr);
    QuickPreviewController* controller() const { return m_controller; }

    // Resizes to `size` and places the window beside `anchor` (a cell's rectangle on screen):
    // left of it, vertically centred on it, or right of it when there is no room on the left;
    // always inside the screen's available area.
    void present(const QRect& anchor, const QSizeF& size);
    // Where present() puts a window of `size` for `anchor` on a screen area of `screen`.
    static QRect placement(const QRect& anchor, const QSize& size, const QRect& screen);

private:
    QuickPreviewController* m_controller;
};
