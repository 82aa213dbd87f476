#pragma once
// What the smart-list editor edits: a rule, one row model per condition, Cancel and Save, and the
// applications a row can choose from. The editor never touches the item store.

#include "SmartListCore/FilterRule.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// One application a row's application menu offers.
struct AppBundle {
    QString name;
    QString bundleID;
    QIcon icon;

    AppBundle() = default;
    AppBundle(QString n, QIcon i, QString id) : name(std::move(n)), bundleID(std::move(id)), icon(std::move(i)) {}
    bool operator==(const AppBundle& o) const {
        return name == o.name && bundleID == o.bundleID && icon.cacheKey() == o.icon.cacheKey();
    }
};
inline size_t qHash(const AppBundle& a, size_t seed = 0) { return qHashMulti(seed, a.name, a.bundleID, a.icon.cacheKey()); }

// The model of one condition row. The date and text placeholders keep what the user picked or
// typed while the row switches between kinds; Save writes them into the condition.
class PredicateTypeModel : public QObject {
    Q_OBJECT
public:
    // placeholderDate: the condition's static date, else now; placeholderText: the condition's
    // text, else empty.
    explicit PredicateTypeModel(const PredicateType& predicateType);

    const PredicateType& predicateType() const { return m_predicateType; }
    void setPredicateType(const PredicateType& p);
    const QDateTime& placeholderDate() const { return m_placeholderDate; }
    void setPlaceholderDate(const QDateTime& d);
    const QString& placeholderText() const { return m_placeholderText; }
    void setPlaceholderText(const QString& t);

    // The condition Save stores for this row: a static date takes the placeholder date, a text
    // condition the placeholder text; anything else is the condition as it is.
    PredicateType conditionForSave() const;

signals:
    void objectWillChange();
    void changed();

private:
    PredicateType m_predicateType;
    QDateTime m_placeholderDate;
    QString m_placeholderText;
};

using PredicateTypeModelPtr = std::shared_ptr<PredicateTypeModel>;

class SmartListModelProtocol : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual FilterRule filterRule() const = 0;
    virtual void setFilterRule(const FilterRule& rule) = 0;
    virtual QList<PredicateTypeModelPtr> predicateTypeModels() const = 0;
    virtual void setPredicateTypeModels(const QList<PredicateTypeModelPtr>& models) = 0;
    virtual void cancel() = 0;
    virtual void save() = 0;
    // The applications every row's application menu offers (asked again for each drawing).
    virtual QList<AppBundle> appBundles() const = 0;

signals:
    // Before filterRule or predicateTypeModels change, and after (the editor redraws then).
    void objectWillChange();
    void changed();
};
