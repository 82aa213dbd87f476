#pragma once
// The editor's model: the rule being edited, its rows, and the Cancel and Save callbacks through
// which the window learns what the user chose. It never writes to the store.

#include "SmartListKit/SmartListModelProtocol.h"

#include "Platform/Store/ManagedObjectContext.h"

#include <functional>
#include <memory>

class SmartListModel : public SmartListModelProtocol {
    Q_OBJECT
public:
    // One row model per condition, in order; no callbacks. `context` is where appBundles() reads
    // the application records (null: the shared store's view context).
    explicit SmartListModel(const FilterRule& filterRule, store::Context* context = nullptr);

    FilterRule filterRule() const override { return m_filterRule; }
    void setFilterRule(const FilterRule& rule) override;
    QList<PredicateTypeModelPtr> predicateTypeModels() const override { return m_predicateTypeModels; }
    void setPredicateTypeModels(const QList<PredicateTypeModelPtr>& models) override;

    // Runs cancelCallback when set.
    void cancel() override;
    // Hands a fresh model built from filterRule alone (new rows, no callbacks) to saveCallback
    // when set; this model is left as it is.
    void save() override;
    // The application records whose desktop entry is installed, in the store's order, with their
    // icons (an empty icon when the record has none that decodes). Fetched on every call.
    QList<AppBundle> appBundles() const override;

    std::function<void()> cancelCallback;
    std::function<void(std::shared_ptr<SmartListModel>)> saveCallback;

    // The rule a new smart list starts from (and a list whose rule does not read): no name,
    // "all", created today.
    static FilterRule newListRule();

private:
    store::Context* context() const;

    FilterRule m_filterRule;
    QList<PredicateTypeModelPtr> m_predicateTypeModels;
    store::Context* m_context;
};
