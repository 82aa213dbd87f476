// The X11 clipboard against other owners on a private X server: xclip, a client of our own
// on a thread that offers several targets, and one that never answers.
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/tests/ThreadOwner.h"
#include "Platform/Pasteboard/tests/XclipOwner.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Pasteboard/X11Clipboard.h"
#include "testing/TestSupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <poll.h>
#include <thread>

using namespace pasteboard;
using namespace std::chrono_literals;

using qmtest::ThreadOwner;
using qmtest::XclipOwner;
using qmtest::xclipRead;

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        clipboard = X11Clipboard::connect(QString(), &error);
        ASSERT_TRUE(clipboard) << error.toStdString();
        X11Clipboard::Limits limits;
        limits.totalTimeout = 30s; // generous for a loaded machine; the bounds themselves are tested below
        limits.copyTimeout = 30s;
        clipboard->setLimits(limits);
    }
    // Waits for the next change of owner to be counted.
    bool waitForChange(qint64 from) {
        return qmtest::waitUntil([&] { return clipboard->changeCount() > from; }, 15s);
    }
    std::unique_ptr<X11Clipboard> clipboard;
};

QByteArray randomBytes(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    return b;
}

} // namespace

TEST_F(X11ClipboardTest, ReadsWhatXclipOffersWithItsType) {
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + randomBytes(4096) + QByteArray(3, '\0');
    const struct {
        const char* target;
        QByteArray data;
        const char* type;
    } cases[] = {
        {"UTF8_STRING", "plain text \xc3\xa9", types::kString},
        {"text/html", "<p>Hello <b>world</b></p>", types::kHTML},
        {"image/png", png, types::kPNG},
        {"x-kde-passwordManagerHint", "secret", types::kConcealed},
    };
    for (const auto& c : cases) {
        // The previous owner's exit is a change of its own: wait for this owner's types.
        XclipOwner owner(c.target, c.data);
        ASSERT_TRUE(qmtest::waitUntil([&] { return clipboard->types() == QStringList{c.type}; }, 15s)) << c.target;
        EXPECT_EQ(clipboard->itemCount(), 1) << c.target;
        EXPECT_EQ(clipboard->data(0, c.type), c.data) << c.target;
    }
}

TEST_F(X11ClipboardTest, ThreeFileURIListIsThreeItems) {
    const QByteArray list = "file:///home/u/a.txt\r\nfile:///home/u/b%20c.png\r\nfile:///home/u/d\r\n";
    const qint64 before = clipboard->changeCount();
    XclipOwner owner("text/uri-list", list);
    ASSERT_TRUE(waitForChange(before));
    ASSERT_EQ(clipboard->itemCount(), 3);
    EXPECT_EQ(clipboard->types(), QStringList{types::kFileURL});
    const char* expected[] = {"file:///home/u/a.txt", "file:///home/u/b%20c.png", "file:///home/u/d"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(clipboard->types(i), QStringList{types::kFileURL});
        EXPECT_EQ(clipboard->data(i, types::kFileURL), QByteArray(expected[i]));
    }
}

TEST_F(X11ClipboardTest, SeveralTargetsKeepTheOwnersOrder) {
    const qint64 before = clipboard->changeCount();
    ThreadOwner owner({{"text/html", "<i>x</i>"},
                       {"SAVE_TARGETS", ""},
                       {"UTF8_STRING", "x"},
                       {"application/x-qt-image", ""},
                       {"x-kde-passwordManagerHint", ""},
                       {"org.nspasteboard.TransientType", ""},
                       {"text/plain", "x"}});
    ASSERT_TRUE(waitForChange(before));
    EXPECT_EQ(clipboard->types(), (QStringList{types::kHTML, types::kString, types::kConcealed, types::kTransient}));
    EXPECT_EQ(clipboard->string(types::kString), QString("x"));
    EXPECT_EQ(clipboard->data(0, types::kConcealed), QByteArray()); // a hint with no value still marks
}

TEST_F(X11ClipboardTest, OurWriteIsServedCountedOnceAndKeptUntilAnotherCopy) {
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + randomBytes(2048);
    PasteboardItem item;
    item.setString("Hello from us", types::kString);
    item.setString("<b>Hello</b>", types::kHTML);
    item.setData(png, types::kPNG);
    item.setData("private", "app.quillmar.item");

    const qint64 before = clipboard->changeCount();
    const qint64 cleared = clipboard->clearContents();
    EXPECT_EQ(cleared, before + 1);
    ASSERT_TRUE(clipboard->writeItem(item));
    const qint64 written = clipboard->changeCount();
    EXPECT_EQ(written, before + 2); // raised inside the calls
    clipboard->sync();
    EXPECT_EQ(clipboard->changeCount(), written); // our own owner change is not counted again
    EXPECT_TRUE(clipboard->ownsSelection());

    const QString targets = QString::fromUtf8(xclipRead("TARGETS"));
    for (const char* t : {"text/plain;charset=utf-8", "UTF8_STRING", "text/html", "image/png", "app.quillmar.item"})
        EXPECT_TRUE(targets.contains(t)) << t << " in " << targets.toStdString();
    EXPECT_EQ(xclipRead("UTF8_STRING"), QByteArray("Hello from us"));
    EXPECT_EQ(xclipRead("text/plain;charset=utf-8"), QByteArray("Hello from us"));
    EXPECT_EQ(xclipRead("text/html"), QByteArray("<b>Hello</b>"));
    EXPECT_EQ(xclipRead("image/png"), png);
    EXPECT_EQ(xclipRead("app.quillmar.item"), QByteArray("private"));
    // Reading ourselves gives back the items as written.
    EXPECT_EQ(clipboard->types(), item.types());
    EXPECT_EQ(clipboard->data(0, types::kPNG), png);
    clipboard->sync();
    EXPECT_EQ(clipboard->changeCount(), written);

    XclipOwner other("UTF8_STRING", "theirs");
    ASSERT_TRUE(waitForChange(written));
    EXPECT_EQ(clipboard->changeCount(), written + 1);
    EXPECT_FALSE(clipboard->ownsSelection());
    EXPECT_EQ(clipboard->string(types::kString), QString("theirs"));
}

TEST_F(X11ClipboardTest, EveryForeignCopyCountsOnce) {
    // Each owner goes away with its process before the next one copies: that change is
    // counted too (the clipboard is then empty), so each round adds two.
    const qint64 start = clipboard->changeCount();
    for (int i = 0; i < 3; ++i) {
        {
            XclipOwner owner("UTF8_STRING", QByteArray::number(i));
            const qint64 expected = start + 1 + 2 * i;
            ASSERT_TRUE(qmtest::waitUntil([&] { return clipboard->changeCount() >= expected; }, 15s));
            clipboard->sync();
            EXPECT_EQ(clipboard->changeCount(), expected);
            EXPECT_EQ(clipboard->string(types::kString), QString::number(i));
        }
        const qint64 gone = start + 2 + 2 * i;
        ASSERT_TRUE(qmtest::waitUntil([&] { return clipboard->changeCount() >= gone; }, 15s));
        EXPECT_EQ(clipboard->changeCount(), gone);
        EXPECT_EQ(clipboard->itemCount(), 0);
    }
}

TEST_F(X11ClipboardTest, LargeImageIsReadWhole) {
    const QByteArray big = QByteArray("\x89PNG\r\n\x1a\n", 8) + randomBytes(20 * 1024 * 1024);
    const qint64 before = clipboard->changeCount();
    XclipOwner owner("image/png", big);
    ASSERT_TRUE(waitForChange(before));
    const auto data = clipboard->data(0, types::kPNG);
    ASSERT_TRUE(data) << clipboard->lastError().toStdString();
    EXPECT_EQ(data->size(), big.size());
    EXPECT_TRUE(*data == big);
}

// Once the reader has what it needs, the bytes read of another program's copy are let go of
// (the reader's own copy then holds the only reference); a later read asks the owner again.
TEST_F(X11ClipboardTest, ReadDataIsLetGoOfOnRequestAndReadAgainWhenAskedFor) {
    const QByteArray big = QByteArray("\x89PNG\r\n\x1a\n", 8) + randomBytes(3 * 1024 * 1024);
    const qint64 before = clipboard->changeCount();
    XclipOwner owner("image/png", big);
    ASSERT_TRUE(waitForChange(before));
    bool ready = false;
    clipboard->prepareForReading([&] { ready = true; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return ready; }, 30s));

    auto first = clipboard->data(0, types::kPNG);
    ASSERT_TRUE(first) << clipboard->lastError().toStdString();
    EXPECT_TRUE(*first == big);
    EXPECT_FALSE(first->isDetached()) << "the prepared copy is read from what was fetched";
    clipboard->discardReadData();
    EXPECT_TRUE(first->isDetached()) << "the clipboard still holds the copy's bytes";

    EXPECT_EQ(clipboard->itemCount(), 1);
    const auto again = clipboard->data(0, types::kPNG);
    ASSERT_TRUE(again) << clipboard->lastError().toStdString();
    EXPECT_TRUE(*again == big);
    EXPECT_EQ(clipboard->changeCount(), before + 1) << "letting go is no change of the contents";
}

TEST_F(X11ClipboardTest, PayloadAboveTheLimitIsRefusedWithAnError) {
    X11Clipboard::Limits limits = clipboard->limits();
    limits.maxBytes = 1024 * 1024;
    clipboard->setLimits(limits);
    const QByteArray big = randomBytes(3 * 1024 * 1024);
    const qint64 before = clipboard->changeCount();
    XclipOwner owner("image/png", big);
    ASSERT_TRUE(waitForChange(before));
    EXPECT_EQ(clipboard->types(), QStringList{types::kPNG}); // the type is still seen
    EXPECT_FALSE(clipboard->data(0, types::kPNG));
    EXPECT_TRUE(clipboard->lastError().contains("larger than")) << clipboard->lastError().toStdString();
    // The owner may still be stuck in the transfer we left: this copy is not asked again.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(clipboard->data(0, types::kPNG));
    EXPECT_LT(timer.elapsed(), 800); // no wait of a second for an answer
}

TEST_F(X11ClipboardTest, LargeWriteOfOursIsServedInParts) {
    const QByteArray big = randomBytes(6 * 1024 * 1024);
    PasteboardItem item;
    item.setData(big, types::kTIFF);
    clipboard->clearContents();
    ASSERT_TRUE(clipboard->writeItem(item));
    const QByteArray read = xclipRead("image/tiff");
    EXPECT_EQ(read.size(), big.size());
    EXPECT_TRUE(read == big);
}

TEST_F(X11ClipboardTest, OwnerThatNeverAnswersIsGivenUpWithinTheBound) {
    X11Clipboard::Limits limits;
    limits.answerTimeout = 2000ms;
    clipboard->setLimits(limits);
    const qint64 before = clipboard->changeCount();
    ThreadOwner dead({{"UTF8_STRING", "never"}}, ThreadOwner::Silent);
    ASSERT_TRUE(waitForChange(before));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(clipboard->itemCount(), 0);
    EXPECT_FALSE(clipboard->data(types::kString));
    EXPECT_FALSE(clipboard->lastError().isEmpty());
    const qint64 elapsed = timer.elapsed();
    EXPECT_GE(elapsed, 1950);
    EXPECT_LT(elapsed, 3900); // one bounded wait per change, not one per question
    // The change count stays cheap to read and correct.
    EXPECT_EQ(clipboard->changeCount(), before + 1);
}

TEST_F(X11ClipboardTest, OwnerThatStopsAnsweringIsNotAskedAgainForThisCopy) {
    X11Clipboard::Limits limits;
    limits.answerTimeout = 1500ms;
    clipboard->setLimits(limits);
    const qint64 before = clipboard->changeCount();
    ThreadOwner owner({{"UTF8_STRING", "x"}, {"text/html", "y"}, {"image/png", "z"}}, ThreadOwner::TargetsOnly);
    ASSERT_TRUE(waitForChange(before));
    ASSERT_EQ(clipboard->types(), (QStringList{types::kString, types::kHTML, types::kPNG}));

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(clipboard->data(0, types::kString));
    EXPECT_GE(timer.elapsed(), 1400);
    timer.restart();
    EXPECT_FALSE(clipboard->data(0, types::kHTML));
    EXPECT_FALSE(clipboard->data(0, types::kPNG));
    EXPECT_LT(timer.elapsed(), 1000); // well inside one more wait
    EXPECT_FALSE(clipboard->lastError().isEmpty());
}

TEST_F(X11ClipboardTest, RefusedSpellingFallsBackToTheNext) {
    // The owner lists UTF8_STRING and text/plain but only answers the latter.
    const qint64 before = clipboard->changeCount();
    ThreadOwner owner({{"UTF8_STRING", QByteArray()}, {"text/plain", "fallback"}});
    ASSERT_TRUE(waitForChange(before));
    EXPECT_EQ(clipboard->string(types::kString), QString("fallback"));
}

TEST_F(X11ClipboardTest, QtClipboardInThisProcessReadsOurWrite) {
    // Qt's clipboard waits on the main thread; our owner side answers it from its own thread.
    PasteboardItem item;
    item.setString("to our own text field", types::kString);
    item.setString("<i>rich</i>", types::kHTML);
    clipboard->clearContents();
    ASSERT_TRUE(clipboard->writeItem(item));
    QElapsedTimer timer;
    timer.start();
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->text(), "to our own text field");
    EXPECT_EQ(md->html(), "<i>rich</i>");
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(X11ClipboardTest, CopyInOurOwnQtWidgetsIsCountedAndRead) {
    const qint64 before = clipboard->changeCount();
    auto* md = new QMimeData;
    md->setText("copied in our search field");
    md->setHtml("<b>copied</b>");
    QGuiApplication::clipboard()->setMimeData(md);
    ASSERT_TRUE(waitForChange(before));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(clipboard->types().contains(types::kString));
    EXPECT_EQ(clipboard->string(types::kString), QString("copied in our search field"));
    EXPECT_EQ(clipboard->string(types::kHTML), QString("<b>copied</b>"));
    EXPECT_LT(timer.elapsed(), 800); // taken directly, no wait of a second for an answer

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const qint64 text = clipboard->changeCount();
    QGuiApplication::clipboard()->setImage(image);
    ASSERT_TRUE(waitForChange(text));
    EXPECT_EQ(clipboard->types(), QStringList{types::kPNG});
    const auto png = clipboard->data(0, types::kPNG);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png).size(), QSize(4, 3));
}

TEST(GeneralPasteboard, IsTheX11ClipboardOnAnXDisplay) {
    auto* x11 = dynamic_cast<X11Clipboard*>(&Pasteboard::general());
    ASSERT_NE(x11, nullptr);
    EXPECT_EQ(x11->name(), Pasteboard::kGeneralName);
    EXPECT_EQ(&Pasteboard::withName(Pasteboard::kGeneralName), x11);
}

TEST_F(X11ClipboardTest, ASlowOwnerIsReadOffTheMainThreadWithinOneDeadlineForTheWholeCopy) {
    X11Clipboard::Limits limits;
    limits.copyTimeout = 3000ms;
    clipboard->setLimits(limits);
    const qint64 before = clipboard->changeCount();
    // Eight targets, each answered after 0.6 s: 4.8 s in all, more than the copy may take.
    ThreadOwner slow({{"UTF8_STRING", "slow words"}, {"text/html", "<b>slow</b>"}, {"text/rtf", "{\\rtf1 slow}"},
                      {"image/png", "p"}, {"image/jpeg", "j"}, {"image/tiff", "t"}, {"application/pdf", "d"},
                      {"application/x-color", "c"}},
                     ThreadOwner::Answers, 600ms);
    ASSERT_TRUE(waitForChange(before));

    bool ready = false;
    QElapsedTimer sinceStart, sinceTick;
    sinceStart.start();
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start(20);
    clipboard->prepareForReading([&] { ready = true; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return ready; }, 15s));
    const qint64 took = sinceStart.elapsed();
    ticker.stop();
    // The main thread went on all the while; the copy took one deadline, not eight answers.
    EXPECT_LT(longestGap, 400);
    EXPECT_LT(took, 3000 + 1500);

    // What came in before the deadline reads at once; the rest is not waited for again.
    QElapsedTimer reads;
    reads.start();
    EXPECT_EQ(clipboard->string(types::kString), QString("slow words"));
    EXPECT_EQ(clipboard->data(0, types::kHTML), QByteArray("<b>slow</b>"));
    EXPECT_FALSE(clipboard->data(0, QStringLiteral("com.adobe.pdf")));
    EXPECT_FALSE(clipboard->data(0, QStringLiteral("com.apple.cocoa.pasteboard.color")));
    EXPECT_LT(reads.elapsed(), 300);

    // Ready at once the second time for the same copy.
    bool again = false;
    clipboard->prepareForReading([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST_F(X11ClipboardTest, ASizeBoundHoldsForTheWholeCopyAndNothingIsReservedAhead) {
    X11Clipboard::Limits limits;
    limits.maxBytes = 150000;
    clipboard->setLimits(limits);
    const qint64 before = clipboard->changeCount();
    // Each target is under the bound, all of them together are not.
    ThreadOwner owner({{"UTF8_STRING", QByteArray(100000, 'a')}, {"text/html", QByteArray(100000, 'b')}});
    ASSERT_TRUE(waitForChange(before));
    EXPECT_TRUE(clipboard->data(0, types::kString));
    EXPECT_FALSE(clipboard->data(0, types::kHTML));
    EXPECT_FALSE(clipboard->lastError().isEmpty());
}
