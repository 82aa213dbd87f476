#pragma once
// Colours from hexadecimal RRGGBB numbers and texts, and small colour arithmetic.

#include <QColor>
#include <QString>

namespace appkit {

// Red in bits 16-23, green in 8-15, blue in 0-7; alpha 1; higher bits are ignored.
QColor colorFromHex(quint32 hex);

// Text form: surrounding white space is dropped, then one optional '#', an optional 0x/0X, and
// hexadecimal digits up to the first other character (the rest is ignored). A number too large
// for 32 bits reads as 0xFFFFFFFF (white). No digit at all gives opaque black.
QColor colorFromHexString(const QString& text);

// Mean of red, green and blue (the grey level for a grey colour) above 0.8.
bool isLight(const QColor& color);

// Adds (subtracts) the amount to (from) red, green and blue; the result is opaque.
QColor lighter(const QColor& color, double amount);
QColor darker(const QColor& color, double amount);

} // namespace appkit
