/*
 * Turns another program's drop into a stored item by way of a pasteboard snapshot. pasteboardItems
 * reads the drag's formats into items; saveDrop puts them on an in-memory pasteboard, so that the
 * ignore check and the snapshot can work on them as on a copy. Refusals are returned at once,
 * while an accepted drop is saved in a background task that reports through hooks.done.
 */
#include "Quillmar/Capture/DropCapture.h"

#include "Platform/Core/Logger.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/MimeTypes.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "Quillmar/Common/ItemDragPayload.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PersistenceController.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QSet>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("PasteItemView");
    return l;
}

} // namespace

const char* DropCapture::description(Decision d) {
    switch (d) {
    case Decision::accepted: return "accepted";
    case Decision::ownItems: return "own items";
    case Decision::empty: return "empty";
    case Decision::ignored: return "ignored";
    case Decision::excluded: return "excluded";
    case Decision::storeNotReady: return "store not ready";
    }
    return "";
}

std::vector<pasteboard::PasteboardItem> DropCapture::pasteboardItems(const QMimeData& mime) {
    namespace m = pasteboard::mime;
    QStringList formats = mime.formats();
    formats.removeAll(itemDragType());
    qint64 budget = kMaxDropBytes;
    auto read = [&](const QString& target) -> std::optional<QByteArray> {
        if (budget <= 0) return std::nullopt;
        const QByteArray raw = mime.data(target);
        // The size is known once the data has been fetched, so an oversized piece is discarded
        // here. Zeroing the budget also ends reading for the rest of the drop: after 200 MiB, a
        // 100 MiB piece exceeds the 56 MiB left, and later, smaller ones are not asked for.
        if (raw.size() > budget) {
            log().info("A dropped representation is past the size bound and is left out (%lld bytes)", qint64(raw.size()));
            budget = 0;
            return std::nullopt;
        }
        budget -= raw.size();
        // Markers such as the password manager's hint count even when they carry nothing.
        QByteArray data = m::decodeTargetData(target, raw);
        if (data.isEmpty()) return std::nullopt;
        return data;
    };

    QStringList uris;
    // Two passes are needed: the first finds the URI-list target, the second lays out the items
    // with the URIs read from it. If that read gives nothing, the layout is made with no URIs.
    const m::OfferLayout first = m::mapTargets(formats);
    if (!first.uriListTarget.isEmpty())
        if (auto list = read(first.uriListTarget))
            uris = first.uriListTarget == QLatin1String(m::kURIList) ? m::parseURIList(*list) : m::parseGnomeCopiedFiles(*list);
    const m::OfferLayout layout = m::layoutOffer(formats, uris);

    std::vector<pasteboard::PasteboardItem> items;
    for (const auto& offered : layout.items) {
        std::vector<pasteboard::Representation> reps;
        QSet<QString> seen;
        for (const m::OfferedType& t : offered) {
            if (t.type.isEmpty() || seen.contains(t.type)) continue;
            if (!t.uri.isEmpty()) {
                reps.push_back({t.type, t.uri.toUtf8()});
                seen.insert(t.type);
                continue;
            }
            // A type is marked as seen once data arrived, so an empty target lets the next one, or
            // a later entry of the same type, fill it.
            for (const QString& target : t.targets)
                if (auto data = read(target)) {
                    reps.push_back({t.type, *data});
                    seen.insert(t.type);
                    break;
                }
        }
        if (!reps.empty()) items.emplace_back(std::move(reps));
    }
    return items;
}

DropCapture::Decision DropCapture::saveDrop(const QMimeData& mime, const std::optional<desktop::RunningApplication>& source,
                                            PersistenceController& store, Hooks hooks) {
    // Checked before any data is read, so dropping our own item back onto the view stores no
    // second copy.
    if (hasItemDragType(&mime)) return Decision::ownItems;
    if (!store.isLoaded() || !store.viewContext()) return Decision::storeNotReady;

    pasteboard::MemoryPasteboard board(QStringLiteral("drop"));
    board.simulateExternalCopy(pasteboardItems(mime));
    if (board.itemCount() == 0) return Decision::empty;
    if (PasteboardMonitor::ignoresContent(board)) return Decision::ignored;

    if (source && !source->bundleIdentifier.isEmpty())
        if (Application* record = Application::findApplication(source->bundleIdentifier, *store.viewContext()))
            if (ExcludeRule* rule = record->excludeRule(); rule && rule->enabled()) {
                log().debug("Dropped content from an application of the exclusion rules is not stored");
                return Decision::excluded;
            }

    // The snapshot is taken while the drag's data is still at hand; the task below works from
    // input and hooks and does not touch mime.
    CaptureSave::Input input{UniversalPasteboard(board), source && source->isValid() ? source : std::nullopt, false};
    if (input.snapshot.items().empty()) return Decision::empty;
    store.performBackgroundTask([input = std::move(input), hooks = std::move(hooks)](store::Context& context) {
        const CaptureSave::Outcome outcome = CaptureSave::savePasteboardSnapshot(input, context, hooks.willChange);
        if (!hooks.done) return;
        auto* app = QCoreApplication::instance();
        if (!app) return;
        // Queued onto the application object, so done runs in that object's thread. Without an
        // application object done is not called.
        QMetaObject::invokeMethod(app, [done = hooks.done, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
    return Decision::accepted;
}
