#pragma once
// The preview of a file item: a card with the desktop's icon for the file's type, its name, size
// and type, and below it a look at the content of images, PDF documents and text files.
//
// The content is read from a copy in the private temporary folder (the file's own name, a file
// of that name replaced), so the preview shows the file as it was when it was previewed. The copy
// and the reading happen off the main thread, and both are bounded: a file above
// kMaxCopyBytes is not copied and shows its card with an error line, a text file shows at most
// kMaxTextBytes. The panel never waits for a file.

#include <QByteArray>
#include <QFuture>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace filepreview {

inline constexpr qint64 kMaxCopyBytes = 64ll * 1024 * 1024;
inline constexpr qint64 kMaxTextBytes = 256ll * 1024;

enum class ContentKind { none, image, pdf, text };

// What the worker found out about a file and made of it.
struct Result {
    QString name;            // the file's own name
    QString mimeType;        // by name and content
    QString mimeComment;     // "PNG image"
    QString iconName;        // the theme icon of the type
    qint64 size = -1;        // -1: unknown
    QString temporaryPath;   // the copy; empty when none was made
    QString error;           // why there is no copy or no content; empty when all went well
    ContentKind kind = ContentKind::none;
    QImage image;            // kind image: the picture, at most 2048 pixels on its longer side
    QString text;            // kind text: the start of the text
    bool textTruncated = false;
};

// The destination of the copy of `sourcePath` in `folder`.
QString temporaryCopyPath(const QString& sourcePath, const QString& folder);

// Copies and reads the file (any thread). `folder` is the private temporary folder.
Result prepare(const QString& sourcePath, const QString& folder, qint64 maxCopyBytes = kMaxCopyBytes,
               qint64 maxTextBytes = kMaxTextBytes);

// "12 KB" style sizes (powers of 1000, as the desktop's file managers show them).
QString sizeText(qint64 bytes);

} // namespace filepreview

// The card and the content view; fills itself when the worker is done.
class FilePreviewView : public QWidget {
    Q_OBJECT
public:
    // A file that cannot be named: the card shows `error` alone.
    struct Failure {
        QString displayName;
        QString error;
    };
    FilePreviewView(const Failure& failure, QWidget* parent);
    // Starts the copy of `sourcePath` into `folder`.
    FilePreviewView(const QString& sourcePath, const QString& folder, QWidget* parent);
    ~FilePreviewView() override;

    bool isReady() const { return m_ready; }
    const filepreview::Result& result() const { return m_result; }
    QString errorText() const;
    QString nameText() const;
    // The content view: a picture label, a PDF view or a text view; null while none is shown.
    QWidget* contentView() const { return m_content; }

signals:
    void ready();

private:
    void buildCard();
    void apply(const filepreview::Result& result);

    filepreview::Result m_result;
    bool m_ready = false;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_details = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_content = nullptr;
};
