// The headless desktop works: a window maps and the window manager makes it the active one.
#include "testing/TestSupport.h"

#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

static QString activeWindowId() {
    QProcess p;
    p.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    p.waitForFinished(3000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const int i = out.indexOf("0x");
    return i < 0 ? QString() : out.mid(i).trimmed();
}

TEST(DesktopScript, WindowMapsAndBecomesActive) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QWidget w;
    w.setWindowTitle("desktop-check");
    w.resize(200, 100);
    w.show();
    w.activateWindow();
    const QString id = QString("0x%1").arg(w.winId(), 0, 16);
    ASSERT_TRUE(qmtest::waitUntil([&] { return activeWindowId() == id; })) << activeWindowId().toStdString();
}
