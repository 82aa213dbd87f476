#pragma once
// A quillmar-cloudd child process over a store of its own, on a free loopback port, with one
// account; for the benchmarks that talk to the server over HTTP.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>

struct CloudServerProcess {
    QTemporaryDir dir{QDir::tempPath() + "/qm-bench-cloud.XXXXXX"};
    std::unique_ptr<QProcess> process;
    QUrl url;
    QString token;

    // `database`: a PostgreSQL connection string, or empty for the SQLite store in dir.
    bool start(const QString& database = {}) {
        QStringList common{"--data", dir.path()};
        if (!database.isEmpty()) common << "--database" << database;
        QProcess add;
        add.start(QM_CLOUDD, QStringList{"account", "add", "bench"} + common);
        add.waitForFinished(30000);
        token = QString::fromLatin1(add.readAllStandardOutput()).trimmed();
        if (token.isEmpty()) std::fprintf(stderr, "account add: %s\n", add.readAllStandardError().constData());
        process = std::make_unique<QProcess>();
        process->start(QM_CLOUDD, QStringList{"serve", "--listen", "127.0.0.1:0"} + common);
        QByteArray out;
        for (int i = 0; i < 200; ++i) {
            process->waitForReadyRead(100);
            out += process->readAllStandardOutput();
            const auto m = QRegularExpression("listening on [0-9.]+:([0-9]+)").match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                url = QUrl("http://127.0.0.1:" + m.captured(1));
                return !token.isEmpty();
            }
        }
        return false;
    }
    ~CloudServerProcess() {
        if (process) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
};
