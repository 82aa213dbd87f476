// A second program for the desktop tests: a window with a line edit whose text changes and key
// presses are reported on stdout, one line each ("ready 0x...", "text ...", "key <code> <state>").
//   --title T        window title
//   --class C        WM_CLASS instance and class
//   --gtk-id ID      sets _GTK_APPLICATION_ID
//   --grab CODE MODS only grabs the key on the root window ("grabbed" or "taken"), no window
//   --no-focus       does not ask to be activated
//   --stamp          key lines end with " at <ms since the epoch>", when the key arrived
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

xcb_connection_t* conn() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn(), xcb_intern_atom(conn(), 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

void setStringProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const QByteArray& value) {
    xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, w, prop, type, 8, uint32_t(value.size()), value.constData());
}

struct KeyReporter : QAbstractNativeEventFilter {
    bool stamp = false;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) == XCB_KEY_PRESS) {
            auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
            QString line = QString("key %1 %2").arg(k->detail).arg(k->state);
            if (stamp) line += QString(" at %1").arg(QDateTime::currentMSecsSinceEpoch());
            say(line);
        }
        return false;
    }
};

int grabOnly(int code, int mods) {
    xcb_connection_t* c = conn();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto cookie = xcb_grab_key_checked(c, 1, root, uint16_t(mods), xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* err = xcb_request_check(c, cookie);
    say(err ? "taken" : "grabbed");
    std::free(err);
    return qApp->exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString title = "test window", wmClass = "QmTestWindow", gtkId;
    bool focus = true, stamp = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--title" && i + 1 < args.size()) title = args[++i];
        else if (args[i] == "--class" && i + 1 < args.size()) wmClass = args[++i];
        else if (args[i] == "--gtk-id" && i + 1 < args.size()) gtkId = args[++i];
        else if (args[i] == "--no-focus") focus = false;
        else if (args[i] == "--stamp") stamp = true;
        else if (args[i] == "--grab" && i + 2 < args.size()) return grabOnly(args[i + 1].toInt(), args[i + 2].toInt());
    }

    KeyReporter reporter;
    reporter.stamp = stamp;
    app.installNativeEventFilter(&reporter);

    QWidget window;
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("edit");
    layout->addWidget(edit);
    window.resize(320, 80);
    QObject::connect(edit, &QLineEdit::textChanged, [](const QString& t) { say("text " + t); });

    const xcb_window_t wid = xcb_window_t(window.winId());
    QByteArray cls = wmClass.toUtf8();
    setStringProperty(wid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls + '\0' + cls + '\0');
    if (!gtkId.isEmpty()) setStringProperty(wid, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), gtkId.toUtf8());
    xcb_flush(conn());

    window.show();
    if (focus) {
        window.activateWindow();
        edit->setFocus();
    }
    QTimer::singleShot(0, [wid] { say(QString("ready 0x%1").arg(wid, 0, 16)); });
    return app.exec();
}
