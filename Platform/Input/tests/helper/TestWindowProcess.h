#pragma once
// Starts the test window program (TestWindow.cpp) as a second process and reads what it reports.
#include "testing/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <memory>

namespace qmtest {

class TestWindowProcess {
public:
    explicit TestWindowProcess(QStringList args) {
        m_process.setProgram(QStringLiteral(QM_BINARY_DIR "/Platform/Input/qm-test-window"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.start();
    }
    ~TestWindowProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits for "ready 0x..." and answers the window id (0 on timeout).
    quint32 waitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        QString line;
        if (!waitForLine("ready ", timeout, &line)) return 0;
        return line.mid(6).toUInt(nullptr, 16);
    }
    bool waitForLine(const QString& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                     QString* found = nullptr) {
        return waitUntil(
            [&] {
                for (const QString& l : m_lines)
                    if (l.startsWith(prefix)) {
                        if (found) *found = l;
                        return true;
                    }
                return false;
            },
            timeout);
    }
    const QStringList& lines() const { return m_lines; }
    // For failure messages: the state of the process and what it said.
    std::string describe() const {
        return QString("%1 (state %2, %3): %4")
            .arg(m_process.program())
            .arg(int(m_process.state()))
            .arg(m_process.errorString(), m_lines.join(" | "))
            .toStdString();
    }
    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_lines;
};

// Runs a command line program (xdotool, xprop) to its end; answers its stdout.
inline QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace qmtest
