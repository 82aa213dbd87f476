#pragma once
// The kinds of value a settings store holds, their coding in the settings file, the readers'
// conversions between kinds, and the property-list description text of a value.
//
// Kinds and their QVariant form:
//   Boolean     bool
//   Integer     qint64 (every integral type is widened to it)
//   Double      double (float too)
//   String      QString (a QUrl is kept as its text)
//   Data        QByteArray
//   Date        QDateTime (UTC)
//   Array       QVariantList of values of these kinds (QStringList too)
//   Dictionary  QVariantMap with values of these kinds (QVariantHash too)
//
// In the file every value is an object {"type": <kind>, "value": <JSON>}, so a kind survives a
// write and a read: data as base64, dates as ISO 8601 text, array elements and dictionary values
// coded the same way, one level down.

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

namespace defaults {

enum class ValueKind { None, Boolean, Integer, Double, String, Data, Date, Array, Dictionary };

ValueKind kindOf(const QVariant& v); // None for anything that is not (yet) in stored form

// The stored form of `v`, or none when it (or something inside it) has no kind of the list above.
std::optional<QVariant> normalized(const QVariant& v);

// Same kind and same value (true and 1 differ, 1 and 1.0 differ).
bool identical(const QVariant& a, const QVariant& b);

// File coding of one normalised value, and back. Decoding gives none for a malformed entry.
QJsonValue encodeValue(const QVariant& v);
std::optional<QVariant> decodeValue(const QJsonValue& json);

// The readers' conversions. A value of another kind reads as false, 0 or empty.
bool toBool(const QVariant& v);     // numbers: not 0; strings: leading "Y", "y", "T", "t" or 1-9
qint64 toInteger(const QVariant& v); // doubles truncated (saturating); strings: leading integer
double toDouble(const QVariant& v);  // strings: leading decimal number ("0.5" -> 0.5)
// A string, or a number as text (Booleans as "1"/"0", doubles in their shortest form);
// none for the other kinds.
std::optional<QString> toStringValue(const QVariant& v);

// Text conversions of strings as the readers above use them; junk after the number is ignored.
bool stringBoolValue(const QString& s);
qint64 stringIntegerValue(const QString& s);
double stringDoubleValue(const QString& s);

// Shortest decimal text of a double ("0.5", "1", "1e+20").
QString numberText(double d);

// The classic property-list description of a value, as a dictionary prints itself:
//   {
//       characters = V;
//       keyCode = 9;
//       name = "two words";
//   }
// Dictionary keys in ascending order, four spaces per level, strings quoted unless they consist
// of letters, digits and "_$./:" only; Booleans as 1 and 0; arrays in parentheses; data in
// angle brackets as hexadecimal groups of four bytes. A nested container's opening bracket is
// preceded by the indentation of its level ("a =     (").
QString propertyListDescription(const QVariant& v, int indentLevel = 0);

} // namespace defaults
