// A second program for the paste tests: a window with a rich-text editor that reports on stdout,
// one line each, what arrives ("ready 0x...", "key <code> <state>", "text <plain text>" with line
// ends as \n, "bold 0|1" whether some of the text is bold).
//   --class C   WM_CLASS instance and class
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct KeyReporter : QAbstractNativeEventFilter {
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) == XCB_KEY_PRESS) {
            auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
            say(QString("key %1 %2").arg(k->detail).arg(k->state));
        }
        return false;
    }
};

bool hasBold(const QTextDocument* doc) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString wmClass = "QmPasteTarget";
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == "--class" && i + 1 < args.size()) wmClass = args[++i];

    KeyReporter reporter;
    app.installNativeEventFilter(&reporter);

    QTextEdit edit;
    edit.setWindowTitle("paste target");
    edit.resize(320, 120);
    QObject::connect(&edit, &QTextEdit::textChanged, [&edit] {
        say("text " + edit.toPlainText().replace('\n', "\\n"));
        say(QString("bold %1").arg(hasBold(edit.document()) ? 1 : 0));
    });

    auto* conn = app.nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t wid = xcb_window_t(edit.winId());
    const QByteArray cls = wmClass.toUtf8() + '\0' + wmClass.toUtf8() + '\0';
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, wid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(cls.size()),
                        cls.constData());
    xcb_flush(conn);

    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTimer::singleShot(0, [wid] { say(QString("ready 0x%1").arg(wid, 0, 16)); });
    return app.exec();
}
