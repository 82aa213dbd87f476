// Freed memory goes back to the system: many small blocks freed below a block still in use
// stay resident until a requested release.
#include "Platform/Core/FreedMemory.h"

#include "testing/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

long residentAnonymousKB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

TEST(FreedMemory, ManyFreedBlocksGoBackAfterOneRequestedRelease) {
    if (!platform::releaseFreedMemoryNow()) GTEST_SKIP() << "this C library keeps freed memory";
    // 64 MB in blocks below the threshold for mapping them one by one, and a block above them
    // that stays: freeing the others cannot shrink the heap by itself.
    std::vector<char*> blocks;
    for (int i = 0; i < 64 * 1024; ++i) {
        char* b = static_cast<char*>(std::malloc(1000));
        for (int j = 0; j < 1000; j += 256) b[j] = char(j);
        blocks.push_back(b);
    }
    char* pinned = static_cast<char*>(std::malloc(1000));
    pinned[0] = 1;
    for (char* b : blocks) std::free(b);
    blocks.clear();
    blocks.shrink_to_fit();
    const long before = residentAnonymousKB();
    ASSERT_GT(before, 0);

    for (int i = 0; i < 5; ++i) platform::releaseFreedMemorySoon();
    EXPECT_TRUE(qmtest::waitUntil([&] { return residentAnonymousKB() < before - 32 * 1024; }, std::chrono::seconds(10)))
        << "resident " << residentAnonymousKB() << " kB, before the release " << before << " kB";
    std::free(pinned);
}

TEST(FreedMemory, LargeBlocksLeaveTheResidentSizeWhenFreed) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "this C library's large blocks are not set up";
#endif
    platform::giveLargeBlocksBackWhenFreed();
    // The first large block freed would raise the library's bound for mapping blocks: the
    // smaller ones after it would come from the heap and stay resident after their free.
    for (const size_t bytes : {size_t(6) << 20, size_t(4) << 20, size_t(2) << 20, size_t(512) << 10}) {
        const long before = residentAnonymousKB();
        ASSERT_GT(before, 0);
        char* b = static_cast<char*>(std::malloc(bytes));
        ASSERT_NE(b, nullptr);
        for (size_t j = 0; j < bytes; j += 4096) b[j] = char(j);
        EXPECT_GT(residentAnonymousKB(), before + long(bytes / 1024) * 3 / 4);
        std::free(b);
        EXPECT_LT(residentAnonymousKB(), before + 256) << bytes << " bytes freed, no release requested";
    }
}
