/*
 * Checks how values are coded, compared, converted and printed, with tables of inputs and expected
 * results. The tests share no state and can run in any order. The coding test sends its values
 * through roundTrip and compares them with identical, so it relies on identical being strict about
 * kinds, which a test of its own checks. The table-driven tests add the value or its text to the
 * failure message, because one loop covers many cases.
 */
#include "Platform/Defaults/Values.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace defaults;

namespace {

// A refused decode comes back as an invalid QVariant. No caller passes an invalid value in, so a
// refusal shows up as a mismatch and not as a crash on an empty optional.
QVariant roundTrip(const QVariant& v) {
    // Through the text of a file, as the store writes and reads it.
    const QJsonObject o{{"k", encodeValue(v)}};
    // Going through text matters: a value could survive in a QJsonObject in memory and still lose
    // digits or its kind once printed and parsed.
    const QJsonObject back = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    auto d = decodeValue(back.value("k"));
    return d ? *d : QVariant();
}

} // namespace

TEST(DefaultsValues, EveryKindSurvivesTheFileCoding) {
    const QVariantMap shortcut{{"charactersIgnoringModifiers", "{"}, {"keyCode", qint64(33)},
                               {"characters", "["}, {"modifierFlags", qint64(0x120000)}};
    // The table holds the edges of each kind. 9007199254740993 is 2^53 + 1 and would return as
    // 9007199254740992 if it passed through a double. Infinity has no JSON number form, so it
    // needs a coding of its own. The byte array gives its length because it starts with a zero
    // byte, where a C string would end.
    const QList<QVariant> cases = {
        QVariant(true),
        QVariant(false),
        QVariant(qint64(0)),
        QVariant(std::numeric_limits<qint64>::max()),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(qint64(9007199254740993LL)), // not representable as a double
        QVariant(0.5),
        QVariant(1.0), // stays a double, not an integer
        QVariant(-1e300),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(QString()),
        QVariant(QStringLiteral("Frog")),
        QVariant(QStringLiteral("0.5")), // stays a string
        QVariant(QStringLiteral("Ünïcödé ✓ \"quoted\"\n")),
        QVariant(QByteArray()),
        QVariant(QByteArray("\x00\xff\x01binary", 9)),
        QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC)),
        QVariant(QVariantList{}),
        QVariant(QVariantList{true, qint64(1), 1.5, "s", QByteArray("d"), QVariantList{qint64(2)}}),
        QVariant(QVariantMap{}),
        QVariant(shortcut),
        QVariant(QVariantMap{{"nested", QVariant(shortcut)}, {"list", QVariantList{false}}}),
    };
    for (const QVariant& v : cases) {
        const QVariant back = roundTrip(v);
        // A plain == on QVariant compares numbers by value, so 1.0 coming back as the integer 1
        // would go unnoticed; identical catches it.
        EXPECT_TRUE(identical(v, back)) << v.typeName() << " " << v.toString().toStdString() << " came back as "
                                        << back.typeName() << " " << back.toString().toStdString();
    }
    // NaN is unequal even to itself, so it stays out of the table and is checked by kind and
    // isnan.
    const QVariant nan = roundTrip(QVariant(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(kindOf(nan), ValueKind::Double);
    EXPECT_TRUE(std::isnan(nan.toDouble()));
}

// Narrow types widen to one type per kind: int and quint16 become a 64-bit integer, float becomes
// double. A string list, URL or hash becomes the matching list, string or dictionary. What fits no
// kind gives nullopt, and one bad element makes the whole container fail.
TEST(DefaultsValues, NormalisationWidensAndRefuses) {
    EXPECT_EQ(normalized(QVariant(int(7)))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(normalized(QVariant(quint16(7)))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(normalized(QVariant(float(0.5f)))->typeId(), QMetaType::Double);
    EXPECT_EQ(normalized(QVariant(QStringList{"a", "b"}))->toList(), (QVariantList{"a", "b"}));
    EXPECT_EQ(normalized(QVariant(QUrl("https://example.org/x")))->toString(), "https://example.org/x");
    EXPECT_EQ(kindOf(*normalized(QVariant(QVariantHash{{"a", 1}}))), ValueKind::Dictionary);
    EXPECT_EQ(normalized(QVariant(QPoint(1, 2))), std::nullopt);
    EXPECT_EQ(normalized(QVariant(QVariantList{QPoint(1, 2)})), std::nullopt);   // inside a container too
    EXPECT_EQ(normalized(QVariant(QVariantMap{{"a", QVariant()}})), std::nullopt); // no null values
}

// Equal numbers of different kinds must differ, also inside a list, where true and 1 may not pass
// for each other. Dictionaries are compared by key as well as by value.
TEST(DefaultsValues, IdenticalTellsKindsApart) {
    EXPECT_FALSE(identical(QVariant(true), QVariant(qint64(1))));
    EXPECT_FALSE(identical(QVariant(qint64(1)), QVariant(1.0)));
    EXPECT_FALSE(identical(QVariant(QVariantList{true}), QVariant(QVariantList{qint64(1)})));
    EXPECT_TRUE(identical(QVariant(QVariantMap{{"a", qint64(1)}}), QVariant(QVariantMap{{"a", qint64(1)}})));
    EXPECT_FALSE(identical(QVariant(QVariantMap{{"a", qint64(1)}}), QVariant(QVariantMap{{"b", qint64(1)}})));
}

// The type tag and the JSON value must agree, and nothing is coerced: the string "7" is no
// integer, 1 is no bool, and 1.5 is not cut down to 1. A missing or unknown tag and a bare value
// without the wrapping object are refused too.
TEST(DefaultsValues, MalformedEntriesAreRefused) {
    const char* entries[] = {
        R"({"type": "bool", "value": 1})",
        R"({"type": "integer", "value": 1.5})",
        R"({"type": "integer", "value": "7"})",
        R"({"type": "double", "value": "half"})",
        R"({"type": "string", "value": 3})",
        R"({"type": "data", "value": "***"})",
        R"({"type": "date", "value": "yesterday"})",
        R"({"type": "array", "value": [1]})", // elements must be typed as well
        R"({"type": "dictionary", "value": {"a": 1}})",
        R"({"type": "colour", "value": "red"})",
        R"({"value": true})",
        R"("plain")",
    };
    for (const char* e : entries) {
        // A JSON document has an object or array at its top, so the entry is wrapped as the value
        // of "k". A new entry must be valid JSON itself, or parsing fails and decodeValue is
        // handed an undefined value instead of the entry.
        const QJsonObject o = QJsonDocument::fromJson(QByteArray("{\"k\": ") + e + "}").object();
        EXPECT_EQ(decodeValue(o.value("k")), std::nullopt) << e;
    }
}

// The readers never refuse a value but fall back to false, 0 or no string. Doubles are cut toward
// zero (-2.9 gives -2) and clamped to the qint64 range (1e300 gives the maximum). Strings are read
// by their leading number, with leading spaces skipped.
TEST(DefaultsValues, ReaderConversions) {
    struct Case {
        QVariant value;
        bool b;
        qint64 i;
        double d;
        // nullopt means the value has no string form, as for data, lists and dictionaries. An
        // empty string is a different result: a null QString gives "".
        std::optional<QString> s;
    };
    // The three readings of one string can disagree. "1e3" is 1 as an integer, which stops at the
    // e, but 1000 as a double. "0.5" is 0.5 as a double but false as a bool, while the number 0.5
    // is true. "YES" is true yet counts as 0.
    const Case cases[] = {
        {QVariant(), false, 0, 0, std::nullopt},
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {qint64(30), true, 30, 30, "30"},
        {qint64(-1), true, -1, -1, "-1"},
        {0.5, true, 0, 0.5, "0.5"},
        {1.0, true, 1, 1, "1"},
        {2.9, true, 2, 2.9, "2.9"},
        {-2.9, true, -2, -2.9, "-2.9"},
        {1e300, true, std::numeric_limits<qint64>::max(), 1e300, "1e+300"},
        {QString("0.5"), false, 0, 0.5, "0.5"},
        {QString("  7 days"), true, 7, 7, "  7 days"},
        {QString("-12abc"), true, -12, -12, "-12abc"},
        {QString("abc"), false, 0, 0, "abc"},
        {QString("YES"), true, 0, 0, "YES"},
        {QString("true"), true, 0, 0, "true"},
        {QString("no"), false, 0, 0, "no"},
        {QString("00"), false, 0, 0, "00"},
        {QString("1e3"), true, 1, 1000, "1e3"},
        {QString(".25"), false, 0, 0.25, ".25"},
        {QString("99999999999999999999"), true, std::numeric_limits<qint64>::max(), 1e20, "99999999999999999999"},
        {QString("-99999999999999999999"), true, std::numeric_limits<qint64>::min(), -1e20, "-99999999999999999999"},
        {QString("-9223372036854775808"), true, std::numeric_limits<qint64>::min(), -9.223372036854775808e18,
         "-9223372036854775808"},
        {QString("1e999"), true, 1, std::numeric_limits<double>::infinity(), "1e999"},
        {QString(), false, 0, 0, ""},
        {QByteArray("1"), false, 0, 0, std::nullopt},
        {QVariantMap{{"a", qint64(1)}}, false, 0, 0, std::nullopt},
        {QVariantList{qint64(1)}, false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The invalid variant stands for no value and goes to the readers as it is; the others are
        // normalized first.
        const QVariant v = c.value.isValid() ? *normalized(c.value) : QVariant();
        // An invalid variant can have a null type name, and a std::string must not be built from a
        // null pointer.
        const std::string what = std::string(v.typeName() ? v.typeName() : "none") + " " + v.toString().toStdString();
        EXPECT_EQ(toBool(v), c.b) << what;
        EXPECT_EQ(toInteger(v), c.i) << what;
        // This allows for rounding in the last digits, and two infinities of the same sign still
        // compare equal, as the "1e999" case needs.
        EXPECT_DOUBLE_EQ(toDouble(v), c.d) << what;
        EXPECT_EQ(toStringValue(v), c.s) << what;
    }
}

TEST(DefaultsValues, DictionaryDescriptionOfAShortcut) {
    // The keys are given out of order on purpose of no effect: QVariantMap sorts them, so
    // "characters" is printed first. 0x120000 is printed in decimal, 1048576 + 131072 = 1179648.
    const QVariantMap shortcut{{"charactersIgnoringModifiers", "{"}, {"keyCode", qint64(33)},
                               {"characters", "["}, {"modifierFlags", qint64(0x120000)}};
    EXPECT_EQ(propertyListDescription(shortcut), "{\n"
                                                 "    characters = \"[\";\n"
                                                 "    charactersIgnoringModifiers = \"{\";\n"
                                                 "    keyCode = 33;\n"
                                                 "    modifierFlags = 1179648;\n"
                                                 "}");
}

TEST(DefaultsValues, DescriptionOfOtherKinds) {
    struct Case {
        QVariant value;
        QString text;
    };
    // A string stays bare if it has just plain characters such as letters, dots, slashes, colons,
    // underscores or dollar signs; an empty string or one with spaces is quoted, and a newline is
    // written as backslash and n. Data is grouped by four bytes. A container nested in a
    // dictionary repeats the indent before its opening bracket, hence the wide gap after "a =".
    const Case cases[] = {
        {QString("Frog"), "Frog"},
        {QString("app.quillmar/x:y_$"), "app.quillmar/x:y_$"},
        {QString(), "\"\""},
        {QString("two words"), "\"two words\""},
        {QString("say \"hi\"\\\n"), "\"say \\\"hi\\\"\\\\\\n\""},
        {true, "1"},
        {0.5, "0.5"},
        {QByteArray::fromHex("0001020304ff"), "<00010203 04ff>"},
        {QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC), "\"2024-01-02 03:04:05 +0000\""},
        {QVariantList{}, "(\n)"},
        {QVariantMap{}, "{\n}"},
        {QVariantList{qint64(1), "a b"}, "(\n    1,\n    \"a b\"\n)"},
        {QVariantMap{{"b", QVariantMap{{"x", qint64(1)}}}, {"a", QVariantList{true}}},
         "{\n    a =     (\n        1\n    );\n    b =     {\n        x = 1;\n    };\n}"},
    };
    for (const Case& c : cases) EXPECT_EQ(propertyListDescription(*normalized(c.value)), c.text) << c.text.toStdString();
}
