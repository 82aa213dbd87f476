/*
 * Decides list naming, list reordering, text import and wheel scrolling as plain functions of
 * their arguments. None of them keeps state or touches the interface; a refused input comes back
 * as an enum value or an empty optional. An import passes through decodeImportText first, and
 * importLines then splits its text.
 */
#include "Quillmar/Panel/ListsBarRules.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace listsbar {

ListNameProblem checkListName(const QString& name, bool nameIsTaken, bool takenByEditedList) {
    if (name.isEmpty()) return ListNameProblem::empty;
    if (nameIsTaken && !takenByEditedList) return ListNameProblem::duplicate;
    return ListNameProblem::none;
}

// Each entry of the new order is an old index. With four lists, moving 1 to 3 leaves 0, 2, 3 and
// then inserts 1 at 3, giving 0, 2, 3, 1.
std::optional<ListMove> moveList(const QList<qint16>& weights, int from, int to) {
    const int n = int(weights.size());
    // Index 0 is the All list: it stays first.
    if (from <= 0 || from >= n || to <= 0 || to >= n) return std::nullopt;
    if (n - 1 > std::numeric_limits<qint16>::max()) return std::nullopt;
    ListMove move;
    for (int i = 0; i < n; ++i)
        if (i != from) move.order << i;
    move.order.insert(to, from);
    for (int position = 0; position < n; ++position) {
        const qint16 old = weights[move.order[position]];
        // Numbered lists take their new position as weight; unnumbered ones keep their marker.
        move.weights << (old == kUnnumberedWeight ? old : qint16(position));
    }
    return move;
}

std::variant<QString, ImportError> decodeImportText(const QByteArray& data) {
    if (data.size() > kMaxImportFileSize) return ImportError::tooLarge;
    // A zero byte is valid UTF-8, so the decoder would not reject it.
    if (data.contains('\0')) return ImportError::notText;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    // The error state is known only after the assignment to QString has run the conversion.
    if (decoder.hasError()) return ImportError::notText;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// Accepts LF, CR and CRLF and drops empty lines: "a\r\n\nb" gives a and b. The loop runs one step
// past the end to collect an unterminated last line.
QStringList importLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        const bool end = i == n;
        const QChar c = end ? QChar() : text.at(i);
        if (!end && c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
        if (i > start) lines << text.mid(start, i - start);
        if (!end && c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    return lines;
}

std::optional<double> horizontalScrollTarget(const WheelInput& event, const ClipGeometry& clip) {
    if (event.hasPhase) return std::nullopt;
    if (event.deltaY == 0) return std::nullopt;
    if (!event.fromMouse) return std::nullopt;
    if (!clip.hasDocument) return std::nullopt;
    // At origin 50, a deltaY of 3 gives 20.
    double x = clip.originX + event.deltaY * -10;
    const double lower = -clip.insetLeft;
    const double upper = clip.documentWidth - clip.boundsWidth + clip.insetRight;
    if (x <= lower) x = lower;
    if (upper < x) x = upper;
    return x;
}

} // namespace listsbar
