// The system source against real kernel state: the test starts itself again in a network
// namespace of its own (a user namespace too, so no privileges are needed), where it adds a
// veth pair with a private address and a default route. Nothing leaves the namespace.
#include "NetworkMonitorKit/NetlinkSource.h"
#include "NetworkMonitorKit/NetworkMonitor.h"
#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/socket.h>

using network::InterfaceType;
using network::Path;

namespace {

// Set to 1 in the environment of the restarted process; this is how the test body tells its two
// roles apart.
constexpr const char* kChildVariable = "QM_NETNS_CHILD";
// The child prints this as soon as its part begins. If it is absent from the output, the parent
// takes it that no namespace could be made and skips instead of failing.
constexpr const char* kReady = "QM-NETNS-READY";

// A non-zero exit code records a failure with the tool's error text; a failed start or a timeout
// just returns false, so callers assert on the result.
bool ip(const QStringList& args) {
    QProcess p;
    p.start("ip", args);
    if (!p.waitForFinished(30000)) return false;
    if (p.exitCode() != 0) ADD_FAILURE() << "ip " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool hasInterface(const Path& p, const QString& name, InterfaceType type) {
    for (const auto& i : p.availableInterfaces)
        if (i.name == name && i.type == type) return true;
    return false;
}

// Takes paths from the stream until one satisfies `pred`.
bool waitForPath(NetworkMonitor::PathUpdates& stream, const std::function<bool(const Path&)>& pred, Path* out = nullptr) {
    // The deadline covers the whole search. next() waits in steps of 500 ms so that the loop comes
    // back to check it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto p = stream.next(std::chrono::milliseconds(500))) {
            if (pred(*p)) {
                if (out) *out = *p;
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(NetlinkNamespaceTest, LinksAddressesAndRoutesOfANamespace) {
    // The first run takes this branch, judges the child by its output and returns; the child skips
    // it and does the real checks.
    if (qEnvironmentVariable(kChildVariable) != "1") {
        if (QStandardPaths::findExecutable("unshare").isEmpty() || QStandardPaths::findExecutable("ip").isEmpty())
            GTEST_SKIP() << "unshare or ip is missing";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, "1");
        child.setProcessEnvironment(env);
        // Mapping the user to root inside the new user namespace is what lets the child configure
        // links there. The filter keeps it from running the other suites.
        child.start("unshare", {"--user", "--map-root-user", "--net", "--", QCoreApplication::applicationFilePath(),
                                "--gtest_filter=NetlinkNamespaceTest.*"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        if (!out.contains(kReady)) GTEST_SKIP() << "no network namespace here: " << out.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // A run with no test or a skipped one exits with 0 too, so the summary must also show one
        // passed test.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }

    std::printf("%s\n", kReady);
    // Output to a pipe is buffered, so without the flush a later crash could lose the marker and
    // turn a failure into a skip.
    std::fflush(stdout);
    ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    auto stream = NetworkMonitor::pathUpdates();
    auto loopback = NetworkMonitor::pathUpdates(InterfaceType::loopback);
    Path path;
    // Loopback alone leaves the unrestricted monitor unsatisfied, while the monitor that requires
    // loopback is satisfied by the same state.
    ASSERT_TRUE(waitForPath(*stream, [](const Path& p) { return p.status == Path::Status::unsatisfied; }));
    ASSERT_TRUE(waitForPath(*loopback, [](const Path& p) { return p.status == Path::Status::satisfied; }, &path));
    EXPECT_TRUE(hasInterface(path, "lo", InterfaceType::loopback));

    ASSERT_TRUE(ip({"link", "add", "qmv0", "type", "veth", "peer", "name", "qmv1"}));
    // A veth end has carrier only while its peer is up too, so both ends are raised.
    ASSERT_TRUE(ip({"link", "set", "qmv1", "up"}));
    ASSERT_TRUE(ip({"link", "set", "qmv0", "up"}));
    ASSERT_TRUE(ip({"addr", "add", "10.213.0.1/24", "dev", "qmv0"}));
    ASSERT_TRUE(ip({"route", "add", "default", "via", "10.213.0.2", "dev", "qmv0"}));
    ASSERT_TRUE(waitForPath(*stream, [](const Path& p) { return p.status == Path::Status::satisfied; }, &path))
        << "last: " << stream->tryNext().value_or(Path()).logDescription().toStdString();
    EXPECT_TRUE(path.usesInterfaceType(InterfaceType::wiredEthernet)) << path.logDescription().toStdString();
    EXPECT_TRUE(hasInterface(path, "qmv0", InterfaceType::wiredEthernet));
    EXPECT_TRUE(path.supportsIPv4);
    EXPECT_FALSE(path.supportsIPv6);

    const auto dump = network::NetlinkSource::dump();
    ASSERT_TRUE(dump);
    bool sawRoute = false;
    for (const auto& r : dump->defaultRoutes) sawRoute |= r.family == AF_INET;
    EXPECT_TRUE(sawRoute);

    ASSERT_TRUE(ip({"route", "del", "default"}));
    ASSERT_TRUE(waitForPath(*stream, [](const Path& p) { return p.status == Path::Status::unsatisfied; }));
    ASSERT_TRUE(ip({"link", "set", "qmv1", "down"})); // no carrier on qmv0 any more
    // Losing the route made the path unsatisfied; losing the carrier must also remove the
    // interface from the list.
    ASSERT_TRUE(waitForPath(*stream, [](const Path& p) { return p.availableInterfaces.empty(); }));
}
