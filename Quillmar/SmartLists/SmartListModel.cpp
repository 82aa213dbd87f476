/*
 * Keeps the rule under edit and its row models as two separate values: replacing one does not
 * update the other. The constructor builds the rows from the rule, and saving passes on the rule
 * alone, so row edits must be put into the rule first. Changes are announced before and after each
 * assignment. Store reads go through the given context or, without one, the shared view context.
 */
#include "Quillmar/SmartLists/SmartListModel.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Desktop/DesktopEntry.h"

#include <QPixmap>

SmartListModel::SmartListModel(const FilterRule& filterRule, store::Context* context)
    : m_filterRule(filterRule), m_context(context) {
    for (const PredicateType& p : filterRule.predicateTypes) m_predicateTypeModels << std::make_shared<PredicateTypeModel>(p);
}

FilterRule SmartListModel::newListRule() {
    return FilterRule{QString(QLatin1String("")), ComposeType::all,
                      {PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today))}};
}

void SmartListModel::setFilterRule(const FilterRule& rule) {
    emit objectWillChange();
    m_filterRule = rule;
    emit changed();
}

void SmartListModel::setPredicateTypeModels(const QList<PredicateTypeModelPtr>& models) {
    emit objectWillChange();
    m_predicateTypeModels = models;
    emit changed();
}

void SmartListModel::cancel() {
    if (cancelCallback) cancelCallback();
}

void SmartListModel::save() {
    if (!saveCallback) return;
    saveCallback(std::make_shared<SmartListModel>(m_filterRule, m_context));
}

store::Context* SmartListModel::context() const {
    if (m_context) return m_context;
    return PersistenceController::shared().viewContext();
}

QList<AppBundle> SmartListModel::appBundles() const {
    QList<AppBundle> out;
    store::Context* c = context();
    if (!c) return out;
    for (Application* app : Application::getAllApplications(*c)) {
        const QString name = app->name();
        const QString id = app->bundleID();
        // A null string means the attribute was not set; a name that is empty but not null passes.
        if (name.isNull() || id.isNull()) continue;
        // Applications that are no longer installed are not offered.
        if (!desktop::DesktopEntryIndex::shared().byId(id)) continue;
        QIcon icon;
        QPixmap pixmap;
        const QByteArray data = app->icon();
        // Image data that does not decode leaves the icon null, and the record is still offered.
        if (!data.isEmpty() && pixmap.loadFromData(data)) icon = QIcon(pixmap);
        out << AppBundle(name, icon, id);
    }
    return out;
}
