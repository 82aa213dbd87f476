// Snapshots of the system clipboard with another program as its owner.
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/X11Clipboard.h"
#include "Platform/Pasteboard/tests/XclipOwner.h"
#include "Quillmar/Capture/PasteboardExtensions.h"
#include "Quillmar/Capture/UniversalPasteboard.h"
#include "testing/TestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(UniversalPasteboardX11, FilesCopiedElsewhereBecomeOneItemEach) {
    pasteboard::Pasteboard& general = pasteboard::Pasteboard::general();
    // Another program can own only the real clipboard, so the test stops here if the general
    // pasteboard is of another kind.
    ASSERT_NE(dynamic_cast<pasteboard::X11Clipboard*>(&general), nullptr);
    QByteArray list;
    QStringList uris;
    for (const char* name : {"one.png", "two.jpg", "three.txt"}) {
        const QString path = qmtest::writeTempFile(name, QByteArray(1000, 'x'));
        uris << QUrl::fromLocalFile(path).toString();
        // The text/uri-list format ends each line with CRLF.
        list += uris.last().toUtf8() + "\r\n";
    }
    // Read before the owner starts; taken later, the count could already include its copy, and the
    // wait would time out.
    const qint64 before = general.changeCount();
    // An X11 owner serves its data on request, so this object must live until the last read below.
    qmtest::XclipOwner owner("text/uri-list", list);
    ASSERT_TRUE(qmtest::waitUntil([&] { return general.changeCount() > before && general.itemCount() == 3; }, 15s));

    const UniversalPasteboard snap(general);
    ASSERT_EQ(snap.items().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(snap.items()[size_t(i)], (std::vector<PasteItemDataStruct>{{"public.file-url", uris[i].toUtf8()}}));
    // A snapshot's urls() come from public.url, not from file URLs, so all three slots are empty,
    // while readURLs finds all three files.
    EXPECT_EQ(snap.urls(), (std::vector<std::optional<QUrl>>(3)));
    EXPECT_EQ(PasteboardExtensions::totalDataSize(general), 2000); // the two pictures
    EXPECT_EQ(PasteboardExtensions::readURLs(general).size(), 3);
}

TEST(UniversalPasteboardX11, ConcealedCopyShowsTheMarker) {
    pasteboard::Pasteboard& general = pasteboard::Pasteboard::general();
    const qint64 before = general.changeCount();
    qmtest::XclipOwner owner("x-kde-passwordManagerHint", "secret");
    ASSERT_TRUE(qmtest::waitUntil([&] { return general.changeCount() > before && general.itemCount() == 1; }, 15s));
    // The password manager hint offered by the owner appears here as the concealed type.
    EXPECT_EQ(general.availableType({PasteboardExtensions::concealedType()}), PasteboardExtensions::concealedType());
}
