/*
 * Copies a file into a folder, finds out what it is and shows a card with its name, type, size and
 * error, with the content below when there is some. prepare does the file work on a QtConcurrent
 * thread, touches no widget and hands back one Result by value. The view's watcher passes that
 * Result to apply on the view's own thread; apply fills the widgets made by buildCard and then
 * emits ready(). A view made from a Failure skips the copying and goes straight to apply.
 */
#include "Quillmar/Browser/FilePreview.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Capture/PdfPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>


namespace {

const platform::Logger logger(QStringLiteral("QuickPreviewController"));

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"preview.file-not-found-%@", "The file “%@” doesn’t exist."},
    {"preview.file-too-large-%@", "The file is too large to preview (%@)."},
    {"preview.file-unreadable-%@", "The file can’t be read: %@"},
    {"preview.copy-failed-%@", "The file can’t be copied for the preview: %@"},
    {"preview.not-a-file", "This is not a file."},
    {"preview.text-truncated", "… (only the beginning of the file is shown)"},
});

constexpr int kMaxImageSide = 2048;

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }
template <typename A> QString localized(const char* key, const A& a) { return platform::L10n::tr(QString::fromLatin1(key), a); }

} // namespace

namespace filepreview {

// Only the file name is kept: "/a/b/notes.txt" with the folder "/tmp/p" gives "/tmp/p/notes.txt".
// Files of the same name therefore share one path in a folder.
QString temporaryCopyPath(const QString& sourcePath, const QString& folder) {
    return QDir(folder).filePath(QFileInfo(sourcePath).fileName());
}

// A negative count stands for an unknown size and gives no text. Units go by 1000, so 1500 bytes
// read as 1.5 kB, with the decimal sign of the locale.
QString sizeText(qint64 bytes) {
    if (bytes < 0) return QString();
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

Result prepare(const QString& sourcePath, const QString& folder, qint64 maxCopyBytes, qint64 maxTextBytes) {
    Result r;
    const QFileInfo info(sourcePath);
    r.name = info.fileName();
    static const QMimeDatabase mimes;
    // Matching by extension doesn't read the file, so a missing or refused file still gets a type
    // and an icon for its card.
    const QMimeType byName = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    r.mimeType = byName.name();
    r.mimeComment = byName.comment();
    r.iconName = byName.iconName();
    if (!info.exists()) {
        r.error = localized("preview.file-not-found-%@", r.name);
        return r;
    }
    if (!info.isFile()) {
        r.error = localized("preview.not-a-file");
        return r;
    }
    r.size = info.size();
    if (r.size > maxCopyBytes) {
        r.error = localized("preview.file-too-large-%@", sizeText(r.size));
        return r;
    }
    QFile in(sourcePath);
    if (!in.open(QIODevice::ReadOnly)) {
        r.error = localized("preview.file-unreadable-%@", in.errorString());
        return r;
    }
    if (!QDir().mkpath(folder)) {
        r.error = localized("preview.copy-failed-%@", folder);
        return r;
    }
    // The copy appears whole or not at all: two previews of files of one name never mix.
    const QString destination = temporaryCopyPath(sourcePath, folder);
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) {
        r.error = localized("preview.copy-failed-%@", out.errorString());
        return r;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qint64 copied = 0;
    QByteArray head;
    while (true) {
        const QByteArray chunk = in.read(1 << 20);
        // read() returns nothing both at the end and on a failure; only error() tells them apart,
        // and a partial copy must not be committed as a whole one.
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                out.cancelWriting();
                r.error = localized("preview.file-unreadable-%@", in.errorString());
                return r;
            }
            break;
        }
        copied += chunk.size();
        if (copied > maxCopyBytes) { // it grew while being copied
            out.cancelWriting();
            r.error = localized("preview.file-too-large-%@", sizeText(copied));
            return r;
        }
        // Keeps the start of the file for type detection and text, up to four bytes past the
        // limit, so that longer text can be told from text that just fits. With a limit of 10, a
        // 10-byte file gives 10 bytes and isn't truncated, a 12-byte one gives 12 and is, and a
        // longer one stops at 14.
        if (head.size() < maxTextBytes + 4) head += chunk.left(int(maxTextBytes + 4 - head.size()));
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            r.error = localized("preview.copy-failed-%@", out.errorString());
            return r;
        }
    }
    if (!out.commit()) {
        r.error = localized("preview.copy-failed-%@", out.errorString());
        return r;
    }
    r.size = copied;
    r.temporaryPath = destination;

    const QMimeType type = mimes.mimeTypeForFileNameAndData(r.name, head.left(4096));
    r.mimeType = type.name();
    r.mimeComment = type.comment();
    r.iconName = type.iconName();
    // Pictures are tested before text because some types are both: SVG is XML, which inherits
    // text/plain.
    if (type.name().startsWith(QLatin1String("image/"))) {
        QImageReader reader(destination);
        reader.setAutoTransform(true);
        // The size is asked for before decoding and the scaled size set before read(), so the
        // image handed on stays bounded. A 4000 × 3000 picture comes out as 2048 × 1536; one with
        // no side over 2048 keeps its size, and one whose size is unknown is read as it is.
        const QSize size = reader.size();
        if (size.isValid() && std::max(size.width(), size.height()) > kMaxImageSide)
            reader.setScaledSize(size.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (!image.isNull()) {
            r.kind = ContentKind::image;
            r.image = std::move(image);
        } else if (reader.canRead()) {
            // A picture of a known format that does not decode; other data that only looks like
            // a picture gets the card alone.
            r.error = localized("preview.file-unreadable-%@", reader.errorString());
        }
    } else if (type.inherits(QStringLiteral("application/pdf"))) {
        r.kind = ContentKind::pdf;
    } else if (type.inherits(QStringLiteral("text/plain"))) {
        r.kind = ContentKind::text;
        r.textTruncated = head.size() > maxTextBytes;
        QByteArray bytes = head.left(int(maxTextBytes));
        r.text = QString::fromUtf8(bytes);
        // A character cut at the limit shows as one replacement mark at the end; drop it.
        if (r.textTruncated && r.text.endsWith(QChar::ReplacementCharacter)) r.text.chop(1);
    }
    return r;
}

} // namespace filepreview

// --- FilePreviewView ---

FilePreviewView::FilePreviewView(const Failure& failure, QWidget* parent) : QWidget(parent) {
    buildCard();
    m_result.name = failure.displayName;
    m_result.error = failure.error;
    apply(m_result);
}

FilePreviewView::FilePreviewView(const QString& sourcePath, const QString& folder, QWidget* parent) : QWidget(parent) {
    buildCard();
    m_result.name = QFileInfo(sourcePath).fileName();
    m_name->setText(m_result.name);
    auto* watcher = new QFutureWatcher<filepreview::Result>(this);
    connect(watcher, &QFutureWatcher<filepreview::Result>::finished, this, [this, watcher] {
        const filepreview::Result result = watcher->result();
        if (!result.error.isEmpty()) logger.error("Create temp url failed: %{public}s", result.error);
        apply(result);
        watcher->deleteLater();
    });
    // The future is set after the connect, so a quick finish isn't missed. The worker holds copies
    // of the two strings and not the view, so it can run on when the view is destroyed; the
    // watcher goes with the view, and apply is then not called.
    watcher->setFuture(QtConcurrent::run([sourcePath, folder] { return filepreview::prepare(sourcePath, folder); }));
}

FilePreviewView::~FilePreviewView() = default;

// isHidden() asks whether the label itself was hidden. isVisible() would also be false while the
// window isn't shown yet, and the error would be left out.
QString FilePreviewView::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }
QString FilePreviewView::nameText() const { return m_name->text(); }

void FilePreviewView::buildCard() {
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* card = new QHBoxLayout;
    card->setSpacing(14);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(64, 64);
    m_icon->setObjectName(QStringLiteral("fileIcon"));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("fileName"));
    QFont bold = m_name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_name->setFont(bold);
    // As plain text, a file name such as "<b>a.txt" shows as it is instead of being read as
    // markup.
    m_name->setTextFormat(Qt::PlainText);
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("fileDetails"));
    m_details->setTextFormat(Qt::PlainText);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("fileError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    lines->addWidget(m_name);
    lines->addWidget(m_details);
    lines->addWidget(m_error);
    lines->addStretch(1);
    card->addWidget(m_icon, 0, Qt::AlignTop);
    card->addLayout(lines, 1);
    column->addLayout(card);
    column->addStretch(1);
    m_icon->setPixmap(QIcon::fromTheme(QStringLiteral("text-x-generic")).pixmap(64, 64));
}

void FilePreviewView::apply(const filepreview::Result& result) {
    m_result = result;
    m_name->setText(result.name);
    QStringList details;
    if (!result.mimeComment.isEmpty()) details << result.mimeComment;
    if (result.size >= 0) details << filepreview::sizeText(result.size);
    m_details->setText(details.join(QStringLiteral(" · ")));
    // Icon themes are not there on every platform, so the style's own file icon is the last
    // resort.
    QIcon icon = QIcon::fromTheme(result.iconName);
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_icon->setPixmap(icon.pixmap(64, 64));
    if (!result.error.isEmpty()) {
        m_error->setText(result.error);
        m_error->show();
    }
    auto* column = static_cast<QVBoxLayout*>(layout());
    switch (result.kind) {
    case filepreview::ContentKind::image: {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumSize(1, 1);
        // QPixmap belongs to the GUI thread, so prepare hands over a QImage and it is converted
        // here. The picture is fitted into 560 × 260 either way: 2048 × 1536 becomes 346 × 260,
        // and 100 × 50 grows to 520 × 260.
        label->setPixmap(QPixmap::fromImage(result.image).scaled(QSize(560, 260), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_content = label;
        break;
    }
    case filepreview::ContentKind::pdf: {
        if (QWidget* view = PdfPages::createFileView(result.temporaryPath, this)) {
            view->setFocusPolicy(Qt::NoFocus);
            m_content = view;
        }
        break;
    }
    case filepreview::ContentKind::text: {
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setFocusPolicy(Qt::NoFocus);
        text->setFrameShape(QFrame::NoFrame);
        text->setPlainText(result.textTruncated ? result.text + "\n" + localized("preview.text-truncated") : result.text);
        m_content = text;
        break;
    }
    case filepreview::ContentKind::none: break;
    }
    if (m_content) {
        // The layout holds the card at 0 and the stretch at 1. Inserting at 1 pushes the stretch
        // to 2, where it is taken out so that the content gets the room under the card; without
        // content it stays and keeps the card at the top.
        column->insertWidget(1, m_content, 1);
        if (auto* stretch = column->itemAt(2); stretch && stretch->spacerItem()) column->removeItem(stretch);
    }
    m_ready = true;
    emit ready();
}
