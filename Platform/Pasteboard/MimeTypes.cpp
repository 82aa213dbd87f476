/*
 * Translates between X11 selection targets and pasteboard types, in both directions and without
 * talking to the X server. Reading goes through mapTargets(), which groups an owner's targets by
 * type and marks where its URI list stands, then layoutOffer(), which puts the URIs in that place
 * and gives further ones items of their own. Writing goes through targetsForItems(), which
 * flattens the items into one list of targets with their bytes. Both directions rest on the same
 * table of rows, whose order decides which spelling is offered or tried first.
 */
#include "Platform/Pasteboard/MimeTypes.h"

#include "Platform/Pasteboard/PasteboardTypes.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <set>

namespace pasteboard::mime {

namespace {

struct Row {
    const char* type;
    std::vector<const char*> targets; // offered and read, best first
};

// The table. Text also reads from STRING (Latin-1), which we never offer.
const std::vector<Row>& table() {
    // A row's first target is the preferred one: writers offer in this order and readers rank by
    // it. A target belongs in one row only, since typeForTarget() stops at the first match.
    static const std::vector<Row> rows = {
        {types::kString, {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT"}},
        {types::kHTML, {"text/html"}},
        {types::kRTF, {"text/rtf", "application/rtf", "text/richtext"}},
        {types::kPNG, {"image/png"}},
        {types::kJPEG, {"image/jpeg"}},
        {types::kTIFF, {"image/tiff"}},
        {types::kPDF, {"application/pdf"}},
        {types::kSVG, {"image/svg+xml"}},
        {types::kColor, {"application/x-color"}},
        {types::kConcealed, {kPasswordManagerHint, types::kConcealed}},
    };
    return rows;
}

// Targets of the table's image rows that an owner may offer for one picture.
bool isTableImageTarget(const QString& t) {
    return t == QLatin1String("image/png") || t == QLatin1String("image/jpeg") || t == QLatin1String("image/tiff");
}

bool isXAtomName(const QString& target) {
    // Upper case, digits and underscores only: "UTF8_STRING" and "_NET_WM_NAME" match, while
    // "text/plain" and dotted type identifiers do not, so those go on to the later checks of
    // typeForTarget().
    static const QRegularExpression re(QStringLiteral("^_?[A-Z0-9][A-Z0-9_]*$"));
    return re.match(target).hasMatch();
}

// Lower case, no blanks around parameters: "Text/Plain; charset=UTF-8" -> "text/plain;charset=utf-8".
QString normalisedMime(const QString& target) {
    QString s = target.toLower();
    s.remove(QLatin1Char(' '));
    return s;
}

bool isURLType(const QString& type) {
    return type == QLatin1String(types::kFileURL) || type == QLatin1String(types::kURL);
}

} // namespace

bool isURIListTarget(const QString& target) {
    return target == QLatin1String(kURIList) || target == QLatin1String(kGnomeCopiedFiles);
}

QString typeForTarget(const QString& target) {
    if (target.isEmpty() || isURIListTarget(target)) return {};
    if (target.startsWith(QLatin1String("application/x-qt-"))) return {};
    if (isXAtomName(target)) {
        if (target == QLatin1String("UTF8_STRING") || target == QLatin1String("STRING")) return types::kString;
        return {}; // TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS, TEXT, COMPOUND_TEXT, ...
    }
    // Has to come before the test for a slash: the hint contains none and would otherwise pass
    // through as a type of its own.
    if (target == QLatin1String(kPasswordManagerHint)) return types::kConcealed;
    if (!target.contains(QLatin1Char('/'))) return target; // a type identifier, or a name of its own

    const QString mime = normalisedMime(target);
    if (mime == QLatin1String("text/plain") || mime == QLatin1String("text/plain;charset=utf-8") ||
        mime == QLatin1String("text/plain;charset=utf8"))
        return types::kString;
    // Tested before the parameters are cut off. "text/plain;charset=iso-8859-1" would otherwise
    // become "text/plain" and its bytes would be taken for UTF-8. The owner's own spelling is
    // returned, since it is also the name to ask for.
    if (mime.startsWith(QLatin1String("text/plain"))) return target; // another charset: kept as it is
    // The table is searched without parameters: "Text/HTML; charset=utf-8" is normalised to
    // "text/html;charset=utf-8" and then cut to "text/html", which finds the HTML row.
    const QString base = mime.section(QLatin1Char(';'), 0, 0);
    for (const Row& row : table())
        for (const char* t : row.targets)
            if (base == QLatin1String(t)) return row.type;
    // A common misspelling, accepted from other owners but not offered by us because it is not in
    // the table.
    if (base == QLatin1String("image/jpg")) return types::kJPEG;
    return target;
}

QStringList targetsForType(const QString& type) {
    if (isURLType(type)) return {kURIList};
    for (const Row& row : table())
        if (type == QLatin1String(row.type)) {
            QStringList out;
            for (const char* t : row.targets) out << QString::fromLatin1(t);
            return out;
        }
    // A type outside the table is its own target, so private types survive a copy between programs
    // that use the same name.
    return {type};
}

QStringList readTargetsForType(const QString& type) {
    QStringList out = targetsForType(type);
    if (type == QLatin1String(types::kString)) out << QStringLiteral("STRING");
    // An owner may offer the type identifier itself as a target. That spelling needs no
    // translation, so it ranks before the table's targets.
    if (!out.contains(type)) out.prepend(type);
    return out;
}

QByteArray decodeTargetData(const QString& target, const QByteArray& raw) {
    if (target == QLatin1String("STRING")) return QString::fromLatin1(raw).toUtf8();
    // Only HTML is checked for a byte-order mark, and the size test keeps the two byte reads
    // within the data. The bytes FF FE 68 00 are taken as little-endian; the mark is skipped and
    // "h" comes out as one UTF-8 byte.
    if (typeForTarget(target) == QLatin1String(types::kHTML) && raw.size() >= 2) {
        const auto b0 = uchar(raw[0]), b1 = uchar(raw[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            QStringDecoder d(b0 == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
            return QString(d.decode(raw.mid(2))).toUtf8();
        }
    }
    return raw;
}

QByteArray encodeTargetData(const QString& target, const QByteArray& data) {
    // The hint needs a value for readers that look at it, so an item marked without data answers
    // with this word. Data given with the mark goes out unchanged.
    if (target == QLatin1String(kPasswordManagerHint) && data.isEmpty()) return QByteArrayLiteral("secret");
    return data;
}

QStringList parseURIList(const QByteArray& data) {
    QStringList out;
    const QString text = QString::fromUtf8(data);
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed(); // also drops the CR of CRLF
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Some lists carry a terminating NUL, which trimmed() leaves in place. A line that held
        // nothing else is empty after this and is skipped by the next test.
        line.remove(QChar(0));
        if (!line.isEmpty()) out << line;
    }
    return out;
}

QByteArray formatURIList(const QStringList& uris) {
    QByteArray out;
    for (const QString& u : uris) out += u.toUtf8() + "\r\n";
    return out;
}

QStringList parseGnomeCopiedFiles(const QByteArray& data) {
    // Uses the URI list parser, so blank lines and lines starting with '#' are dropped here too.
    // The first line is removed only when it is exactly "copy" or "cut"; a list without that word
    // keeps all its URIs. Which of the two it was is not reported.
    QStringList lines = parseURIList(data);
    if (!lines.isEmpty() && (lines.first() == QLatin1String("copy") || lines.first() == QLatin1String("cut")))
        lines.removeFirst();
    return lines;
}

QByteArray formatGnomeCopiedFiles(const QStringList& uris) {
    // The newline goes before each URI, so the text does not end with one: two URIs give "copy",
    // the first and the second on three lines.
    QByteArray out = "copy";
    for (const QString& u : uris) out += "\n" + u.toUtf8();
    return out;
}

QString typeForURI(const QString& uri) {
    return uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QString(types::kFileURL)
                                                                        : QString(types::kURL);
}

OfferLayout mapTargets(const QStringList& ownerTargets) {
    // One picture offered in many encodings: Qt's owners add every format it can write beside
    // application/x-qt-image; keep the lossless PNG. Other owners' image formats outside the
    // table are dropped when the table has one of theirs.
    QStringList targets = ownerTargets;
    const bool qtImage = targets.contains(QLatin1String(kQtImage));
    const bool hasPNG = targets.contains(QLatin1String("image/png"));
    const bool tableImage = std::any_of(targets.begin(), targets.end(), isTableImageTarget);
    // With Qt's marker and a PNG, "image/png, image/bmp, image/jpeg" shrinks to "image/png".
    // Without the marker, the same list loses only image/bmp, and a lone image/bmp stays because
    // there is nothing better. SVG is kept in both cases, being a drawing and not another encoding
    // of the pixels; "image/jpg" counts as JPEG.
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [&](const QString& t) {
                                     if (!t.startsWith(QLatin1String("image/")) || t == QLatin1String("image/svg+xml"))
                                         return false;
                                     if (qtImage && hasPNG) return t != QLatin1String("image/png");
                                     return tableImage && !isTableImageTarget(t) &&
                                            typeForTarget(t) != QLatin1String(types::kJPEG);
                                 }),
                  targets.end());

    OfferLayout layout;
    std::vector<OfferedType> item;
    if (targets.contains(QLatin1String(kURIList))) layout.uriListTarget = kURIList;
    else if (targets.contains(QLatin1String(kGnomeCopiedFiles))) layout.uriListTarget = kGnomeCopiedFiles;
    bool uriPlaced = false;
    for (const QString& t : targets) {
        if (isURIListTarget(t)) {
            // An entry with an empty type marks the place. It is added once even when the owner
            // offers both list targets, and layoutOffer() later fills or removes it.
            if (!uriPlaced) item.push_back({QString(), {}, QString()}); // the URI's place
            uriPlaced = true;
            continue;
        }
        const QString type = typeForTarget(t);
        if (type.isEmpty()) continue;
        // Targets of one type share an entry at the place of the first. "UTF8_STRING, text/html,
        // STRING" gives two entries: text with two targets, then HTML.
        auto it = std::find_if(item.begin(), item.end(), [&](const OfferedType& o) { return o.type == type; });
        if (it == item.end()) item.push_back({type, {t}, QString()});
        else it->targets << t;
    }
    for (OfferedType& o : item) {
        if (o.type.isEmpty()) continue;
        const QStringList order = readTargetsForType(o.type);
        // Puts the best spelling first whatever order the owner used: STRING sorts behind
        // UTF8_STRING. Targets missing from the list share the last rank, and the stable sort
        // leaves them in the owner's order.
        std::stable_sort(o.targets.begin(), o.targets.end(), [&](const QString& a, const QString& b) {
            auto rank = [&](const QString& x) {
                const auto i = order.indexOf(x);
                return i < 0 ? order.size() : i;
            };
            return rank(a) < rank(b);
        });
    }
    // Exactly one item is added, even an empty one; layoutOffer() relies on that when it takes
    // front().
    layout.items.push_back(std::move(item));
    return layout;
}

OfferLayout layoutOffer(const QStringList& targets, const QStringList& uris) {
    OfferLayout layout = mapTargets(targets);
    std::vector<OfferedType>& first = layout.items.front();
    auto place = std::find_if(first.begin(), first.end(), [](const OfferedType& o) { return o.type.isEmpty(); });
    if (place != first.end()) {
        // No URIs means the list was empty or could not be read. The mark must go, or readers
        // would see a type with an empty name.
        if (uris.isEmpty()) first.erase(place);
        else {
            const QString type = typeForURI(uris.first());
            // An owner may offer the URL type as a target as well. That entry is kept and the mark
            // dropped, so that item 0 does not hold one type twice.
            const bool dup = std::any_of(first.begin(), first.end(), [&](const OfferedType& o) { return o.type == type; });
            if (dup) first.erase(place);
            else *place = {type, {}, uris.first()};
        }
    }
    // Starts at 1 because the first URI belongs to item 0. Three URIs therefore make three items,
    // the last two holding nothing but their URI.
    if (!layout.uriListTarget.isEmpty())
        for (int i = 1; i < uris.size(); ++i) layout.items.push_back({{typeForURI(uris[i]), {}, uris[i]}});
    // An offer with nothing usable in it reports no items instead of one empty item.
    if (layout.items.size() == 1 && layout.items.front().empty()) layout.items.clear();
    return layout;
}

std::vector<OwnedTarget> targetsForItems(const std::vector<PasteboardItem>& items) {
    std::vector<OwnedTarget> out;
    std::set<QString> offered;
    auto offer = [&](const QString& target, const QByteArray& data) {
        // The first data offered for a target wins and later ones are ignored, since a selection
        // can give only one answer per target.
        if (offered.insert(target).second) out.push_back({target, encodeTargetData(target, data)});
    };

    // URIs and texts are gathered from all items before anything is offered, because each goes out
    // as one combined answer at the place where the first of its kind appears.
    QStringList uris;
    QStringList texts;
    for (const PasteboardItem& item : items)
        for (const Representation& r : item.representations()) {
            if (isURLType(r.type)) {
                const QString u = QString::fromUtf8(r.data).trimmed();
                if (!u.isEmpty()) uris << u;
            } else if (r.type == QLatin1String(types::kString)) {
                texts << QString::fromUtf8(r.data);
            }
        }
    // The GNOME format is meant for file managers, so a single web address among the URIs leaves
    // only text/uri-list.
    const bool allFiles = !uris.isEmpty() && std::all_of(uris.begin(), uris.end(), [](const QString& u) {
        return typeForURI(u) == QLatin1String(types::kFileURL);
    });

    bool urisDone = false, textDone = false;
    auto offerURIs = [&] {
        if (urisDone || uris.isEmpty()) return;
        urisDone = true;
        offer(kURIList, formatURIList(uris));
        if (allFiles) offer(kGnomeCopiedFiles, formatGnomeCopiedFiles(uris));
    };
    auto offerText = [&](const QByteArray& text) {
        if (textDone) return;
        textDone = true;
        for (const QString& t : targetsForType(types::kString)) offer(t, text);
    };
    auto offerType = [&](const Representation& r) {
        // Every text is joined at the first text found: items "a" and "b" are offered together as
        // "a\nb", and textDone stops the second from being offered again.
        if (isURLType(r.type)) offerURIs();
        else if (r.type == QLatin1String(types::kString)) offerText(texts.join(QLatin1Char('\n')).toUtf8());
        else
            for (const QString& t : targetsForType(r.type)) offer(t, r.data);
    };

    if (!items.empty())
        for (const Representation& r : items.front().representations()) offerType(r);
    // Does nothing if item 0 had a URL type. Otherwise URIs that only later items hold go here,
    // after item 0's types and before those of the others.
    offerURIs();
    for (size_t i = 1; i < items.size(); ++i)
        for (const Representation& r : items[i].representations()) offerType(r);
    if (!textDone && !uris.isEmpty()) {
        QStringList lines;
        for (const QString& u : uris) {
            const QUrl url(u);
            lines << (url.isLocalFile() ? url.toLocalFile() : u);
        }
        offerText(lines.join(QLatin1Char('\n')).toUtf8());
    }
    return out;
}

} // namespace pasteboard::mime
