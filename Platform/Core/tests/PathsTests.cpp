// The program's folders: private (0700 folders, no group or other access to files) whatever the
// umask, tightened at start without following links.
#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

using namespace platform;

namespace {

// Uses lstat so that a link reports on itself and not on its target. The mask drops the file type:
// a regular file's 0100644 becomes 0644. A path that does not exist gives -1, which matches no
// mode.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// The mode is set by chmod after the file is made, because the umask would cut a mode given at
// creation: under 022, 0666 would come out as 0644. A failed ASSERT leaves only this helper, not
// the test that called it.
void makeFile(const QString& path, int mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("content");
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Only the last folder gets the given mode. Parents made on the way get what the umask leaves,
// which is 0755 under 022.
void makeFolder(const QString& path, int mode) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// A umask of 022 (the usual one, which leaves new files readable by everyone) and XDG homes in a
// fresh folder, both restored afterwards.
class PrivateFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // umask returns the mask it replaces, which TearDown puts back. The mask belongs to the
        // whole process, so it would otherwise carry over into later tests.
        m_umask = ::umask(022);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            m_saved[name] = qgetenv(name);
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
        // Only the runtime folder is made here. The data, cache and state homes are merely named,
        // so the tested code has to create them itself.
        makeFolder(root.filePath("runtime"), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("runtime")));
    }
    void TearDown() override {
        ::umask(m_umask);
        for (const auto& [name, value] : m_saved) qputenv(name.c_str(), value);
    }

    // Built before SetUp runs and destroyed after TearDown, when it deletes the folder with all
    // that the test left in it.
    QTemporaryDir root{qmtest::sandboxDir() + "/paths-XXXXXX"};

private:
    mode_t m_umask = 022;
    std::map<std::string, QByteArray> m_saved;
};

} // namespace

TEST_F(PrivateFolders, FreshFoldersAreTheOwnersAlone) {
    // The umask alone would leave 0755 here, so 0700 shows that the mode is set on purpose.
    EXPECT_EQ(modeOf(paths::dataDir()), 0700);
    EXPECT_EQ(modeOf(paths::cacheDir()), 0700);
    EXPECT_EQ(modeOf(paths::stateDir()), 0700);
    EXPECT_EQ(paths::privateTempDir(), root.filePath("runtime") + "/quillmar");
    EXPECT_EQ(modeOf(paths::privateTempDir()), 0700);

    // Without a runtime folder the temporary folder lies in the cache folder, private as well.
    qunsetenv("XDG_RUNTIME_DIR");
    // The answer changes within the same test, so the folder has to be worked out from the
    // environment on each call and not remembered.
    const QString tmp = paths::privateTempDir();
    EXPECT_EQ(tmp, root.filePath("cache") + "/Quillmar/tmp");
    EXPECT_EQ(modeOf(tmp), 0700);
    // The parent made on the way to the temporary folder must be closed as well.
    EXPECT_EQ(modeOf(root.filePath("cache") + "/Quillmar"), 0700);

    // A folder made for the program's files below one of them.
    const QString sub = paths::cacheDir() + "/made/below";
    ASSERT_TRUE(paths::makePrivateFolder(sub));
    EXPECT_EQ(modeOf(sub), 0700);
    EXPECT_FALSE(paths::makePrivateFolder(QString()));
}

TEST_F(PrivateFolders, PrivateFilesAreMadeAndTightenedButNeverThroughALink) {
    const QString dir = paths::dataDir();
    const QString fresh = dir + "/fresh";
    // With true as the second argument a missing file is created empty; without it a missing file
    // is a failure and nothing is created, as the end of this test checks.
    ASSERT_TRUE(paths::makePrivateFile(fresh, true));
    EXPECT_EQ(modeOf(fresh), 0600);
    EXPECT_EQ(QFileInfo(fresh).size(), 0);

    const QString loose = dir + "/loose";
    makeFile(loose, 0644);
    ASSERT_TRUE(paths::makePrivateFile(loose, true));
    EXPECT_EQ(modeOf(loose), 0600);
    QFile kept(loose);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "content") << "an existing file keeps its content";

    const QString unreadable = dir + "/unreadable";
    // The owner has no access to this file, so tightening it must not depend on being able to read
    // it. Clearing the group and other bits of 0044 leaves 0000.
    makeFile(unreadable, 0044);
    EXPECT_TRUE(paths::makePrivateFile(unreadable));
    EXPECT_EQ(modeOf(unreadable), 0000);

    const QString outside = root.filePath("outside");
    makeFile(outside, 0644);
    const QString link = dir + "/link";
    ASSERT_TRUE(QFile::link(outside, link));
    // Both forms must refuse the link. Following it would change the mode of a file outside the
    // private folders, which the check on the target would show.
    EXPECT_FALSE(paths::makePrivateFile(link));
    EXPECT_FALSE(paths::makePrivateFile(link, true));
    EXPECT_EQ(modeOf(outside), 0644);

    EXPECT_FALSE(paths::makePrivateFile(dir + "/missing"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/missing"));
}

TEST_F(PrivateFolders, StartTightensWhatAnEarlierRunLeftWithoutFollowingLinks) {
    // An earlier run under umask 022: 0755 folders and 0644 files.
    const QString data = root.filePath("data") + "/Quillmar";
    const QString cache = root.filePath("cache") + "/Quillmar";
    const QString state = root.filePath("state") + "/Quillmar";
    const QString temp = root.filePath("runtime") + "/quillmar";
    // These folders are made before any path function is called, so the loose modes are really
    // there when the tightening starts.
    for (const QString& d : {data, cache, state, temp}) makeFolder(d, 0755);
    makeFolder(data + "/remoteChangeToken", 0755);
    makeFolder(cache + "/CloudAssets/deeper", 0775);
    makeFolder(state + "/crashes", 0755);
    // The expected mode is the old one with the group and other bits cleared: 0664 becomes 0600,
    // 0755 becomes 0700 and 0444 becomes 0400. No owner bit is added.
    struct FileCase {
        QString path;
        int before;
        int after;
    };
    const QList<FileCase> files = {
        {data + "/Quillmar.sqlite", 0644, 0600},
        {data + "/Quillmar.sqlite-wal", 0644, 0600},
        {data + "/Quillmar.sqlite-shm", 0666, 0600},
        {data + "/remoteChangeToken/token.data", 0644, 0600},
        {cache + "/CloudAssets/deeper/asset", 0664, 0600},
        {state + "/crashes/report.json", 0644, 0600},
        {temp + "/drag-1.png", 0644, 0600},
        {temp + "/helper.sh", 0755, 0700}, // owner access is kept as it was
        {temp + "/readonly", 0444, 0400},
        {data + "/already", 0600, 0600},
    };
    // The files come after their folders, since makeFile does not create a missing parent.
    for (const auto& f : files) makeFile(f.path, f.before);

    // Links inside point out of the private folders: neither the links nor their targets change.
    const QString outside = root.filePath("elsewhere");
    makeFolder(outside, 0755);
    makeFile(outside + "/shared.txt", 0644);
    makeFolder(outside + "/folder", 0755);
    makeFile(outside + "/folder/inner.txt", 0644);
    ASSERT_TRUE(QFile::link(outside + "/shared.txt", data + "/file-link"));
    // A link to a folder is the harder case: a walk that entered it would reach inner.txt and
    // tighten that too.
    ASSERT_TRUE(QFile::link(outside + "/folder", cache + "/folder-link"));

    paths::tightenPrivateFolders();

    // CloudAssets was never given a mode of its own. It was made as a parent of "deeper" and so
    // started at 0755, which shows that levels in between are tightened too.
    for (const QString& d : {data, cache, state, temp, data + "/remoteChangeToken", cache + "/CloudAssets",
                             cache + "/CloudAssets/deeper", state + "/crashes"})
        EXPECT_EQ(modeOf(d), 0700) << d.toStdString();
    for (const auto& f : files) EXPECT_EQ(modeOf(f.path), f.after) << f.path.toStdString();
    EXPECT_EQ(modeOf(outside + "/shared.txt"), 0644);
    EXPECT_EQ(modeOf(outside + "/folder"), 0755);
    EXPECT_EQ(modeOf(outside + "/folder/inner.txt"), 0644);
    // The links must also survive as links, neither removed nor replaced by what they point to.
    EXPECT_TRUE(QFileInfo(data + "/file-link").isSymLink());
    EXPECT_TRUE(QFileInfo(cache + "/folder-link").isSymLink());
}
