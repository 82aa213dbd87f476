// Shared main of every test program: points the XDG homes at a fresh private folder so no test
// touches the user's files, creates the QApplication (offscreen or on the X display the
// desktop script started), runs GoogleTest and removes the folder again.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef QM_SOURCE_DIR
#define QM_SOURCE_DIR ""
#endif
#ifndef QM_BINARY_DIR
#define QM_BINARY_DIR ""
#endif

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;

    testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    QTemporaryDir sandbox(QDir::tempPath() + "/qm-test.XXXXXX");
    const QString root = sandbox.path();
    for (const char* sub : {"config", "data", "cache", "state", "runtime", "home"}) QDir(root).mkpath(sub);
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QM_TEST_SANDBOX", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_STATE_HOME", (root + "/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    qputenv("QM_SOURCE_DIR", QM_SOURCE_DIR);
    qputenv("QM_BINARY_DIR", QM_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");

    auto app = std::make_unique<QApplication>(argc, argv);
    app->setApplicationName("Quillmar");
    app->setOrganizationDomain("quillmar.app");
    const int rc = RUN_ALL_TESTS();
    app.reset();
    return rc;
}
