// The temporary-folder cleaning of the hourly clean task.
#include "Quillmar/App/Housekeeping.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

// Each test gets a root of its own with a random name, holding the folder to clean and, beside it,
// a folder for link targets. `now` is taken once and used both to age the files and as the
// cleaner's clock, so margins of one second hold however long the test runs.
class TemporaryFolderCleaningTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = QDir(qmtest::sandboxDir()).filePath("clean-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        folder = root + "/tmp";
        outside = root + "/outside";
        QDir().mkpath(folder + "/sub");
        QDir().mkpath(outside);
        now = QDateTime::currentDateTime();
    }
    // A file of `bytes` bytes last read `age` seconds before now.
    void file(const QString& path, qint64 age, int bytes = 10) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        f.close();
        // The times are set in a second opening because writing the content would move them again.
        // Both are set, since a recent modification alone keeps a file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-age), QFileDevice::FileAccessTime));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
    }
    QString root, folder, outside;
    QDateTime now;
};

TEST_F(TemporaryFolderCleaningTest, RemovesFilesNotReadForMoreThanADayAndNothingElse) {
    // A day is 86400 seconds: 86401 lies just past the limit and 86399 just inside it.
    file(folder + "/old.txt", 86401, 100);
    file(folder + "/sub/old-too.txt", 90000, 20);
    file(folder + "/recent.txt", 86399);
    file(folder + "/.hidden-old", 100000);
    file(outside + "/old-outside.txt", 100000);
    ASSERT_TRUE(QFile::link(outside + "/old-outside.txt", folder + "/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside, folder + "/linked-folder"));

    const TemporaryFolderCleaning result = cleanTemporaryFolder(folder, now);
    // Two files go, 100 + 20 = 120 bytes. The hidden file and the two links are old enough or lead
    // to old files, yet they are not counted.
    EXPECT_EQ(result.removedFiles, 2);
    EXPECT_EQ(result.bytes, 120);
    EXPECT_FALSE(QFile::exists(folder + "/old.txt"));
    EXPECT_FALSE(QFile::exists(folder + "/sub/old-too.txt"));
    EXPECT_TRUE(QFile::exists(folder + "/recent.txt"));
    EXPECT_TRUE(QFile::exists(folder + "/.hidden-old"));
    // A subfolder stays even when its last file was removed.
    EXPECT_TRUE(QDir(folder + "/sub").exists());
    EXPECT_TRUE(QFile::exists(outside + "/old-outside.txt")); // never through a link
    EXPECT_TRUE(QFileInfo(folder + "/link-to-outside").isSymLink());
}

TEST_F(TemporaryFolderCleaningTest, AFolderThatIsALinkIsNotCleaned) {
    file(outside + "/old-outside.txt", 100000);
    QDir().mkpath(outside + "/deeper");
    file(outside + "/deeper/old-too.txt", 100000);
    // Here the path handed to the cleaner is itself a link, so nothing behind it may be touched,
    // at the top or deeper down.
    const QString linked = root + "/tmp-link";
    ASSERT_TRUE(QFile::link(outside, linked));
    const TemporaryFolderCleaning result = cleanTemporaryFolder(linked, now);
    EXPECT_EQ(result.removedFiles, 0);
    EXPECT_TRUE(QFile::exists(outside + "/old-outside.txt"));
    EXPECT_TRUE(QFile::exists(outside + "/deeper/old-too.txt"));
}

TEST_F(TemporaryFolderCleaningTest, AFileWrittenLatelyStaysThoughItsAccessTimeIsOld) {
    file(folder + "/written.txt", 100000);
    QFile f(folder + "/written.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Read 100000 seconds ago but written 60 seconds ago: the later of the two times decides.
    ASSERT_TRUE(f.setFileTime(now.addSecs(-60), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(cleanTemporaryFolder(folder, now).removedFiles, 0);
    EXPECT_TRUE(QFile::exists(folder + "/written.txt"));
}

TEST_F(TemporaryFolderCleaningTest, AMissingFolderIsNoError) {
    const TemporaryFolderCleaning result = cleanTemporaryFolder(root + "/missing", now);
    EXPECT_EQ(result.removedFiles, 0);
    EXPECT_EQ(result.bytes, 0);
}

} // namespace
