#pragma once
// Usage statistics and the first-run flags. Each machine makes one record; the records of other
// machines arrive through sync.

#include "QuillmarKit/Syncable.h"

#include "Platform/Store/FetchRequest.h"

#include <QDateTime>

class PasteStats : public Syncable {
public:
    static QString entityName() { return QStringLiteral("PasteStats"); }

    QDateTime firstLaunchDate() const;
    void setFirstLaunchDate(const QDateTime& date);
    qint64 totalCopyCount() const;
    void setTotalCopyCount(qint64 n);
    qint64 totalPasteCount() const;
    void setTotalPasteCount(qint64 n);
    qint64 totalItemCount() const;
    void setTotalItemCount(qint64 n);
    bool defaultListCreated() const;
    void setDefaultListCreated(bool on);
    bool defaultExcludeRulesCreated() const;
    void setDefaultExcludeRulesCreated(bool on);

    static store::FetchRequest fetchRequest();
    // The first record in the store (in creation order); null when there is none.
    static PasteStats* findPasteStats(store::Context& context);
    // That record, or a new one (firstLaunchDate = now, marked unsynced) when there is none;
    // null only when the lookup fails. Saves nothing.
    static PasteStats* getOrCreatePasteStats(store::Context& context);
};
