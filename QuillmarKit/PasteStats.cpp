/*
 * Keeps the usage counters and first-run flags in one stored record and finds or creates that
 * record. The accessors translate between typed values and the store's keyed values. Both lookups
 * run the same unfiltered request and take its first result; they differ only in what they do when
 * the store has no record.
 */
#include "QuillmarKit/PasteStats.h"

#include "Platform/Core/Logger.h"

using namespace quillmarkit_detail;

namespace {
const platform::Logger logger("PasteStats");
}

QDateTime PasteStats::firstLaunchDate() const { return dateValue(*this, "firstLaunchDate"); }
void PasteStats::setFirstLaunchDate(const QDateTime& date) { setValue(QStringLiteral("firstLaunchDate"), optionalDate(date)); }
qint64 PasteStats::totalCopyCount() const { return integerValue(*this, "totalCopyCount"); }
void PasteStats::setTotalCopyCount(qint64 n) { setValue(QStringLiteral("totalCopyCount"), n); }
qint64 PasteStats::totalPasteCount() const { return integerValue(*this, "totalPasteCount"); }
void PasteStats::setTotalPasteCount(qint64 n) { setValue(QStringLiteral("totalPasteCount"), n); }
qint64 PasteStats::totalItemCount() const { return integerValue(*this, "totalItemCount"); }
void PasteStats::setTotalItemCount(qint64 n) { setValue(QStringLiteral("totalItemCount"), n); }
bool PasteStats::defaultListCreated() const { return boolValue(*this, "defaultListCreated"); }
void PasteStats::setDefaultListCreated(bool on) { setValue(QStringLiteral("defaultListCreated"), on); }
bool PasteStats::defaultExcludeRulesCreated() const { return boolValue(*this, "defaultExcludeRulesCreated"); }
void PasteStats::setDefaultExcludeRulesCreated(bool on) { setValue(QStringLiteral("defaultExcludeRulesCreated"), on); }

store::FetchRequest PasteStats::fetchRequest() { return store::FetchRequest::of<PasteStats>(); }

PasteStats* PasteStats::findPasteStats(store::Context& context) {
    auto found = fetchFirst(context, fetchRequest());
    if (!found.ok()) {
        logger.error("Fetch statistics failed: %{public}s", found.error()->message);
        return nullptr;
    }
    // Null here means either an empty store or, from the branch above, a failed read; only the log
    // tells the two apart.
    return found.value() ? found.value()->as<PasteStats>() : nullptr;
}

PasteStats* PasteStats::getOrCreatePasteStats(store::Context& context) {
    auto found = fetchFirst(context, fetchRequest());
    if (!found.ok()) {
        // Never make a second record because a read failed.
        logger.error("Fetch statistics failed: %{public}s", found.error()->message);
        return nullptr;
    }
    // An existing record is returned untouched, so its first launch date survives later starts.
    if (found.value()) return found.value()->as<PasteStats>();
    auto* stats = context.insert<PasteStats>();
    // Only the launch date is set here; counters and flags are left as the insert made them. UTC
    // keeps the moment independent of the machine's time zone.
    stats->setFirstLaunchDate(QDateTime::currentDateTimeUtc());
    stats->markUnsynced();
    return stats;
}
