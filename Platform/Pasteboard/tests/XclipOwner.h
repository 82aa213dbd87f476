#pragma once
// Test helpers: xclip as another owner of the clipboard, and xclip reading ours.
#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <chrono>

namespace qmtest {

inline QString writeTempFile(const QString& name, const QByteArray& data) {
    const QString path = platform::paths::privateTempDir() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// xclip owning the clipboard with one target until it is stopped.
class XclipOwner {
public:
    XclipOwner(const QString& target, const QByteArray& data) {
        static int serial = 0;
        const QString path = writeTempFile(QString("xclip-in-%1").arg(++serial), data);
        m_process.start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i", path});
        m_process.waitForStarted(10000);
    }
    ~XclipOwner() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// Runs xclip to read our clipboard, spinning the event loop so that we answer it.
inline QByteArray xclipRead(const QString& target) {
    QProcess p;
    p.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
    p.waitForStarted(10000);
    qmtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        return "<xclip hung>";
    }
    return p.readAllStandardOutput();
}

} // namespace qmtest
