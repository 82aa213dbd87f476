#pragma once
// Helpers that item creation shares: the hex-colour pattern and the text summary of its log lines.

#include <QRegularExpression>
#include <QString>

#include <optional>

struct AnyPasteboard {
    // "^#?([0-9a-fA-F]{6})$", matched against an item's whole text to recognise colour values.
    static const QRegularExpression& hexColorRegularExpression();
    // The first 100 characters (user-perceived) of `text`, or "No text" when there is none.
    static QString textSummary(const std::optional<QString>& text);
};
