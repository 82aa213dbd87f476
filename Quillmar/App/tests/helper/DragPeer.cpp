// A second program for the drag and drop desktop tests, at a place and size given on the
// command line. It reports on stdout, one line each.
//   --place X Y W H      where the window is ("ready" once it is shown)
//   --drop-folder DIR    takes drops: the local files of a URI list are copied into DIR
//                        ("dropped NAME" each), text is reported ("text TEXT")
//   --drag-text TEXT     a press and move in the window drags TEXT as plain text
//                        ("drag-finished ACTION" when the drag ends)
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Peer : public QWidget {
public:
    QString dropFolder;
    QString dragText;

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        say("ready");
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (!dropFolder.isEmpty()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (!dropFolder.isEmpty()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        const QMimeData* mime = e->mimeData();
        bool any = false;
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile()) continue;
            const QFileInfo info(url.toLocalFile());
            if (QFile::copy(info.absoluteFilePath(), QDir(dropFolder).filePath(info.fileName()))) {
                say("dropped " + info.fileName());
                any = true;
            }
        }
        if (!any && mime->hasText()) say("text " + mime->text());
        e->acceptProposedAction();
    }
    void mousePressEvent(QMouseEvent* e) override { m_press = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragText.isEmpty() || !(e->buttons() & Qt::LeftButton)) return;
        if ((e->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance()) return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setText(dragText);
        drag->setMimeData(mime);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        say(QStringLiteral("drag-finished %1").arg(int(result)));
    }

private:
    QPoint m_press;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Peer peer;
    QRect geometry(600, 100, 300, 300);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--place" && i + 4 < args.size()) {
            geometry = QRect(args[i + 1].toInt(), args[i + 2].toInt(), args[i + 3].toInt(), args[i + 4].toInt());
            i += 4;
        } else if (args[i] == "--drop-folder" && i + 1 < args.size()) {
            peer.dropFolder = args[++i];
        } else if (args[i] == "--drag-text" && i + 1 < args.size()) {
            peer.dragText = args[++i];
        }
    }
    peer.setAcceptDrops(!peer.dropFolder.isEmpty());
    peer.setWindowTitle("Drag Peer");
    peer.setGeometry(geometry);
    peer.show();
    return app.exec();
}
