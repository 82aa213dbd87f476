// Requests written to a pasteboard: the plain-text decision, the text forms per item and the
// receivers with rules of their own.
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/PasteboardWriter.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/tests/KitFixture.h"

using namespace pastewriter;
using T = CopyPasteAction::PreferTextType;
namespace flags = input::flags;

namespace {

// Checks how a paste request becomes pasteboard items. The plain-text decision is tested by itself
// from a table of held keys, mask and option. The remaining tests build items in a fixture store,
// and those that write pass them to write() with an in-memory pasteboard and an optional receiving
// application, then look at the types and their order. WriterTest pins the settings that writing
// depends on, so a test changes just the one it is about.
struct DecisionCase {
    input::ModifierFlags held;
    qint64 mode;
    qint64 option;
    bool plain;
};

// Plain text results when exactly one of two things is true: all bits of the mask are held, or the
// option is 1. With Option held and option 1 both are true, so the item goes as copied.
TEST(PlainTextDecision, ModifierHeldExclusiveOrPlainTextDefault) {
    const DecisionCase cases[] = {
        {0, flags::Option, 0, false},                              // as copied by default
        {flags::Option, flags::Option, 0, true},                   // Option held: plain text
        {0, flags::Option, 1, true},                               // plain text by default
        {flags::Option, flags::Option, 1, false},                  // Option held: as copied
        {flags::Option | flags::Command, flags::Option, 0, true},  // other keys do not matter
        {flags::Option, flags::Option | flags::Shift, 0, false},   // every bit of the mask
        {flags::Option | flags::Shift, flags::Option | flags::Shift, 0, true},
        {flags::Option, flags::Option, 2, true},                   // only 1 makes plain the default
        {flags::Option, -1, 0, false},                             // a broken mask is never held
    };
    for (const auto& c : cases) {
#ifdef NDEBUG
        EXPECT_EQ(shouldPastePlainText(c.held, c.mode, c.option), c.plain)
            << std::hex << c.held << " mask " << c.mode << " option " << c.option;
#else
        // The negative mask is skipped in builds without NDEBUG; the branch above covers it in the
        // others.
        if (c.mode >= 0) EXPECT_EQ(shouldPastePlainText(c.held, c.mode, c.option), c.plain);
#endif
    }
}

class WriterTest : public kitfixture::StoreTest {
protected:
    // The base class comes first, as it sets up the store. The two settings get fixed values so
    // that the tests start from "as copied" with dynamic text off.
    void SetUp() override {
        StoreTest::SetUp();
        registerAppDefaults();
        sharedDefaults().set(SettingsKey::pasteTextOption, 0);
        sharedDefaults().set(SettingsKey::enableDynamicText, false);
    }
    // The defaults are shared by the whole process, so the values are removed again for the tests
    // that follow.
    void TearDown() override {
        sharedDefaults().remove(SettingsKey::pasteTextOption);
        sharedDefaults().remove(SettingsKey::enableDynamicText);
        StoreTest::TearDown();
    }

    // The base type is a parameter of its own because the writer treats file items differently,
    // even when a text form is asked for. The item stays in the view context without a save.
    PasteItem* item(const QString& text, std::vector<PasteItemDataStruct> data,
                    const QString& base = QString(pasteboard::types::kString)) {
        auto* i = view().insert<PasteItem>();
        i->setText(text);
        i->setBaseUniformType(base);
        i->setTimestamp(QDateTime::currentDateTimeUtc());
        auto* stored = view().insert<PasteItemData>();
        stored->savePasteboardData(data);
        i->setItemData(stored);
        return i;
    }
    PasteItem* richItem(const QString& text) {
        // The plain form is stored first and the HTML second, so a test can tell from the HTML
        // type whether the item went as copied.
        return item(text, {{pasteboard::types::kString, text.toUtf8()}, {pasteboard::types::kHTML, "<b>" + text.toUtf8() + "</b>"}});
    }
    // The bundle identifier is enough here, since the receiver rules tested below are chosen by
    // it.
    static desktop::RunningApplication app(const QString& bundleID) {
        desktop::RunningApplication a;
        a.bundleIdentifier = bundleID;
        return a;
    }
    static CopyPasteAction request(T form, QList<PasteItem*> items) {
        return CopyPasteAction{CopyPasteAction::Action::paste, form, std::move(items)};
    }

    pasteboard::MemoryPasteboard pb;
};

TEST_F(WriterTest, ThreeItemsBecomeThreePasteboardItemsInOrder) {
    auto action = request(T::originText, {richItem("a"), richItem("b"), richItem("c")});
    const qint64 count = write(action, pb, app("org.gnome.TextEditor"));
    // Has to stop the test on failure, because the loop indexes three items.
    ASSERT_EQ(pb.itemCount(), 3);
    // write returns the change count as it stands after the write.
    EXPECT_EQ(count, pb.changeCount());
    for (int i = 0; i < 3; ++i) {
        // The letters follow the index: item 0 is "a", item 1 is "b" and item 2 is "c", so a
        // changed order would show.
        EXPECT_EQ(pb.items()[i].string(pasteboard::types::kString), QString(QChar('a' + i)));
        EXPECT_TRUE(pb.items()[i].hasType(pasteboard::types::kHTML));
    }
}

TEST_F(WriterTest, TextFormsWriteOnePlainTextItem) {
    // No receiver is given, so no application rule applies. The dash goes before both lines of the
    // text, and the result ends with a line break.
    write(request(T::plainTextWithDashBullet, {richItem("one\ntwo")}), pb, std::nullopt);
    ASSERT_EQ(pb.itemCount(), 1);
    EXPECT_EQ(pb.items()[0].types(), QStringList{pasteboard::types::kString});
    EXPECT_EQ(pb.items()[0].string(pasteboard::types::kString), "- one\n- two\n");
}

TEST_F(WriterTest, UserDefaultsFollowsPasteTextOption) {
    auto* rich = richItem("x");
    write(request(T::userDefaults, {rich}), pb, std::nullopt);
    EXPECT_TRUE(pb.items()[0].hasType(pasteboard::types::kHTML)); // no modifier held, as copied

    sharedDefaults().set(SettingsKey::pasteTextOption, 1);
    // Writes to the same pasteboard again. The first item is now the new one, so write replaces
    // the contents and does not add to them.
    write(request(T::userDefaults, {rich}), pb, std::nullopt);
    EXPECT_EQ(pb.items()[0].types(), QStringList{pasteboard::types::kString});
}

TEST_F(WriterTest, FileManagerGetsItemsAsCopiedWhateverTheForm) {
    // Without a receiver this form gives a single text item. The file manager gets both items with
    // their HTML instead, and no dashes.
    write(request(T::plainTextWithDashBullet, {richItem("a"), richItem("b")}), pb, app(kFinderBundleIdentifier));
    ASSERT_EQ(pb.itemCount(), 2);
    EXPECT_EQ(pb.items()[0].string(pasteboard::types::kString), "a");
    EXPECT_TRUE(pb.items()[1].hasType(pasteboard::types::kHTML));
}

TEST_F(WriterTest, WordProcessorGetsNoEmbeddedObjectData) {
    // Holds no plain-text type, so a plain form found later must have been added by the writer.
    auto* fromWord = item("w", {{"com.microsoft.ole.source", "ole"},
                                {pasteboard::types::kRTF, "{\\rtf1 w}"},
                                {"com.microsoft.Link-Source", "link"},
                                {"com.microsoft.ole.link", "ole2"}});
    write(request(T::originText, {fromWord}), pb, app(kWordBundleIdentifier));
    ASSERT_EQ(pb.itemCount(), 1);
    // The two types starting with "com.microsoft.ole." are gone, while the link source stays
    // although it has the same vendor prefix. No plain form is added for this receiver.
    EXPECT_EQ(pb.items()[0].types(), (QStringList{pasteboard::types::kRTF, "com.microsoft.Link-Source"}));

    // Elsewhere everything goes, with a plain form behind the rest for plain fields.
    write(request(T::originText, {fromWord}), pb, app("org.gnome.TextEditor"));
    // The four stored types plus the added plain form make five.
    EXPECT_EQ(pb.items()[0].types().size(), 5);
    EXPECT_EQ(pb.items()[0].types().last(), pasteboard::types::kString);
}

TEST_F(WriterTest, FileItemsAndItemsWithoutTextAreWrittenAsCopied) {
    // The base type marks this as a file. Its text is a path, which the dash form would otherwise
    // have something to work on.
    auto* file = item("/home/u/a.txt", {{pasteboard::types::kFileURL, "file:///home/u/a.txt"}},
                      pasteboard::types::kFileURL);
    write(request(T::plainTextWithDashBullet, {file}), pb, std::nullopt);
    EXPECT_EQ(pb.items()[0].types(), QStringList{pasteboard::types::kFileURL});
}

TEST_F(WriterTest, EmptyRequestClearsAndReturnsTheCountAfterClearing) {
    // Puts something on the pasteboard first, so that the count of 0 below shows a real clearing.
    write(request(T::originText, {richItem("a")}), pb, std::nullopt);
    const qint64 count = write(request(T::originText, {}), pb, std::nullopt);
    EXPECT_EQ(pb.itemCount(), 0);
    EXPECT_EQ(count, pb.changeCount());
}

TEST_F(WriterTest, SplitByItemKeepsActionAndForm) {
    auto* a = richItem("a");
    auto* b = richItem("b");
    // Uses a form other than the default, so a part that lost its form would not compare equal.
    const auto parts = splitByItem(request(T::markdownForURL, {a, b}));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], request(T::markdownForURL, {a}));
    EXPECT_EQ(parts[1], request(T::markdownForURL, {b}));
    // An empty request splits into no parts, not into one part without items.
    EXPECT_TRUE(splitByItem(request(T::plainText, {})).isEmpty());
}

} // namespace
