/*
 * Finds the test folders through environment variables, giving an empty string for an unset one,
 * waits on conditions by running Qt events, and draws a PDF in memory.
 */
#include "testing/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>

namespace qmtest {

QString sandboxDir() { return qEnvironmentVariable("QM_TEST_SANDBOX"); }

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // One last call, so a condition that came true since the loop test still counts.
        if (timer.elapsed() > timeout.count()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the sleep prevents a busy loop.
        QThread::msleep(2);
    }
    return true;
}

QString binaryDir() { return qEnvironmentVariable("QM_BINARY_DIR"); }
QString sourceDir() { return qEnvironmentVariable("QM_SOURCE_DIR"); }

QByteArray onePagePdf() {
    QByteArray pdf;
    QBuffer b(&pdf);
    b.open(QIODevice::WriteOnly);
    QPdfWriter writer(&b);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    // At QPdfWriter's default 1200 dpi, 2000 units is about 42 mm.
    p.fillRect(QRect(0, 0, 2000, 2000), Qt::red);
    p.drawText(QPoint(100, 3000), "a page");
    // Finishes writing the document into pdf before the return reads it.
    p.end();
    return pdf;
}

} // namespace qmtest
