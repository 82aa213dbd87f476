/*
 * Converts an item's plain text into the string that a text form pastes. plainTextForForm is the
 * entry point for this: it rejects items without text and file items, lets a date pattern take
 * precedence over the form, and then dispatches to the bullet, numbering or link code. The list
 * functions all split with splitLines and build their markers with bulletPrefix and numberPrefix,
 * so adding, detecting and removing agree on what a marker is. The only shared state is the
 * formatter cache in formatDynamicDate, guarded by its own mutex.
 */
#include "Quillmar/Capture/TextForms.h"

#include "Platform/Core/Logger.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QHash>

#include <memory>
#include <mutex>

namespace textforms {

namespace {

const platform::Logger& log() {
    static const platform::Logger l("PasteItem+NSPasteboard");
    return l;
}

// Vertical tab (0x0B) and form feed (0x0C) end a line here too, so text with either is split at
// that point when bulleted or numbered.
bool isLineEnd(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedLine(const QString& line) { return line.trimmed(); }

constexpr BulletStyle kBulletOrder[] = {BulletStyle::dash, BulletStyle::star, BulletStyle::taskDone,
                                        BulletStyle::taskOpen};

// Shared formatters, one per pattern. Bounded: a pasted text is the pattern, so an unbounded
// cache would grow with every distinct text.
constexpr int kMaxCachedFormatters = 32;

} // namespace

QString bulletPrefix(BulletStyle style) {
    switch (style) {
    case BulletStyle::dash: return QStringLiteral("- ");
    case BulletStyle::star: return QStringLiteral("* ");
    case BulletStyle::taskDone: return QStringLiteral("- [x] ");
    case BulletStyle::taskOpen: return QStringLiteral("- [ ] ");
    }
    return {};
}

QString numberPrefix(int lineNumber) { return QString::number(lineNumber) + QStringLiteral(". "); }

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineEnd(text[i])) continue;
        lines.append(text.mid(start, i - start));
        // A carriage return and line feed end one line, not two.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // What follows the last line end is added even when empty, so the result has at least one
    // element: "" gives one empty line, and "a\r\nb\n" gives "a", "b" and "".
    lines.append(text.mid(start));
    return lines;
}

bool isBlankLine(const QString& line) { return trimmedLine(line).isEmpty(); }

QString addingBullets(const QString& text, BulletStyle style) {
    const QString prefix = bulletPrefix(style);
    QString result;
    for (const QString& line : splitLines(text)) {
        if (isBlankLine(line)) continue;
        result += prefix + trimmedLine(line) + u'\n';
    }
    return result;
}

QString addingLineNumbers(const QString& text) {
    QString result;
    const QStringList lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        if (isBlankLine(lines[i])) continue;
        result += numberPrefix(i + 1) + trimmedLine(lines[i]) + u'\n';
    }
    return result;
}

QString removingBullets(const QString& text) {
    QString result;
    const QStringList lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        if (isBlankLine(lines[i])) {
            result += u'\n';
            continue;
        }
        QString line = trimmedLine(lines[i]);
        // The number must match the line's own position, blank lines counted, as addingLineNumbers
        // writes it. On the third line "3. c" becomes "c", while on the second line "3. c" is
        // ordinary text and stays.
        const QString number = numberPrefix(i + 1);
        if (line.startsWith(number)) {
            line.remove(0, number.size());
        } else {
            for (BulletStyle style : kBulletOrder) {
                const QString prefix = bulletPrefix(style);
                if (line.startsWith(prefix)) {
                    line.remove(0, prefix.size());
                    // Stops after one marker, so "* * a" becomes "* a". A line holding only a star
                    // does not match, since trimming has taken the space that the prefix ends
                    // with.
                    break;
                }
            }
        }
        result += line + u'\n';
    }
    return result;
}

// Makes the same tests on the same trimmed lines as removingBullets, so it is true exactly when
// that function would strip a marker. Change the two together.
bool hasListMarkers(const QString& text) {
    const QStringList lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = trimmedLine(lines[i]);
        if (line.startsWith(numberPrefix(i + 1))) return true;
        for (BulletStyle style : kBulletOrder)
            if (line.startsWith(bulletPrefix(style))) return true;
    }
    return false;
}

std::optional<QString> plainTextForConversion(const PasteItemContent& content) {
    auto text = content.getPlainText();
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

QString formatDynamicDate(const QString& pattern, const QDateTime& date) {
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> cache;

    // The shared pointer keeps this formatter alive after the first lock is released, even if
    // another thread clears the cache before the formatting below.
    std::shared_ptr<icu::SimpleDateFormat> formatter;
    {
        std::lock_guard lock(mutex);
        formatter = cache.value(pattern);
        if (!formatter) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString icuPattern(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()));
            formatter = std::make_shared<icu::SimpleDateFormat>(icuPattern, status);
            if (U_FAILURE(status)) {
                log().debug("Date pattern not usable (%{public}s)", u_errorName(status));
                // A failed formatter is not cached, so an unusable pattern is compiled again on
                // each call and never takes up a slot.
                return {};
            }
            // A full cache is emptied as a whole: with 32 patterns held, the next new one leaves
            // itself as the only entry.
            if (cache.size() >= kMaxCachedFormatters) cache.clear();
            cache.insert(pattern, formatter);
        }
    }
    icu::UnicodeString out;
    {
        // A formatter is not safe to use from two threads at once.
        std::lock_guard lock(mutex);
        // ICU counts dates as a double in milliseconds since the epoch, the same unit as
        // toMSecsSinceEpoch, so no scaling is needed.
        formatter->format(UDate(double(date.toMSecsSinceEpoch())), out);
    }
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

std::optional<QString> plainTextForForm(const PasteItemContent& content, CopyPasteAction::PreferTextType form,
                                        bool dynamicText, const QDateTime& now) {
    using T = CopyPasteAction::PreferTextType;
    const auto text = plainTextForConversion(content);
    // File items are refused even when they carry text: their text must not replace the file
    // reference they are pasted as.
    if (!text || content.isBaseTypeConformToFileURL()) return std::nullopt;

    // Tested before the form, so a text such as "yyyy-MM-dd" gives a date even when bullets or a
    // link were asked for.
    if (dynamicText && text->contains(QStringLiteral("yyyy"))) return formatDynamicDate(*text, now);

    // The text itself is not logged: copied content may be secret.
    switch (form) {
    case T::plainTextWithDashBullet:
    case T::plainTextWithStarBullet:
    case T::plainTextWithNumberedBullet: {
        const QString result = form == T::plainTextWithDashBullet   ? addingBullets(*text, BulletStyle::dash)
                               : form == T::plainTextWithStarBullet ? addingBullets(*text, BulletStyle::star)
                                                                    : addingLineNumbers(*text);
        log().debug("Add bullet to text: %d characters", int(result.size()));
        return result;
    }
    case T::plainTextWithoutBullet: {
        const QString result = removingBullets(*text);
        log().debug("Remove bullet from text: %d characters", int(result.size()));
        return result;
    }
    case T::markdownForURL: {
        const auto url = content.getURL();
        // An item without a URL falls back to its unchanged text instead of a link with an empty
        // target.
        if (!url) return text;
        const QString link = url->toString(QUrl::FullyEncoded);
        // Without a title the encoded link serves as its own label, so the brackets are filled.
        const QString title = content.getTitle().value_or(link);
        return QStringLiteral("[") + title + QStringLiteral("](") + link + QStringLiteral(")");
    }
    default: return text;
    }
}

} // namespace textforms
