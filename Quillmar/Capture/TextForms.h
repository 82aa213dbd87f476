#pragma once
// The plain-text forms an item can be pasted in: bullets added or removed, numbered lines, a
// Markdown link, or the current date made from a date pattern ("dynamic text").
//
// Lines: a text is split at every line end (line feed, carriage return, a carriage return
// followed by a line feed, U+0085 and the Unicode line and paragraph separators); a line is
// blank when nothing is left after trimming white space from both ends.

#include "Quillmar/Common/CopyPasteAction.h"
#include "QuillmarKit/PasteItemContent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

enum class BulletStyle { dash, star, taskDone, taskOpen };

namespace textforms {

// "- ", "* ", "- [x] ", "- [ ] ".
QString bulletPrefix(BulletStyle style);
// "N. " for line N (counting from 1).
QString numberPrefix(int lineNumber);

QStringList splitLines(const QString& text);
bool isBlankLine(const QString& line);

// Each non-blank line, trimmed, after the style's prefix and ended by a line feed; blank lines
// are left out. An all-blank text gives the empty string.
QString addingBullets(const QString& text, BulletStyle style);
// As addingBullets, each line numbered by its position among all lines, blank lines counted:
// "a", "", "b" gives "1. a\n3. b\n".
QString addingLineNumbers(const QString& text);
// Each line trimmed and ended by a line feed, without the list marker it starts with: its own
// number prefix, else the first of the bullet prefixes (dash, star, done, open) that starts it.
// Only that leading marker goes; the rest of the line stays as it is. Blank lines stay, empty.
QString removingBullets(const QString& text);
// Whether some line starts, after trimming, with its own number prefix or a bullet prefix.
bool hasListMarkers(const QString& text);

// The text the plain-text forms start from: the item's plain text when it is not empty.
std::optional<QString> plainTextForConversion(const PasteItemContent& content);

// The current date formatted with `pattern` (date-format pattern syntax: "yyyy-MM-dd", "EEEE",
// quoted literals in single quotes); empty when the pattern gives nothing. Formatters are kept
// per pattern, a bounded number of them.
QString formatDynamicDate(const QString& pattern, const QDateTime& date = QDateTime::currentDateTime());

// The plain string an item is written as in the text form `form`, or none when the item is
// written as copied (no text, or a file item). `dynamicText` is the setting enableDynamicText:
// with it, a text containing "yyyy" is used as a date pattern whatever the form.
std::optional<QString> plainTextForForm(const PasteItemContent& content, CopyPasteAction::PreferTextType form,
                                        bool dynamicText, const QDateTime& now = QDateTime::currentDateTime());

} // namespace textforms
