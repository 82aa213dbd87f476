/*
 * Checks how UpdaterController builds the feed address and the user agent, and how it starts its
 * updater. The plain rules are tested as static functions on strings; the other tests build a
 * controller on a base address and reach its Updater through updaterController(). The beta flag
 * lives in the user defaults, outside the controller, so tests change it at run time and the
 * fixture removes it afterwards. The network test points the controller at a loopback server and
 * reads back the request that arrived.
 */
#include "Quillmar/App/UpdaterController.h"

#include "Platform/CrashReport/tests/LoopbackHttpServer.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using defaults::UserDefaults;

namespace {

class UpdaterWiring : public testing::Test {
protected:
    void TearDown() override {
        // Defaults outlive the fixture object: a flag left behind in the standard suite would add
        // ?beta=1 to the address a later test expects.
        UserDefaults::standard().remove(kChecksForBetaUpdatesKey);
        UserDefaults::shared().remove(kChecksForBetaUpdatesKey);
    }
    // Answers whatever is asked with a feed that has a channel but no items, so a check can run to
    // its end without an update to offer.
    qmtest::LoopbackHttpServer server{[](const qmtest::HttpRequest&) {
        return qmtest::HttpResponse{200, "<rss version=\"2.0\"><channel><title>Quillmar</title></channel></rss>",
                                    "application/rss+xml"};
    }};
};

} // namespace

TEST_F(UpdaterWiring, FeedAddressFollowsTheBetaFlagOfTheStandardDefaultsOnly) {
    UpdaterController controller("https://updates.example.com", {});
    updater::Updater& u = controller.updaterController().updater();
    const QString stable = "https://updates.example.com/api/release_manager/app.quillmar.Quillmar.xml";
    const QString beta = "https://updates.example.com/api/release_manager/app.quillmar.Quillmar.xml?beta=1";

    const struct {
        std::optional<bool> standard;
        std::optional<bool> shared;
        QString expected;
    } cases[] = {
        {std::nullopt, std::nullopt, stable}, // no default registered: reads false
        {false, std::nullopt, stable},
        {true, std::nullopt, beta},
        {std::nullopt, true, stable},         // the application group's suite has no effect
        {false, true, stable},
        {true, false, beta},
    };
    for (const auto& c : cases) {
        // Set at run time, read at the next request: no restart needed.
        c.standard ? UserDefaults::standard().set(kChecksForBetaUpdatesKey, *c.standard)
                   : UserDefaults::standard().remove(kChecksForBetaUpdatesKey);
        c.shared ? UserDefaults::shared().set(kChecksForBetaUpdatesKey, *c.shared)
                 : UserDefaults::shared().remove(kChecksForBetaUpdatesKey);
        EXPECT_EQ(controller.feedURLString(u), c.expected);
        EXPECT_EQ(u.feedURLString(), c.expected) << "the updater asks its delegate";
    }
}

TEST(UpdaterWiringRules, UserAgentAndFeedPath) {
    EXPECT_EQ(UpdaterController::updaterUserAgent(QStringLiteral("142")), "Quillmar 142");
    EXPECT_EQ(UpdaterController::updaterUserAgent(std::nullopt), "Quillmar 0");
    // A null QString is a present optional, unlike nullopt above, yet it must fall back to the
    // same 0.
    EXPECT_EQ(UpdaterController::updaterUserAgent(QString()), "Quillmar 0");
    EXPECT_EQ(UpdaterController::feedURLString("https://h", false), "https://h/api/release_manager/app.quillmar.Quillmar.xml");
    EXPECT_EQ(UpdaterController::feedURLString("https://h", true), "https://h/api/release_manager/app.quillmar.Quillmar.xml?beta=1");
    EXPECT_EQ(UpdaterController::feedURLString("", false), "/api/release_manager/app.quillmar.Quillmar.xml")
        << "never empty, even without a base address";
}

TEST_F(UpdaterWiring, ConfigureSetsAgentAndIntervalAndChecksAtOnce) {
    // Has to be set before configureUpdater, which starts a check at once: the request examined
    // below must already carry beta=1.
    UserDefaults::standard().set(kChecksForBetaUpdatesKey, true);
    UpdaterController controller(server.url("").toString(), {});
    controller.configureUpdater();
    updater::Updater& u = controller.updaterController().updater();
    EXPECT_EQ(u.userAgentString(), "Quillmar " + platform::buildVersionString());
    EXPECT_EQ(u.updateCheckInterval(), 86400);
    EXPECT_TRUE(u.isStarted());
    EXPECT_TRUE(u.automaticallyChecksForUpdates());
    EXPECT_FALSE(controller.standardUserDriverShouldShowVersionHistory({}));

    // Waits for the request and for the end of the session, so that requests()[0] exists below and
    // no check is still running when the controller is destroyed.
    ASSERT_TRUE(qmtest::waitUntil([&] { return server.requests().size() == 1 && !u.sessionInProgress(); },
                                  std::chrono::seconds(20)));
    EXPECT_EQ(server.requests()[0].path, "/api/release_manager/app.quillmar.Quillmar.xml?beta=1");
    EXPECT_EQ(server.requests()[0].headers.value("user-agent"), "Quillmar " + platform::buildVersionString().toUtf8());
}

TEST_F(UpdaterWiring, WithoutAFeedServerNothingIsChecked) {
    UpdaterController controller(QString(), {});
    controller.configureUpdater();
    updater::Updater& u = controller.updaterController().updater();
    EXPECT_FALSE(u.automaticallyChecksForUpdates());
    // The predicate never holds, so this waits out the 300 ms and gives a check started by mistake
    // the time to show itself.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(u.sessionInProgress());
    EXPECT_TRUE(server.requests().isEmpty());
}
