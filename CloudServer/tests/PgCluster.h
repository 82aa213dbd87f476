/*
 * Starts one throwaway PostgreSQL server per test process and hands out connection URLs into it.
 * Tests come in through shared(), which runs start() once and keeps its outcome, and then take a
 * database of their own from newDatabase(), so they share the slow start but not their data.
 * start() settles the folder, password, port and process ID in that order, and url() is of use
 * only after it has succeeded. The destructor calls stop() before the members go, so the server is
 * told to quit while its folder still exists.
 */
#pragma once
// A private PostgreSQL 15 cluster for tests: initdb in a folder of its own, a free port on
// 127.0.0.1, password authentication with a random password, stopped by its PID at the end.
// PostgreSQL refuses to run as root, so under root the cluster runs as the `postgres` user.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <libpq-fe.h>

#include <csignal>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace cloudtest {

class PgCluster {
public:
    // The cluster of this test process, started on first use; null and `why` when it cannot start.
    static PgCluster* shared(QString* why) {
        // Destroyed at normal process exit, which is what stops the server after the last test.
        static std::unique_ptr<PgCluster> cluster;
        static QString error;
        // A null cluster alone could mean "not tried" or "failed". With this flag a failed start
        // is not repeated, and later callers get the same reason.
        static bool tried = false;
        if (!tried) {
            tried = true;
            auto c = std::make_unique<PgCluster>();
            if (c->start(&error)) cluster = std::move(c);
        }
        if (why) *why = error;
        return cluster.get();
    }

    ~PgCluster() { stop(); }

    bool start(QString* why) {
        const QString bin = "/usr/lib/postgresql/15/bin";
        if (!QFile::exists(bin + "/initdb") || !QFile::exists(bin + "/pg_ctl")) {
            *why = "PostgreSQL 15 is not installed (" + bin + ")";
            return false;
        }
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/qm-pg.XXXXXX");
        if (!m_dir->isValid()) {
            *why = "no folder for the cluster";
            return false;
        }
        const bool root = ::geteuid() == 0;
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (root) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                *why = "there is no postgres user to run the cluster as";
                return false;
            }
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        const QString data = m_dir->path() + "/data";
        const QString pwfile = m_dir->path() + "/pw";
        // 18 characters out of 62 letters and digits, so the password needs no escaping inside the
        // URL.
        QByteArray random(18, '\0');
        for (auto& c : random) c = char("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[QRandomGenerator::system()->bounded(62)]);
        m_password = QString::fromLatin1(random);
        {
            QFile f(pwfile);
            f.open(QIODevice::WriteOnly);
            f.write(random);
        }
        QFile::setPermissions(pwfile, QFile::ReadOwner);
        // initdb runs as postgres and creates the data folder in here, so the folder must change
        // owner along with the password file.
        if (root && (::chown(m_dir->path().toLocal8Bit().constData(), uid, gid) != 0 ||
                     ::chown(pwfile.toLocal8Bit().constData(), uid, gid) != 0)) {
            *why = "cannot hand the cluster's folder to postgres";
            return false;
        }
        auto runAs = [&](const QString& program, const QStringList& args, QString* out) {
            QProcess p;
            if (root) p.start("runuser", QStringList{"-u", "postgres", "--", program} + args);
            else p.start(program, args);
            p.waitForFinished(120000);
            // Both streams are joined so that `why` can carry the program's own message.
            if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
            return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        QString out;
        if (!runAs(bin + "/initdb", {"-D", data, "-U", "postgres", "--auth=scram-sha-256", "--pwfile=" + pwfile, "--no-sync", "-E", "UTF8"},
                   &out)) {
            *why = "initdb failed: " + out;
            return false;
        }
        // A free port, tried again when another process takes it first.
        bool started = false;
        for (int attempt = 0; attempt < 4 && !started; ++attempt) {
            {
                // Port 0 lets the system pick a free port. The probe has to be gone at the end of
                // this block, or it would hold the port itself.
                QTcpServer probe;
                probe.listen(QHostAddress::LocalHost, 0);
                m_port = probe.serverPort();
            }
            // -k keeps the Unix socket in the cluster's own folder. fsync=off gives up crash
            // safety for speed, which disposable data can bear.
            const QString opts = QString("-p %1 -h 127.0.0.1 -k %2 -c fsync=off -c max_connections=60").arg(m_port).arg(m_dir->path());
            started = runAs(bin + "/pg_ctl", {"-D", data, "-o", opts, "-l", m_dir->path() + "/log", "-w", "-t", "60", "start"}, &out);
        }
        if (!started) {
            QFile log(m_dir->path() + "/log");
            log.open(QIODevice::ReadOnly);
            *why = "pg_ctl start failed: " + out + QString::fromLocal8Bit(log.readAll());
            return false;
        }
        QFile pid(data + "/postmaster.pid");
        // The first line of postmaster.pid is the server's process ID.
        if (pid.open(QIODevice::ReadOnly)) m_pid = pid.readLine().trimmed().toLongLong();
        return m_pid > 0;
    }

    void stop() {
        // Makes a second stop() harmless. It also matters after a failed start, as kill() with 0
        // would signal the test's own process group.
        if (m_pid <= 0) return;
        ::kill(pid_t(m_pid), SIGQUIT); // immediate shutdown
        // Signal 0 only asks whether the process exists. The wait is at most 100 times 50 ms, or 5
        // s, before the folder is removed.
        for (int i = 0; i < 100 && ::kill(pid_t(m_pid), 0) == 0; ++i) QThread::msleep(50);
        m_pid = 0;
    }

    QString url(const QString& database = "postgres") const {
        return QString("postgresql://postgres:%1@127.0.0.1:%2/%3").arg(m_password).arg(m_port).arg(database);
    }

    // A fresh, empty database of the cluster.
    QString newDatabase() {
        // Process ID and counter, as in t4711_1 and then t4711_2. The name is a plain lower-case
        // identifier, so the SQL needs no quotes.
        const QString name = QString("t%1_%2").arg(::getpid()).arg(++m_databases);
        PGconn* c = PQconnectdb(url().toUtf8().constData());
        if (PQstatus(c) == CONNECTION_OK) PQclear(PQexec(c, ("CREATE DATABASE " + name).toUtf8().constData()));
        PQfinish(c);
        return url(name);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_password;
    quint16 m_port = 0;
    qint64 m_pid = 0;
    int m_databases = 0;
};

} // namespace cloudtest
