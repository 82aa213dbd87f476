#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace qmtest {

QString sandboxDir() { return qEnvironmentVariable("QM_TEST_SANDBOX"); }

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeout.count()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QString binaryDir() { return qEnvironmentVariable("QM_BINARY_DIR"); }
QString sourceDir() { return qEnvironmentVariable("QM_SOURCE_DIR"); }

} // namespace qmtest
