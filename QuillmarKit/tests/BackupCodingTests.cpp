/*
 * Checks the backup document by copying a store's records into value structs, writing them as
 * JSON, decoding that and filling a second store from it; exporting the second store must give the
 * same bytes. copyStore and rebuild are the two directions of that trip, and fillStore supplies
 * records picked for their edge cases. The tests after it work on the structs alone and pin the
 * exact text, the date and byte forms and the messages for broken input. The last group runs the
 * stream writer and reader over the same kind of document and compares them with encodeJSON and
 * the original values, so a change of format has to be made in both coders.
 */
#include "KitFixture.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/QuillmarStruct.h"

#include <QBuffer>
#include <QTimeZone>

using kitfixture::StoreTest;

namespace {

// The copies a backup holds, made the way the export makes them.
QuillmarStruct copyStore(store::Context& c) {
    // The result shares nothing with the context's objects that the tests rely on later: it is
    // compared and encoded as plain values.
    QuillmarStruct s;
    // This request leaves out the All list, so of the three lists fillStore makes, two are copied.
    for (PasteList* l : c.fetch<PasteList>(PasteList::listFetchRequestWithoutAll())) s.lists << l->createPasteListStruct();
    // Items, applications and rules may refuse to be copied by returning an empty optional. Such a
    // record is skipped and the export goes on: four items from fillStore give three copies, three
    // applications give two, and two rules give one.
    for (PasteItem* i : c.fetch<PasteItem>(PasteItem::fetchRequest()))
        if (auto copy = i->createPasteItemStruct()) s.items << *copy;
    for (Application* a : c.fetch<Application>(Application::fetchRequest()))
        if (auto copy = a->createApplicationStruct()) s.applications << *copy;
    for (ExcludeRule* r : c.fetch<ExcludeRule>(ExcludeRule::fetchRequest()))
        if (auto copy = r->createExcludeRuleStruct()) s.excludeRules << *copy;
    return s;
}

// Puts copies into an empty store: enough of an import to see that nothing is lost on the way.
void rebuild(const QuillmarStruct& s, store::Context& c) {
    // Applications have to go in first, and lists before items, because the rules and items below
    // find their partners by identifier or name in this same, still unsaved context. In another
    // order the lookups would return null and the joins would be lost.
    for (const ApplicationStruct& a : s.applications) {
        auto* app = c.insert<Application>();
        app->setBundleID(a.bundleID);
        app->setIcon(a.icon);
        app->setName(a.name);
        app->setPath(a.path);
    }
    for (const ExcludeRuleStruct& r : s.excludeRules) {
        auto* rule = c.insert<ExcludeRule>();
        rule->setEnabled(r.enabled);
        rule->setApp(Application::findApplication(r.bundleID, c));
    }
    for (const PasteListStruct& l : s.lists) {
        auto* list = c.insert<PasteList>();
        list->setListStyle(l.listStyle);
        list->setListType(l.listType);
        list->setName(l.name);
        list->setSortWeight(l.sortWeight);
        // A null QByteArray stands for an absent value here, as a null QString does for the items
        // below. A value that is present but empty passes through value_or unchanged, so the two
        // cases stay apart.
        list->setFilterRuleData(l.filterRuleData.value_or(QByteArray()));
    }
    for (const PasteItemStruct& i : s.items) {
        auto* item = c.insert<PasteItem>();
        Application* app = i.appBundleID ? Application::findApplication(*i.appBundleID, c) : nullptr;
        item->setApp(app);
        // The identifier is taken from the application that was found, not from the copy, so an
        // item whose application is not in the store ends up with neither.
        item->setAppBundleID(app ? app->bundleID() : QString());
        item->setBaseUniformType(i.baseUniformType);
        item->setChecksum(i.checksum);
        item->setColorHex(i.colorHex);
        item->setCopyCount(i.copyCount);
        item->setFileUrlData(i.fileUrlData.value_or(QByteArray()));
        item->setRtfData(i.rtfData.value_or(QByteArray()));
        item->setSecondaryUniformType(i.secondaryUniformType.value_or(QString()));
        item->setText(i.text.value_or(QString()));
        item->setThumbnailImage(i.thumbnailImage.value_or(QByteArray()));
        item->setTimestamp(i.timestamp);
        item->setTitle(i.title.value_or(QString()));
        item->setUrlData(i.urlData.value_or(QByteArray()));
        // The name is the whole join between item and list, so the list names in a document must
        // be distinct for items to return to the right one.
        if (i.listName) item->setList(PasteList::fetchList(*i.listName, c));
        // A data object is made even for an empty entry list. The minimal and empty items of
        // fillStore had none in the first store, yet both stores must export the same text.
        auto* data = c.insert<PasteItemData>();
        data->savePasteboardData(i.pasteItemData);
        item->setItemData(data);
    }
}

// The UTC zone keeps the instants independent of the zone of the machine that runs the tests.
QDateTime at(qint64 msSinceUnixEpoch) { return QDateTime::fromMSecsSinceEpoch(msSinceUnixEpoch, QTimeZone::utc()); }

// Inserts the records without saving; the caller does that. The round-trip test asserts how many
// of them can be copied, so a record added here changes the counts expected there.
void fillStore(store::Context& c) {
    PasteList::getOrCreateDefaultAllList(c);
    auto* work = c.insert<PasteList>();
    // The name needs escaping in JSON and holds a non-ASCII letter. Since items find their list by
    // name, any damage to it would also cost the full item its list.
    work->setName(QStringLiteral("Wörk \"quoted\""));
    work->setSortWeight(1);
    auto* smart = c.insert<PasteList>();
    smart->setName(QStringLiteral("Today"));
    smart->setListType(PasteList::smartListType);
    smart->setListStyle(2);
    smart->setSortWeight(2);
    smart->setFilterRuleData(QByteArray(R"({"ruleName":"Today","composeType":"all"})"));

    auto* editor = c.insert<Application>();
    editor->setBundleID(QStringLiteral("org.gnome.TextEditor.desktop"));
    editor->setName(QStringLiteral("Text Editor"));
    editor->setPath(QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop"));
    // The length is given because the bytes end in two zeros; without it the constructor would
    // stop at the first zero and keep 8 bytes instead of 10.
    editor->setIcon(QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    auto* bare = c.insert<Application>(); // no icon, name or path
    bare->setBundleID(QStringLiteral("bare.desktop"));
    c.insert<Application>(); // no bundle identifier: cannot be copied
    auto* rule = c.insert<ExcludeRule>();
    rule->setApp(editor);
    // A new rule starts enabled, so false is the value that shows whether the flag was really
    // carried over.
    rule->setEnabled(false);
    c.insert<ExcludeRule>(); // no application: cannot be copied

    auto* full = c.insert<PasteItem>();
    full->setApp(editor);
    full->setAppBundleID(editor->bundleID());
    full->setBaseUniformType(QStringLiteral("public.text"));
    full->setChecksum(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    full->setColorHex(0x12AB34);
    // This is the first positive integer a double cannot hold. A count that passed through a
    // double would come back as 9007199254740992.
    full->setCopyCount(Q_INT64_C(9007199254740993)); // 2^53 + 1
    full->setFileUrlData(QByteArray("file:///home/u/a.txt"));
    full->setRtfData(QByteArray("{\\rtf1 x}"));
    full->setSecondaryUniformType(QStringLiteral("com.apple.cocoa.pasteboard.color"));
    // One string covers the hard cases for escaping: a newline, a tab, a character outside the
    // 16-bit range, a backslash and a control character.
    full->setText(QString::fromUtf8("line 1\nline\t2 \xF0\x9F\x91\x8D \\ \x01 end"));
    // These bytes are not valid UTF-8, so they survive only if byte fields are never treated as
    // text.
    full->setThumbnailImage(QByteArray(300, '\xff'));
    // In the document this is 736437900.123 seconds after the start of 2001, a fraction with no
    // exact binary form that must still return to the same millisecond.
    full->setTimestamp(at(Q_INT64_C(1714745100123)));
    full->setTitle(QStringLiteral("Title"));
    full->setUrlData(QByteArray("https://example.com/?q=1"));
    full->setList(work);
    auto* data = c.insert<PasteItemData>();
    // The type that occurs twice shows that entries form an ordered list; keyed by type, one of
    // the two would vanish.
    data->savePasteboardData({{"public.utf8-plain-text", "line 1"}, {"public.rtf", "{\\rtf1 x}"}, {"public.utf8-plain-text", "dup"}});
    full->setItemData(data);

    auto* minimal = c.insert<PasteItem>(); // optionals absent, removed from All
    minimal->setBaseUniformType(QStringLiteral("public.png"));
    minimal->setChecksum(QStringLiteral("ffff"));
    // The subtraction gives -1.5 seconds in the document, so negative and fractional values are
    // both covered.
    minimal->setTimestamp(at(Q_INT64_C(978307200000) - 1500)); // before the reference date
    // rebuild does not set this flag, so the item returns with the default and is visible in All
    // again.
    minimal->setRemovedFromAll(true);

    auto* empty = c.insert<PasteItem>(); // empty (not absent) text and title
    empty->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
    empty->setChecksum(QStringLiteral("eeee"));
    // QStringLiteral("") is empty but not null, unlike the text of the minimal item, which was
    // never set.
    empty->setText(QStringLiteral(""));
    empty->setTitle(QStringLiteral(""));
    // Exactly the reference date, hence 0 in the document: a valid date that must not be taken for
    // a missing one.
    empty->setTimestamp(at(Q_INT64_C(978307200000)));

    c.insert<PasteItem>()->setText(QStringLiteral("no checksum")); // cannot be copied
}

} // namespace

TEST_F(StoreTest, WholeStoreRoundTripsThroughTheBackupDocument) {
    fillStore(view());
    save(view());
    const QuillmarStruct exported = copyStore(view());
    ASSERT_EQ(exported.lists.size(), 2);
    ASSERT_EQ(exported.applications.size(), 2);
    ASSERT_EQ(exported.items.size(), 3);
    ASSERT_EQ(exported.excludeRules.size(), 1);
    const QByteArray json = exported.encodeJSON();

    auto decoded = QuillmarStruct::decodeJSON(json);
    // The message after << is evaluated only when the assertion fails. That matters because
    // std::get would throw if the variant held a document instead of an error.
    ASSERT_TRUE(std::holds_alternative<QuillmarStruct>(decoded)) << std::get<QuillmarStruct::DecodeError>(decoded).message.toStdString();
    EXPECT_TRUE(std::get<QuillmarStruct>(decoded) == exported);

    PersistenceController second(kitfixture::freshStorePath());
    ASSERT_FALSE(kitfixture::load(second).has_value());
    rebuild(std::get<QuillmarStruct>(decoded), *second.viewContext());
    ASSERT_FALSE(second.viewContext()->save().has_value());
    // Comparing bytes also checks the order of records, which must come out of the second store as
    // it did from the first.
    const QByteArray again = copyStore(*second.viewContext()).encodeJSON();
    EXPECT_EQ(again, json);
    if (again != json) ADD_FAILURE() << json.toStdString() << "\n---\n" << again.toStdString();

    // The list join survived, the hidden item is back in the file.
    PasteItem* full = PasteItem::fetchPasteItem(QStringLiteral("0123456789abcdef0123456789abcdef01234567"), *second.viewContext());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->listName(), QStringLiteral("Wörk \"quoted\""));
    // rebuild never sets a length; it has to follow from setText.
    EXPECT_EQ(full->textLength(), PasteItem::graphemeCount(full->text()));
}

TEST(BackupCodingTest, MembersComeInDeclarationOrderWithOurDateAndByteForms) {
    QuillmarStruct s;
    // The numbers differ from one another so that two swapped members would show in the text.
    s.lists << PasteListStruct{2, 1, QStringLiteral("L"), 4, QByteArray("r")};
    s.applications << ApplicationStruct{QStringLiteral("b"), QByteArray("\x01\x02"), QStringLiteral("n"), QStringLiteral("/p")};
    PasteItemStruct item;
    item.baseUniformType = QStringLiteral("public.text");
    item.checksum = QStringLiteral("c");
    // A quarter of a second is exact in binary, so the expected text needs no allowance for
    // rounding.
    item.timestamp = QuillmarStruct::dateFromReferenceSeconds(731234567.25);
    item.text = QStringLiteral("a\"b");
    item.pasteItemData.push_back(PasteItemDataStruct{QStringLiteral("public.utf8-plain-text"), QByteArray("hi")});
    s.items << item;
    s.excludeRules << ExcludeRuleStruct{QStringLiteral("b"), false};

    // Written by hand, so that a renamed, moved or differently spaced member is noticed. Absent
    // optionals such as title are left out rather than written as null, while colorHex and
    // copyCount appear with their defaults 0 and 1. Bytes are Base64: the single byte "r" becomes
    // "cg==".
    const QByteArray expected = R"({
  "lists" : [
    {
      "listStyle" : 2,
      "listType" : 1,
      "name" : "L",
      "sortWeight" : 4,
      "filterRuleData" : "cg=="
    }
  ],
  "applications" : [
    {
      "bundleID" : "b",
      "icon" : "AQI=",
      "name" : "n",
      "path" : "/p"
    }
  ],
  "items" : [
    {
      "baseUniformType" : "public.text",
      "checksum" : "c",
      "colorHex" : 0,
      "copyCount" : 1,
      "text" : "a\"b",
      "timestamp" : 731234567.25,
      "pasteItemData" : [
        {
          "type" : "public.utf8-plain-text",
          "data" : "aGk="
        }
      ]
    }
  ],
  "excludeRules" : [
    {
      "bundleID" : "b",
      "enabled" : false
    }
  ]
}
)";
    EXPECT_EQ(s.encodeJSON().toStdString(), expected.toStdString());
    // The four arrays are written even when empty, since the decoder reports an absent one as an
    // error.
    EXPECT_EQ(QuillmarStruct().encodeJSON(),
              QByteArray("{\n  \"lists\" : [],\n  \"applications\" : [],\n  \"items\" : [],\n  \"excludeRules\" : []\n}\n"));
}

TEST(BackupCodingTest, DatesCountFromTheReferenceDate) {
    EXPECT_EQ(QuillmarStruct::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())), 0.0);
    EXPECT_EQ(QuillmarStruct::referenceSeconds(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc())), -0.5);
    // One day and one millisecond. The conversion must round to the millisecond, because 86400.001
    // has no exact binary form and cutting it off could lose the last one.
    EXPECT_EQ(QuillmarStruct::dateFromReferenceSeconds(86400.001),
              QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 1), QTimeZone::utc()));
    // The comparison is exact on purpose: a value with whole milliseconds must return as the very
    // same double, or a second export would differ from the first.
    for (double v : {0.0, 0.001, -1.5, 731234567.25, 731234567.123, 1e9 + 0.999})
        EXPECT_EQ(QuillmarStruct::referenceSeconds(QuillmarStruct::dateFromReferenceSeconds(v)), v) << v;
}

TEST(BackupCodingTest, OptionalsMayBeNullAndUnknownMembersAreIgnored) {
    const QByteArray json = R"({"extra": 1, "lists": [], "applications": [], "excludeRules": [],
        "items": [{"baseUniformType": "t", "checksum": "c", "colorHex": 0, "copyCount": 9007199254740993,
                   "timestamp": 0, "text": null, "title": "x", "future": [1, 2], "pasteItemData": []}]})";
    // A null text and a listName that is not there at all both read as an empty optional, and the
    // members "extra" and "future" do not disturb the rest.
    auto decoded = QuillmarStruct::decodeJSON(json);
    ASSERT_TRUE(std::holds_alternative<QuillmarStruct>(decoded)) << std::get<QuillmarStruct::DecodeError>(decoded).message.toStdString();
    const PasteItemStruct& item = std::get<QuillmarStruct>(decoded).items.at(0);
    EXPECT_FALSE(item.text.has_value());
    EXPECT_EQ(item.title, QStringLiteral("x"));
    EXPECT_EQ(item.copyCount, Q_INT64_C(9007199254740993));
    EXPECT_FALSE(item.listName.has_value());
}

TEST(BackupCodingTest, BrokenDocumentsFailWithTheirPlace) {
    // Made by the encoder, with one list and one item holding one entry, so the patterns replaced
    // below occur in it.
    const QByteArray good = [] {
        QuillmarStruct s;
        s.lists << PasteListStruct{};
        PasteItemStruct i;
        i.baseUniformType = QStringLiteral("t");
        i.checksum = QStringLiteral("c");
        i.timestamp = QuillmarStruct::dateFromReferenceSeconds(1);
        i.pasteItemData.push_back(PasteItemDataStruct{QStringLiteral("t"), QByteArray("d")});
        s.items << i;
        return s.encodeJSON();
    }();
    // The untouched document must decode; otherwise a case below might fail for a reason other
    // than its own change.
    ASSERT_TRUE(std::holds_alternative<QuillmarStruct>(QuillmarStruct::decodeJSON(good)));

    auto replaced = [&](const char* from, const char* to) {
        QByteArray b = good;
        // Without this check a change in the encoder's spacing would turn the replacement into a
        // no-op, and the case would test the intact document.
        EXPECT_TRUE(b.contains(from)) << from;
        return b.replace(from, to);
    };
    // Only a part of each message is compared, chiefly the path to the faulty value. The number
    // 40000 fails because a signed 16-bit field ends at 32767. Turning the lists array into an
    // object leaves the brackets unbalanced, so this decoder rejects the text as JSON before it
    // looks at any member.
    struct Case {
        const char* what;
        QByteArray json;
        const char* messagePart;
    } cases[] = {
        {"empty file", QByteArray(), "not valid JSON"},
        {"truncated", good.left(good.size() / 2), "not valid JSON"},
        {"bare array of items", "[{\"checksum\":\"c\"}]", "top level"},
        {"plain text", "hello", "not valid JSON"},
        {"no items member", replaced("\"items\"", "\"things\""), "items: missing"},
        {"missing checksum", replaced("\"checksum\"", "\"checksumm\""), "items[0].checksum: missing"},
        {"null required", replaced("\"checksum\" : \"c\"", "\"checksum\" : null"), "items[0].checksum: missing"},
        {"wrong-typed colour", replaced("\"colorHex\" : 0", "\"colorHex\" : \"0\""), "items[0].colorHex: wrong type"},
        {"fractional count", replaced("\"copyCount\" : 1", "\"copyCount\" : 1.5"), "items[0].copyCount: wrong type"},
        {"16-bit overflow", replaced("\"listType\" : 0", "\"listType\" : 40000"), "lists[0].listType: 40000 is out of range"},
        {"date as text", replaced("\"timestamp\" : 1", "\"timestamp\" : \"1\""), "items[0].timestamp: wrong type"},
        {"bad Base64", replaced("\"data\" : \"ZA==\"", "\"data\" : \"Z*==\""), "items[0].pasteItemData[0].data: not valid Base64"},
        {"element not an object", replaced("\"lists\" : [", "\"lists\" : [ 1,"), "lists[0]: wrong type"},
        {"lists not an array", replaced("\"lists\" : [", "\"lists\" : { \"a\" : ["), "not valid JSON"},
        {"Boolean as number", "{\"lists\":[],\"applications\":[],\"items\":[],\"excludeRules\":[{\"bundleID\":\"b\",\"enabled\":1}]}",
         "excludeRules[0].enabled: wrong type"},
    };
    for (const Case& c : cases) {
        auto result = QuillmarStruct::decodeJSON(c.json);
        ASSERT_TRUE(std::holds_alternative<QuillmarStruct::DecodeError>(result)) << c.what;
        const QString message = std::get<QuillmarStruct::DecodeError>(result).message;
        EXPECT_TRUE(message.contains(QLatin1String(c.messagePart))) << c.what << ": " << message.toStdString();
    }
}

namespace {

// The stream tests rely on these details: checksums c0 to c2 let a case break one chosen item, and
// the first list keeps its defaults.
QuillmarStruct sampleDocument() {
    QuillmarStruct s;
    PasteListStruct smart;
    smart.name = QStringLiteral("Links");
    smart.listType = PasteList::smartListType;
    smart.filterRuleData = QByteArray(R"({"ruleName":"Links"})");
    s.lists << PasteListStruct{} << smart;
    s.applications << ApplicationStruct{QStringLiteral("org.example.Editor"), QByteArray("icon"), QStringLiteral("Editor"),
                                        QStringLiteral("/usr/share/applications/org.example.Editor.desktop")};
    for (int n = 0; n < 3; ++n) {
        PasteItemStruct i;
        i.baseUniformType = QStringLiteral("public.utf8-plain-text");
        i.checksum = QStringLiteral("c%1").arg(n);
        // Quotes, a newline and multi-byte characters make the stream reader find the end of a
        // string properly instead of stopping at the first quote.
        i.text = QStringLiteral("text \"%1\" ü 😀\n").arg(n);
        i.timestamp = QuillmarStruct::dateFromReferenceSeconds(1000.5 + n);
        // Only the middle item names a list, so the member is both present and absent within one
        // document.
        i.listName = n == 1 ? std::optional<QString>(QStringLiteral("Links")) : std::nullopt;
        i.pasteItemData.push_back(PasteItemDataStruct{i.baseUniformType, i.text->toUtf8()});
        s.items << i;
    }
    s.excludeRules << ExcludeRuleStruct{QStringLiteral("org.example.Editor"), true};
    return s;
}

// The calls must follow the document's member order, with the items written one at a time between
// beginItems and endItems, to match encodeJSON.
QByteArray streamed(const QuillmarStruct& s) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuillmarStructStreamWriter w(buffer);
    w.writeLists(s.lists);
    w.writeApplications(s.applications);
    w.beginItems();
    for (const PasteItemStruct& i : s.items) w.writeItem(i);
    w.endItems();
    w.writeExcludeRules(s.excludeRules);
    EXPECT_TRUE(w.finish());
    return buffer.data();
}

// Collects the records into a struct and returns the same variant as decodeJSON. On an error the
// records read so far are dropped. A smaller maxRecord lets a test reach the size limit with
// little data.
std::variant<QuillmarStruct, QuillmarStruct::DecodeError> readStreamed(const QByteArray& json, qint64 maxRecord = QuillmarStructStreamReader::kDefaultMaxRecordBytes) {
    QBuffer buffer;
    buffer.setData(json);
    buffer.open(QIODevice::ReadOnly);
    QuillmarStruct s;
    QuillmarStructStreamReader reader(buffer, maxRecord);
    const auto error = reader.read({[&](const PasteListStruct& v) { s.lists << v; return true; },
                                    [&](const ApplicationStruct& v) { s.applications << v; return true; },
                                    [&](const PasteItemStruct& v) { s.items << v; return true; },
                                    [&](const ExcludeRuleStruct& v) { s.excludeRules << v; return true; }});
    if (error) return *error;
    return s;
}

} // namespace

TEST(BackupStreamTest, WrittenPieceByPieceTheDocumentIsTheSameBytes) {
    const QuillmarStruct s = sampleDocument();
    EXPECT_EQ(streamed(s), s.encodeJSON());
    // With no item between beginItems and endItems the array must still come out in the short form
    // "[]".
    EXPECT_EQ(streamed(QuillmarStruct{}), QuillmarStruct{}.encodeJSON());
}

TEST(BackupStreamTest, ReadRecordByRecordTheDocumentIsTheSameValues) {
    const QuillmarStruct s = sampleDocument();
    auto read = readStreamed(s.encodeJSON());
    ASSERT_TRUE(std::holds_alternative<QuillmarStruct>(read)) << std::get<QuillmarStruct::DecodeError>(read).message.toStdString();
    EXPECT_EQ(std::get<QuillmarStruct>(read), s);
    // Compact JSON, members in another order and unknown members read the same.
    const QByteArray other = R"({"future":{"a":[1,"]"]},"excludeRules":[],"items":[],"applications":[],"lists":[{"listStyle":1,"listType":0,"name":"a","sortWeight":0}]})";
    // The unknown member holds a "]" inside a string, so skipping it by counting brackets alone
    // would end too early.
    auto compact = readStreamed(other);
    ASSERT_TRUE(std::holds_alternative<QuillmarStruct>(compact)) << std::get<QuillmarStruct::DecodeError>(compact).message.toStdString();
    EXPECT_EQ(std::get<QuillmarStruct>(compact).lists.size(), 1);
}

TEST(BackupStreamTest, BrokenDocumentsFailWithTheirPlace) {
    const QByteArray good = sampleDocument().encodeJSON();
    auto replaced = [&](const char* from, const char* to) {
        QByteArray b = good;
        EXPECT_TRUE(b.contains(from)) << from;
        return b.replace(from, to);
    };
    // The string is never closed and is three times the limit used below, so the reader has to
    // give up at the limit instead of gathering text until the input ends.
    const QByteArray endless = "{\"lists\":[{\"name\":\"" + QByteArray(3 * 1024 * 1024, 'x');
    // Some messages differ from those of the whole-document decoder. The object in place of the
    // lists array is reported at "lists", since the reader meets it before the unbalanced end.
    // Renaming "excludeRules" to "items" yields a second items member, and that is reported rather
    // than the absent rules.
    struct Case {
        const char* what;
        QByteArray json;
        const char* messagePart;
    } cases[] = {
        {"empty file", QByteArray(), "top level"},
        {"truncated in an item", good.left(good.indexOf("\"c1\"")), "ends early"},
        {"truncated between records", good.left(good.indexOf("\"excludeRules\"")), "ends early"},
        {"bare array of items", "[{\"checksum\":\"c\"}]", "top level"},
        {"no items member", replaced("\"items\"", "\"things\""), "items: missing"},
        {"missing checksum", replaced("\"checksum\" : \"c1\"", "\"checksumm\" : \"c1\""), "items[1].checksum: missing"},
        {"wrong-typed colour", replaced("\"colorHex\" : 0", "\"colorHex\" : \"0\""), "items[0].colorHex: wrong type"},
        {"element not an object", replaced("\"lists\" : [", "\"lists\" : [ 1,"), "lists[0]: wrong type"},
        {"lists not an array", replaced("\"lists\" : [", "\"lists\" : { \"a\" : ["), "lists: wrong type"},
        {"a string longer than any record may be", endless, "larger than 1 MB"},
        {"twice the items", replaced("\"excludeRules\"", "\"items\""), "items: appears twice"},
        {"garbage after the document", good + "{}", "more follows"},
    };
    for (const Case& c : cases) {
        auto result = readStreamed(c.json, 1024 * 1024);
        ASSERT_TRUE(std::holds_alternative<QuillmarStruct::DecodeError>(result)) << c.what;
        const QString message = std::get<QuillmarStruct::DecodeError>(result).message;
        EXPECT_TRUE(message.contains(QLatin1String(c.messagePart))) << c.what << ": " << message.toStdString();
    }
}
