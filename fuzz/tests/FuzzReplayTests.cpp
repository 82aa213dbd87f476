// Replays the seed corpora and every kept input that once crashed a fuzz target.
#include "fuzz/FuzzTargets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

int replay(const QString& target, int (*entry)(const uint8_t*, size_t)) {
    int count = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const QDir dir(QStringLiteral(QM_SOURCE_DIR "/fuzz/%1/%2").arg(kind, target));
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
            QFile f(fi.filePath());
            if (!f.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << fi.filePath().toStdString();
                continue;
            }
            const QByteArray data = f.readAll();
            // A target aborts on a fault; name the input first so the log shows which one.
            std::fprintf(stderr, "replaying %s\n", qPrintable(fi.filePath()));
            EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
            ++count;
        }
    }
    return count;
}

} // namespace

TEST(FuzzReplay, RtfReader) { EXPECT_GT(replay("rtf_reader", qmfuzz::rtfReader), 0); }

TEST(FuzzReplay, ImageDecoding) { EXPECT_GT(replay("image_decoding", qmfuzz::imageDecoding), 0); }

TEST(FuzzReplay, CloudRequest) { EXPECT_GT(replay("cloud_request", qmfuzz::cloudRequest), 0); }
