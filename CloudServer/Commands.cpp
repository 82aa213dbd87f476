/*
 * Parses the command line of the server program and runs one of its commands: serving, managing
 * accounts, publishing records or purging a zone. runCommand() parses first and then hands the
 * arguments to the command, which opens its engine through openEngine(), so the umask is set
 * before the store is opened. Serving stays in Qt's event loop until a signal ends it, and so
 * needs a QCoreApplication made by the caller; the other commands do their work and return.
 * Failures are printed to stderr with exit status 2, and success gives 0.
 */
#include "CloudServer/Commands.h"

#include "CloudServer/PostgresStore.h"
#include "CloudServer/Server.h"
#include "Platform/Cloud/Container.h"
#include "Platform/Core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudd {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files link to this one.
const char* const kUsage =
    "quillmar-cloudd: the cloud database server of Quillmar.\n"
    "\n"
    "Usage:\n"
    "  quillmar-cloudd serve --data DIR [--listen ADDRESS:PORT] [--database postgresql://...]\n"
    "                        [--tls-cert FILE --tls-key FILE]\n"
    "      Serves the databases. Listens on 127.0.0.1:8452 by default; any address other than\n"
    "      loopback needs a TLS certificate and key (PEM). With --database the records live in\n"
    "      that PostgreSQL database, which several servers may share; otherwise in DIR.\n"
    "  quillmar-cloudd account add NAME --data DIR [--database URL]\n"
    "      Makes an account and prints its token, once. Only a hash of it is kept.\n"
    "  quillmar-cloudd account reset-token NAME --data DIR [--database URL]\n"
    "      Gives the account a new token (the old one stops working) and prints it.\n"
    "  quillmar-cloudd publish FILE --data DIR [--container ID] [--database URL]\n"
    "      Writes the records of a JSON file ({\"records\": [...]}) to the public database.\n"
    "  quillmar-cloudd zone purge ACCOUNT ZONE --data DIR [--container ID] [--database URL]\n"
    "      Deletes a zone of the account as its user would: clients then see it deleted by the user.\n"
    "\n"
    "Point Quillmar at a server by setting \"cloudServerAddress\" (http://127.0.0.1:8452) and\n"
    "\"cloudAccountToken\" in its standard settings.\n";

namespace {

// The positional words include the command itself, so "account add bob" gives three. A non-empty
// error means parsing stopped there and the rest was not looked at.
struct Args {
    QStringList positional;
    QMap<QString, QString> options;
    QSet<QString> flags;
    QString error;
};

Args parse(const QStringList& in) {
    static const QSet<QString> withValue{"--data", "--listen", "--database", "--tls-cert", "--tls-key", "--container"};
    static const QSet<QString> flags{"--help", "-h", "--test-faults"};
    Args a;
    // Starts at 1 because the first argument is the program's name.
    for (int i = 1; i < in.size(); ++i) {
        const QString& s = in[i];
        if (withValue.contains(s)) {
            if (i + 1 >= in.size()) {
                a.error = s + " needs a value";
                return a;
            }
            // The next word is taken as the value whatever it looks like, and the index moves past
            // it. An option given twice keeps its last value.
            a.options[s] = in[++i];
        } else if (flags.contains(s)) {
            a.flags.insert(s);
        } else if (s.startsWith("--")) {
            // Only words with two dashes are refused as unknown; a single-dash word other than -h
            // counts as positional.
            a.error = "unknown option " + s;
            return a;
        } else {
            a.positional << s;
        }
    }
    return a;
}

// Answers the exit status so that a command can report and leave in one statement.
int fail(const QString& text) {
    std::fprintf(stderr, "quillmar-cloudd: %s\n", text.toLocal8Bit().constData());
    return 2;
}

// Global because a signal handler gets no context of its own. The handler writes to one end and
// the event loop watches the other.
int g_signalPipe[2] = {-1, -1};
// Only write() is called here, since few functions may run inside a signal handler; quitting Qt
// directly is not among them. The byte's value is not read, its arrival is the message.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto r = ::write(g_signalPipe[1], &c, 1);
}

int serve(const Args& a) {
    QString why;
    auto engine = openEngine(a.options.value("--data"), a.options.value("--database"), &why);
    if (!engine) return fail(why);
    ServerOptions o;
    o.testFaults = a.flags.contains("--test-faults");
    o.tlsCertFile = a.options.value("--tls-cert");
    o.tlsKeyFile = a.options.value("--tls-key");
    if (a.options.contains("--listen")) {
        const QString l = a.options.value("--listen");
        // The last colon separates the port, so an IPv6 address keeps its own: "[::1]:8452" gives
        // "::1" and 8452 once the brackets are off.
        const int colon = l.lastIndexOf(':');
        bool ok = false;
        // With no address before the colon, as in ":8452", ok stays false and the check below
        // refuses the option.
        const uint port = colon > 0 ? l.mid(colon + 1).toUInt(&ok) : 0;
        QString host = colon > 0 ? l.left(colon) : QString();
        if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
        // QHostAddress reads numeric addresses and looks up no names, so "localhost" is translated
        // by hand.
        const QHostAddress address(host == "localhost" ? QString("127.0.0.1") : host);
        // The upper bound protects the cast to 16 bits below, where 70000 would turn into 4464.
        if (!ok || port > 65535 || address.isNull()) return fail("--listen takes ADDRESS:PORT, e.g. 127.0.0.1:8452");
        o.address = address;
        o.port = quint16(port);
    }
    Server server(engine, o);
    if (!server.listen(&why)) return fail(why);
    std::printf("quillmar-cloudd listening on %s:%u%s\n", server.address().toLocal8Bit().constData(), unsigned(server.port()),
                o.tlsCertFile.isEmpty() ? "" : " (TLS)");
    // Output to a pipe is buffered; without the flush, a process waiting for this line would not
    // see it while the server runs.
    std::fflush(stdout);

    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        // Belongs to the server, which lives until exec() returns. The quit happens in the event
        // loop, after the handler is done.
        auto* n = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &server);
        QObject::connect(n, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    }
    return QCoreApplication::exec();
}

int account(const Args& a) {
    // Three words are needed: the command, its verb and the name.
    if (a.positional.size() != 3) return fail("account add NAME --data DIR");
    QString why;
    auto engine = openEngine(a.options.value("--data"), a.options.value("--database"), &why);
    if (!engine) return fail(why);
    const QString verb = a.positional[1], name = a.positional[2];
    ck::Engine::NewAccount r;
    if (verb == "add") r = engine->addAccount(name);
    else if (verb == "reset-token") r = engine->resetToken(name);
    else return fail("unknown account command " + verb);
    if (r.error) return fail(r.error->localizedDescription());
    // The only time the token is shown. Nothing else prints or logs it.
    std::printf("%s\n", r.token.toLatin1().constData());
    return 0;
}

int publish(const Args& a) {
    if (a.positional.size() != 2) return fail("publish FILE --data DIR");
    QString why;
    auto engine = openEngine(a.options.value("--data"), a.options.value("--database"), &why);
    if (!engine) return fail(why);
    QFile f(a.positional[1]);
    // The size is checked before reading, because the whole file is loaded into memory; the limit
    // is 64 MiB.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024 * 1024) return fail("cannot read " + a.positional[1]);
    const auto doc = QJsonDocument::fromJson(f.readAll());
    // Takes a bare array as well as an object with "records". An object without that key gives an
    // empty list.
    const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value("records").toArray();
    std::vector<ck::Record> records;
    // All records are decoded before the first is written, so one invalid record stops the command
    // with nothing published.
    for (const auto& v : list) {
        QString e;
        auto r = ck::Record::fromJson(v.toObject(), &e);
        if (!r) return fail("a record of the file is not valid: " + e);
        records.push_back(*r);
    }
    const ck::Scope scope{a.options.value("--container", ck::Container::defaultContainerIdentifier()), ck::DatabaseScope::Public};
    size_t done = 0;
    // Sends batches of at most 400: 900 records go as 400, 400 and 100. Each batch is a call of
    // its own, so when one fails, those before it have already been handed to the engine.
    for (size_t i = 0; i < records.size(); i += 400) {
        std::vector<ck::Record> chunk(records.begin() + long(i), records.begin() + long(std::min(records.size(), i + 400)));
        auto res = engine->modifyRecords(ck::Caller{0, true}, scope, {chunk, {}, ck::SavePolicy::AllKeys, false});
        if (res.error) return fail("publishing failed: " + res.error->localizedDescription());
        done += res.saved.size();
    }
    std::printf("published %zu records\n", done);
    return 0;
}

// Works on the private database of the named account, whose name must first be turned into the
// engine's id.
int zone(const Args& a) {
    if (a.positional.size() != 4 || a.positional[1] != "purge") return fail("zone purge ACCOUNT ZONE --data DIR");
    QString why;
    auto engine = openEngine(a.options.value("--data"), a.options.value("--database"), &why);
    if (!engine) return fail(why);
    auto id = engine->accountID(a.positional[2]);
    if (!id) return fail("no such account");
    const ck::Scope scope{a.options.value("--container", ck::Container::defaultContainerIdentifier()), ck::DatabaseScope::Private};
    // The call answers an error or nothing, so a value here is the failure.
    if (auto e = engine->userDeleteZone(*id, scope, ck::ZoneID(a.positional[3]))) return fail(e->localizedDescription());
    return 0;
}

} // namespace

std::shared_ptr<ck::Engine> openEngine(const QString& dataDir, const QString& databaseURL, QString* why) {
    ::umask(077); // the data, its journal and every file the server makes are the owner's alone
    // Opening a store may throw SqlError; it becomes a null engine and a reason, so commands need
    // only one check. The reason is written without a null check, so callers must pass a valid
    // pointer.
    try {
        // A database address takes precedence: the data folder is then neither needed nor made.
        if (!databaseURL.isEmpty()) {
            if (!databaseURL.startsWith("postgresql://") && !databaseURL.startsWith("postgres://")) {
                *why = "--database takes a postgresql:// address";
                return nullptr;
            }
            return std::make_shared<ck::Engine>(openPostgresStore(databaseURL));
        }
        if (dataDir.isEmpty()) {
            *why = "--data DIR is needed";
            return nullptr;
        }
        // Also succeeds when the folder already exists.
        if (!QDir().mkpath(dataDir)) {
            *why = "cannot make the data folder";
            return nullptr;
        }
        // Files made by a run before the server set its umask are tightened too.
        platform::paths::tightenPrivateFolder(dataDir);
        return ck::Engine::openSqlite(QDir(dataDir).filePath("cloud.sqlite"));
    } catch (const ck::SqlError& e) {
        *why = QString("cannot open the database: %1").arg(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

int runCommand(const QStringList& arguments) {
    const Args a = parse(arguments);
    // Help wins over a later mistake but not an earlier one, as parsing stops at the first error:
    // "--help --bogus" prints the help, "--bogus --help" the error.
    if (a.flags.contains("--help") || a.flags.contains("-h") || (a.positional.isEmpty() && a.error.isEmpty())) {
        // Help that was asked for goes to stdout with status 0; an empty command line gets the
        // same text on stderr with status 2.
        std::fputs(kUsage, a.positional.isEmpty() && !a.flags.contains("--help") && !a.flags.contains("-h") ? stderr : stdout);
        return a.flags.contains("--help") || a.flags.contains("-h") ? 0 : 2;
    }
    if (!a.error.isEmpty()) return fail(a.error + " (see --help)");
    // There is a first word here: without one, either the usage or the parse error has already
    // returned.
    const QString command = a.positional[0];
    if (command == "serve") return serve(a);
    if (command == "account") return account(a);
    if (command == "publish") return publish(a);
    if (command == "zone") return zone(a);
    return fail("unknown command " + command + " (see --help)");
}

} // namespace cloudd
