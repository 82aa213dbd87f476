/*
 * Drives the server program from tests in two ways: single commands run to their end, and a
 * long-running server whose port is read from its output. A ServerProcess keeps its folder, extra
 * arguments and database URL across stop() and kill(), so another start() brings up a new process
 * over the same data. setDatabase() must come before the addAccount() and start() calls that are
 * to use that database.
 */
#pragma once
// Runs quillmar-cloudd as a child process on 127.0.0.1 and a free port, over a private folder.

#include "testing/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace cloudtest {

inline QString cloudd() { return QStringLiteral(QM_CLOUDD); }

// Runs a command of the program to its end; answers its standard output.
inline QString runCloudd(const QStringList& args, int* exitCode = nullptr, QString* errors = nullptr) {
    QProcess p;
    p.start(cloudd(), args);
    p.waitForFinished(30000);
    // -1 stands for a crash, which has no exit code of its own.
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors) *errors = QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class ServerProcess {
public:
    explicit ServerProcess(QString dataDir, QStringList extra = {}) : m_data(std::move(dataDir)), m_extra(std::move(extra)) {}
    ~ServerProcess() { stop(); }

    QString addAccount(const QString& name) {
        QStringList args{"account", "add", name, "--data", m_data};
        if (!m_database.isEmpty()) args << "--database" << m_database;
        return runCloudd(args);
    }
    void setDatabase(const QString& url) { m_database = url; }

    // Starts the server and waits for its "listening" line.
    bool start(quint16 port = 0) {
        m_process = std::make_unique<QProcess>();
        // Port 0 leaves the choice to the system, and the real number is read from the output
        // below. --test-faults is there for tests that call the _test endpoints.
        QStringList args{"serve", "--data", m_data, "--listen", QString("127.0.0.1:%1").arg(port), "--test-faults"};
        if (!m_database.isEmpty()) args << "--database" << m_database;
        args << m_extra;
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(cloudd(), args);
        if (!m_process->waitForStarted(10000)) return false;
        QByteArray out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            m_process->waitForReadyRead(100);
            // Collected over the rounds, as the line may arrive in pieces. Rounds of 100 ms let an
            // early exit show long before the 20 s are over.
            out += m_process->readAllStandardOutput();
            static const QRegularExpression re("listening on ([0-9.]+):([0-9]+)");
            const auto m = re.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                m_port = quint16(m.captured(2).toUInt());
                return true;
            }
            if (m_process->state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    void stop() {
        if (!m_process) return;
        if (m_process->state() != QProcess::NotRunning) {
            // A polite request first, so the server can shut down in order. It is killed only if
            // it is still there after 5 s.
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }
    QProcess* process() const { return m_process.get(); }
    // SIGKILL: no chance to flush anything.
    void kill() {
        // The call below needs its leading colons, since a plain kill would name this method.
        if (!m_process) return;
        ::kill(pid_t(m_process->processId()), SIGKILL);
        // Waits for the process to be gone before a new server may take over the folder.
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    quint16 port() const { return m_port; }
    // Ask again after a restart, as start() with port 0 can end up on another port.
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1").arg(m_port)); }
    const QString& dataDir() const { return m_data; }

private:
    QString m_data;
    QStringList m_extra;
    QString m_database;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// The counter runs over all names: "assets" twice gives assets-1 and assets-2, so callers using
// one name do not share a folder.
inline QString freshDir(const QString& name) {
    static int n = 0;
    const QString d = qmtest::sandboxDir() + QString("/%1-%2").arg(name).arg(++n);
    QDir().mkpath(d);
    return d;
}

} // namespace cloudtest
