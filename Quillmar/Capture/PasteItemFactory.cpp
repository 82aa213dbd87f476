/*
 * Walks a clipboard snapshot item by item, identifies each one by a checksum of its content, and
 * either refreshes the stored item with that checksum or builds a new one. createPasteItems
 * decides how many snapshot items count, upsertPasteItem chooses between refresh and insert, and
 * makePasteItem picks one type to interpret and one base type to file the record under. A
 * PasteItemContent gathers the fields on the way and reaches the new item in a single applyContent
 * at the end. The checksum comes first, because it is both the lookup key and a field of the new
 * record.
 */
#include "Quillmar/Capture/PasteItemFactory.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/AnyPasteboard.h"
#include "Quillmar/Capture/UniversalPasteboardContent.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteStats.h"

#include <QDateTime>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AnyPasteboard");
    return l;
}

// The pair matches in order: `first` against the leading type of item 0, `second` against that of
// item 1. The same two types the other way round do not match.
struct TwoItemRule {
    const char* bundleID;
    QString first;
    QString second;
};

// Applications that put a second pasteboard item beside the content which is only another form
// of the first: with exactly two items, only the first is kept.
const std::vector<TwoItemRule>& twoItemRules() {
    static const std::vector<TwoItemRule> rules = {
        {"com.microsoft.edgemac", CommonPasteboardType::string, CommonPasteboardType::html},
        {"ru.keepcoder.Telegram", CommonPasteboardType::fileURL, CommonPasteboardType::tiff},
        {"net.shinyfrog.bear", CommonPasteboardType::string, QStringLiteral("net.shinyfrog.bear.note-uuid-pasteboard-type")},
    };
    return rules;
}

// An item without types gives an empty string, since first() must not be called on an empty list.
QString firstType(const UniversalPasteboard& snapshot, int index) {
    const QStringList types = snapshot.types(index);
    return types.isEmpty() ? QString() : types.first();
}

} // namespace

PasteItemFactory::Result PasteItemFactory::createPasteItems(const UniversalPasteboard& snapshot, Application* app,
                                                            store::Context& context) {
    int count = int(snapshot.items().size());
    log().debug("Create paste items, pasteboard items count: %ld", count);

    if (count == 2 && app) {
        const QString bundleID = app->bundleID();
        for (const TwoItemRule& rule : twoItemRules()) {
            if (bundleID != QLatin1String(rule.bundleID)) continue;
            // A count of 1 makes the loop below stop after index 0, so the second item is neither
            // checksummed nor stored. A Telegram copy led by fileURL and then tiff is cut to one
            // item; tiff and then fileURL stays at two.
            if (firstType(snapshot, 0) == rule.first && firstType(snapshot, 1) == rule.second) count = 1;
            // Each application has one rule, so the search ends here whether or not the types
            // fitted.
            break;
        }
    }

    Result result;
    for (int i = 0; i < count; ++i) {
        const Upsert r = upsertPasteItem(i, snapshot, app, context);
        log().debug("Create paste item with pasteboard item: %ld result: %{bool}d, created: %s", i, r.item != nullptr,
                    r.created ? "Yes" : "No");
        // An item that cannot be stored is skipped on its own; those after it are still handled.
        if (!r.item) continue;
        if (r.created) result.created << r.item;
        else result.updated << r.item->objectID();
    }
    return result;
}

PasteItemFactory::Upsert PasteItemFactory::upsertPasteItem(int index, const UniversalPasteboard& snapshot,
                                                           Application* app, store::Context& context) {
    // A copy from Word takes the RTF-normalized checksum, any other source or none takes the plain
    // one. Both feed the same lookup, so this choice decides what counts as the same content.
    const bool fromWord = app && app->bundleID() == QLatin1String("com.microsoft.Word");
    const auto checksum = fromWord ? UniversalPasteboardContent::rtfNormalizedChecksum(snapshot, index)
                                   : UniversalPasteboardContent::checksum(snapshot, index);
    // Without a checksum there is no key to look up or store, so an empty Upsert tells the caller
    // to skip this index.
    if (!checksum) return {};

    // The fallback name is for the log line alone; the record gets `app` as it is, null included.
    const QString appName = app && !app->name().isEmpty() ? app->name() : QStringLiteral("App No Name");
    // Checksums stand for content and stay out of the log, as the content does.
    log().debug("Create pasteboardItem for with app %{public}s", appName);

    if (PasteItem* existing = PasteItem::fetchPasteItem(*checksum, context)) {
        log().debug("PasteItem with this checksum is already exists, just update it");
        // The refresh changes only these fields and leaves the stored content alone. The latest
        // source wins, even when this copy has none and `app` is null.
        existing->setApp(app);
        existing->setCopyCount(existing->copyCount() + 1);
        existing->setTimestamp(QDateTime::currentDateTime());
        // Without this, an item copied again after its removal from the history would get a new
        // time but stay flagged as removed.
        existing->setRemovedFromAll(false);
        existing->markUnsynced();
        return {existing, false};
    }

    log().debug("Create new PasteItem");
    PasteItem* item = makePasteItem(index, snapshot, app, *checksum, context);
    if (!item) return {};
    // The total grows only when an item is inserted; a refreshed one raises its own copy count
    // instead. A missing stats record does not stop the item from being created.
    if (PasteStats* stats = PasteStats::findPasteStats(context)) {
        stats->setTotalItemCount(stats->totalItemCount() + 1);
        stats->markUnsynced();
    }
    return {item, true};
}

std::optional<QUrl> PasteItemFactory::webLink(const std::optional<QString>& text) {
    // A newline anywhere, even at the very end, rules the text out, so a link copied together with
    // its line ending stays plain text.
    if (!text || text->isEmpty() || text->contains(QLatin1Char('\n'))) return std::nullopt;
    // StrictMode refuses malformed input such as a raw space, where the tolerant mode would repair
    // it and turn a sentence into a link.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
        scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url;
}

PasteItem* PasteItemFactory::makePasteItem(int index, const UniversalPasteboard& snapshot, Application* app,
                                           const QString& checksum, store::Context& context) {
    using Content = UniversalPasteboardContent;
    const auto first = Content::firstDataType(snapshot, index);
    // Tested before the insert, so that a failure leaves no half-filled record in the context.
    if (!first) {
        log().debug("Create paste item return nil, no data for the first public data");
        return nullptr;
    }
    const QString F = *first;

    std::optional<QString> root;
    // The first match wins, so the order of the base types matters for a type that conforms to
    // several. The result is provisional: the branches below may replace it.
    for (const QString& base : CommonPasteboardType::BaseUniformTypes) {
        if (CommonPasteboardType::isTypeConformsTo(F, base)) {
            root = base;
            break;
        }
    }
    if (root) log().debug("The first type is %{public}s, the root uniform type is: %{public}s", F, *root);

    auto* item = context.insert<PasteItem>();
    const QString bundleID = app ? app->bundleID() : QString();
    if (!bundleID.isEmpty()) item->setAppBundleID(bundleID);
    item->setTimestamp(QDateTime::currentDateTime());
    item->setApp(app);

    PasteItemContent c;
    c.baseUniformType = root;
    c.checksum = checksum;
    // Read whatever the leading type is, since the placeholder, link and color tests below all
    // need it.
    c.text = snapshot.string(index, CommonPasteboardType::string);
    item->markUnsynced();
    log().debug("Create paste item basic info, text length: %ld", c.text ? qint64(c.text->size()) : qint64(-1));

    std::optional<QString> E;
    // The leading type is preferred when it is supported; otherwise the first supported type the
    // item offers is taken.
    if (CommonPasteboardType::SupportedTypes.contains(F)) E = F;
    else E = snapshot.firstAvailableType(index, CommonPasteboardType::SupportedTypes);

    // A formula that comes with rich text is kept as its plain text.
    if (F == QLatin1String("public.mathml") && E == QLatin1String("public.rtf")) E = CommonPasteboardType::string;
    // A picture sent as a placeholder text with the picture's file behind it.
    if (app && bundleID == QLatin1String("com.tencent.qq") && F == CommonPasteboardType::string &&
        c.text == QStringLiteral("[图片]")) {
        // The file URL has to be the last type offered; anywhere else the placeholder text remains
        // the content.
        const QStringList types = snapshot.types(index);
        if (!types.isEmpty() && types.last() == CommonPasteboardType::fileURL) E = CommonPasteboardType::fileURL;
    }

    std::optional<QUrl> imageFile;
    if (E) {
        const QString& e = *E;
        if (e == CommonPasteboardType::url) {
            Content::applyLink(snapshot, index, c);
            c.baseUniformType = CommonPasteboardType::url;
        } else if (e == CommonPasteboardType::fileURL) {
            Content::applyFileURL(snapshot, index, c);
            // Only the location is noted here. The bytes are read further down, when the entries
            // are put together.
            imageFile = Content::fileImageURL(snapshot, index, c);
            c.baseUniformType = CommonPasteboardType::fileURL;
        } else if (e == CommonPasteboardType::html) {
            Content::applyHTML(snapshot, index, c);
            c.baseUniformType = CommonPasteboardType::text;
        } else if (e == CommonPasteboardType::rtf) {
            Content::applyRichText(snapshot, index, c);
            c.baseUniformType = CommonPasteboardType::text;
        } else if (e == CommonPasteboardType::png || e == CommonPasteboardType::jpeg || e == CommonPasteboardType::tiff) {
            Content::applyImage(snapshot, index, e, c);
            c.baseUniformType = CommonPasteboardType::image;
        } else if (e == CommonPasteboardType::string) {
            // Text that is not a web link keeps the root type found above.
            if (const auto url = webLink(c.text)) {
                c.saveURL(*url);
                c.baseUniformType = CommonPasteboardType::url;
            }
        } else if (e == CommonPasteboardType::pdf) {
            Content::applyPDF(snapshot, index, e, c);
        }
    }

    // This follows the type branches, so it tests the text as they leave it in `c`.
    if (c.text && sharedDefaults().boolValue(SettingsKey::enableHexColorAutomaticRecognition)) {
        const auto match = AnyPasteboard::hexColorRegularExpression().match(*c.text);
        if (match.hasMatch()) {
            bool ok = false;
            // The captured digits are read as one base-16 number: 1A2B3C becomes 1715004.
            const int value = match.captured(1).toInt(&ok, 16);
            if (ok) item->setColorHex(value);
            if (!c.baseUniformType) c.baseUniformType = CommonPasteboardType::text;
            c.secondaryUniformType = CommonPasteboardType::color;
        }
    }
    // Last resort: content that fits no base type is filed under its own leading type.
    if (!c.baseUniformType) c.baseUniformType = F;

    // A copy, because the snapshot is const and the list may gain a picture below.
    std::vector<PasteItemDataStruct> entries = snapshot.items().at(size_t(index));
    if (imageFile) {
        const QString path = imageFile->isLocalFile() ? imageFile->toLocalFile() : imageFile->path();
        if (const auto bytes = Content::readCopiedFile(path)) {
            // The picture takes the icon's place in the stored order; without an icon entry it
            // goes last. An unreadable file leaves the entries as captured.
            auto icon = std::find_if(entries.begin(), entries.end(),
                                     [](const PasteItemDataStruct& e) { return e.type == CommonPasteboardType::appleIcon; });
            if (icon != entries.end()) *icon = PasteItemDataStruct{CommonPasteboardType::image, *bytes};
            else entries.push_back(PasteItemDataStruct{CommonPasteboardType::image, *bytes});
        }
    }
    c.itemData = std::move(entries);
    item->applyContent(c);
    return item;
}
