// Values, records, errors and the wire forms.
#include "Platform/Cloud/Error.h"
#include "Platform/Cloud/Values.h"
#include "Platform/Cloud/Wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace ck;

// Each sample is turned to JSON and back, then compared with the original by Value's own equality.
// The NaN sample passes only if that equality treats NaN as equal to itself, which plain double
// comparison does not.
TEST(CloudValues, EveryKindSurvivesItsJsonForm) {
    Asset asset;
    asset.sha256 = QString(64, 'a');
    asset.size = 12;
    // Samples sit on the edges of their kinds. A double would round 9007199254740993 to
    // 9007199254740992, so the integer must not travel as a plain JSON double. The date has 123
    // odd milliseconds, which a form in whole seconds would drop. The byte array is given its
    // length because its first byte is zero and would otherwise end the literal at once.
    const Value values[] = {
        Value("text"),
        Value(qint64(9007199254740993LL)), // beyond a double's integers
        Value(-0.25),
        Value(std::nan("")),
        Value(dateFromMs(1767225600123)),
        Value(QByteArray("\x00\x01\xff", 3)),
        Value(asset),
        Value(Reference(RecordID("app", ZoneID("Quillmar")), ReferenceAction::DeleteSelf)),
        Value(std::vector<Value>{Value("a"), Value(qint64(2))}),
    };
    for (const auto& v : values) {
        SCOPED_TRACE(QJsonDocument(v.toJson()).toJson(QJsonDocument::Compact).toStdString());
        auto back = Value::fromJson(v.toJson());
        // Stops the test before an empty result is dereferenced; the trace above tells which
        // sample it was.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v);
    }
}

// A refusal has two parts: no value comes back, and the reason is filled in for the caller to
// report.
TEST(CloudValues, MalformedValuesAreRefused) {
    // Rows break one rule apiece: a JSON number where text is due, trailing characters after
    // digits, a path in place of a hash, an empty record name, an unknown action, a list inside a
    // list, an unknown type, and a top level that is no object.
    const char* cases[] = {
        R"({"type":"STRING","value":3})",
        R"({"type":"INT64","value":"12x"})",
        R"({"type":"BYTES","value":"***"})",
        R"({"type":"ASSET","value":{"sha256":"../../etc/passwd","size":1}})",
        R"({"type":"REFERENCE","value":{"recordName":"","action":"NONE"}})",
        R"({"type":"REFERENCE","value":{"recordName":"a","action":"EXPLODE"}})",
        R"({"type":"LIST","value":[{"type":"LIST","value":[]}]})",
        R"({"type":"WHAT"})",
        R"([1,2])",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const auto doc = QJsonDocument::fromJson(c);
        QString why;
        // The array row has to be passed on as an array. Taking object() from it would give an
        // empty object, and the test would then check a missing type instead.
        EXPECT_FALSE(Value::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

// The title is set only to prove that user fields stay out of the encoded bytes and out of the
// restored record.
TEST(CloudValues, SystemFieldsAloneRoundTripIntoAnEmptyRecord) {
    Record r("PasteItem", RecordID("item-1", ZoneID("Quillmar")));
    r.set("title", "secret text");
    // The two dates and the two user names differ, so a mix-up of creation and modification data
    // shows: 2000 and "_u2" must come back as the modification side.
    r.setSystemFields("tag7", dateFromMs(1000), dateFromMs(2000), "_u1", "_u2");
    const QByteArray data = r.encodeSystemFields();
    EXPECT_FALSE(data.contains("secret text"));
    auto back = Record::fromSystemFields(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recordType(), "PasteItem");
    EXPECT_EQ(back->recordID(), r.recordID());
    EXPECT_EQ(back->recordChangeTag(), "tag7");
    EXPECT_EQ(back->modificationDate(), dateFromMs(2000));
    EXPECT_EQ(back->lastModifiedUserRecordName(), "_u2");
    EXPECT_TRUE(back->allKeys().isEmpty());
    // A restored record must not look edited, or its fields would count as changes to send.
    EXPECT_TRUE(back->changedKeys().isEmpty());
    // From nothing at all to nearly right: empty, no prefix, a prefix with cut-off JSON, and whole
    // JSON that holds only a record name.
    for (const QByteArray& bad : {QByteArray(), QByteArray("junk"), QByteArray("CKSF1:{"), QByteArray("CKSF1:{\"recordName\":\"x\"}")})
        EXPECT_FALSE(Record::fromSystemFields(bad)) << bad.constData();
}

TEST(CloudValues, ChangedKeysTravelWithRemovals) {
    Record r("T", RecordID("a"));
    r.set("x", "1");
    r.set("y", "2");
    // Both set() calls above mark their keys as changed. Clearing gives a clean baseline, so the
    // marks checked below can come only from the later edit and the removal.
    r.clearChangedKeys();
    r.set("x", "changed");
    r.remove("y");
    const QJsonObject sent = r.toJson(true);
    auto back = Record::fromJson(sent);
    ASSERT_TRUE(back);
    // A removed key has no value to carry, yet it must still be listed as changed; otherwise the
    // receiver could not tell a removal from an untouched field.
    EXPECT_EQ(back->changedKeys(), (QStringList{"x", "y"}));
    EXPECT_EQ(back->object("x"), Value("changed"));
    EXPECT_FALSE(back->contains("y"));
    EXPECT_EQ(r.toJson(false).value("fields").toObject().keys(), QStringList{"x"});
}

TEST(CloudErrors, PartialErrorsAndConflictRecordsSurviveJson) {
    Error e(ErrorCode::PartialFailure, "some failed");
    Error conflict(ErrorCode::ServerRecordChanged);
    // Three different record names show which argument lands where: the second is read back as the
    // server record, the third as the ancestor.
    conflict.setConflictRecords(Record("T", RecordID("c")), Record("T", RecordID("s")), Record("T", RecordID("a")));
    e.setPartialError(ItemID(RecordID("r1", ZoneID("Z"))), conflict);
    e.setPartialError(ItemID(ZoneID("Z")), Error(ErrorCode::ZoneNotFound));
    e.setPartialError(ItemID::subscription("sub"), Error(ErrorCode::ServiceUnavailable).setRetryAfterSeconds(0.0));
    Error copy = e; // copies share their partial errors until one changes
    copy.setPartialError(ItemID(RecordID("extra")), Error(ErrorCode::BatchRequestFailed));
    // Had the copy written into the shared errors, the original would count four here.
    EXPECT_EQ(e.partialErrorsByItemID().size(), 3u);
    auto back = Error::fromJson(e.toJson());
    ASSERT_TRUE(back);
    // Compared with the bare number, so renumbering the enum fails here even if both directions of
    // the JSON form still agree.
    EXPECT_EQ(back->code(), 2);
    ASSERT_EQ(back->partialErrorsByItemID().size(), 3u);
    const Error& c = back->partialErrorsByItemID().at(ItemID(RecordID("r1", ZoneID("Z"))));
    ASSERT_TRUE(c.serverRecord());
    EXPECT_EQ(c.serverRecord()->recordID().recordName, "s");
    EXPECT_EQ(c.ancestorRecord()->recordID().recordName, "a");
    EXPECT_EQ(back->partialErrorsByItemID().at(ItemID::subscription("sub")).retryAfterSeconds(), 0.0);
    // Errors of another domain carry their own numbering, so neither check may take them for a
    // cloud error.
    EXPECT_FALSE(Error::foreign("NSURLErrorDomain", -1004, "refused").isCloudError());
    EXPECT_FALSE(Error::foreign("NSURLErrorDomain", 9, "").is(ErrorCode::NotAuthenticated));
}

// Requests are decoded into fresh objects, so what is checked there was read from the JSON or is
// that type's default.
TEST(CloudWire, RequestsSurviveTheirJsonForm) {
    ModifyRecordsRequest m;
    Record r("PasteItem", RecordID("n", ZoneID("Quillmar")));
    r.set("title", "x");
    m.save = {r};
    m.remove = {RecordID("gone", ZoneID("Quillmar"))};
    m.policy = SavePolicy::ChangedKeys;
    m.atomic = false;
    ModifyRecordsRequest m2;
    QString why;
    ASSERT_TRUE(wire::decode(wire::encode(m), &m2, &why)) << why.toStdString();
    EXPECT_EQ(m2.save.at(0).object("title"), Value("x"));
    EXPECT_EQ(m2.remove.at(0), m.remove[0]);
    EXPECT_EQ(m2.policy, SavePolicy::ChangedKeys);
    EXPECT_FALSE(m2.atomic);

    ZoneChangesRequest z{ZoneID("Quillmar"), ServerChangeToken::fromData("abc.def"), 50, QStringList{"title"}};
    ZoneChangesRequest z2;
    ASSERT_TRUE(wire::decode(wire::encode(z), &z2, &why));
    EXPECT_EQ(z2.token, z.token);
    EXPECT_EQ(z2.limit, 50);
    EXPECT_EQ(z2.desiredKeys, z.desiredKeys);

    // Faults at growing depth: an unknown policy, an object where a list is due, a record and an
    // ID without a name, and a bad value inside a record's fields. The last must fail the whole
    // request, not just drop the field.
    const char* bad[] = {
        R"({"policy":7})",
        R"({"policy":0,"save":{}})",
        R"({"policy":0,"save":[{"recordType":"T"}]})",
        R"({"policy":0,"delete":[{"zoneName":"Z"}]})",
        R"({"policy":0,"save":[{"recordType":"T","recordName":"a","fields":{"f":{"type":"NOPE"}}}]})",
    };
    for (const char* c : bad) {
        ModifyRecordsRequest x;
        EXPECT_FALSE(wire::decode(QJsonDocument::fromJson(c).object(), &x, &why)) << c;
    }
}

TEST(CloudPredicates, ComparisonsTable) {
    Record r("T", RecordID("a"));
    r.set("n", qint64(5));
    r.set("s", "hello world");
    r.set("l", Value::stringList({"2.0", "2.1"}));
    struct Case {
        const char* name;
        Comparison c;
        bool expected;
    };
    // The integer 5 equals 5.0, so numbers compare across kinds, while text against a number is
    // simply false. A missing field fails "<" too; read as zero it would pass, since 0 < 1.
    // Contains means a substring for text and membership for a list.
    const Case cases[] = {
        {"== number", {"n", Comparison::Op::Equal, Value(5.0)}, true},
        {"!= number", {"n", Comparison::Op::NotEqual, Value(qint64(5))}, false},
        {"< number", {"n", Comparison::Op::Less, Value(qint64(6))}, true},
        {">= number", {"n", Comparison::Op::GreaterOrEqual, Value(qint64(6))}, false},
        {"missing field", {"zz", Comparison::Op::Equal, Value("x")}, false},
        {"missing field <", {"zz", Comparison::Op::Less, Value(qint64(1))}, false},
        {"text contains", {"s", Comparison::Op::Contains, Value("lo w")}, true},
        {"begins with", {"s", Comparison::Op::BeginsWith, Value("hello")}, true},
        {"list contains", {"l", Comparison::Op::Contains, Value("2.1")}, true},
        {"list lacks", {"l", Comparison::Op::Contains, Value("2.2")}, false},
        {"in", {"s", Comparison::Op::In, Value::stringList({"x", "hello world"})}, true},
        {"mixed kinds", {"s", Comparison::Op::Equal, Value(qint64(5))}, false},
    };
    // Wraps the single comparison in a predicate of its own; the row's name identifies a failure.
    for (const auto& c : cases) EXPECT_EQ(Predicate{{c.c}}.matches(r), c.expected) << c.name;
    EXPECT_TRUE(Predicate::truePredicate().matches(r));
}
