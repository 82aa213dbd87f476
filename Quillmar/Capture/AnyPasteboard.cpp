/*
 * Shares one compiled colour pattern and shortens text for logs without splitting a user-perceived
 * character.
 */
#include "Quillmar/Capture/AnyPasteboard.h"

#include <QTextBoundaryFinder>

const QRegularExpression& AnyPasteboard::hexColorRegularExpression() {
    static const QRegularExpression re(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
    return re;
}

QString AnyPasteboard::textSummary(const std::optional<QString>& text) {
    if (!text) return QStringLiteral("No text");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *text);
    int characters = 0;
    qsizetype end = 0;
    while (characters < 100) {
        const qsizetype next = finder.toNextBoundary();
        // -1 means the text ended before 100 characters, so it is returned whole; an empty one
        // stops here at once.
        if (next < 0) return *text;
        end = next;
        ++characters;
    }
    return text->left(end);
}
