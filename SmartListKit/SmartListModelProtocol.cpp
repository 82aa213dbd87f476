/*
 * Holds a row's condition beside its date and text placeholders, which change independently until
 * conditionForSave joins them. Each setter emits objectWillChange while the old value is still
 * readable and changed once the new one is in place.
 */
#include "SmartListKit/SmartListModelProtocol.h"

PredicateTypeModel::PredicateTypeModel(const PredicateType& predicateType)
    : m_predicateType(predicateType), m_placeholderDate(QDateTime::currentDateTime()), m_placeholderText(QLatin1String("")) {
    if (predicateType.kind() == PredicateType::CodingKeys::creationDate && !predicateType.creationDateType().isDynamic()) {
        const QDateTime d = predicateType.creationDateType().instant().toDateTime();
        // A date that does not convert leaves the placeholder at the current time.
        if (d.isValid()) m_placeholderDate = d.toLocalTime();
    }
    if (predicateType.kind() == PredicateType::CodingKeys::containText) m_placeholderText = predicateType.string();
}

void PredicateTypeModel::setPredicateType(const PredicateType& p) {
    emit objectWillChange();
    m_predicateType = p;
    emit changed();
}

void PredicateTypeModel::setPlaceholderDate(const QDateTime& d) {
    emit objectWillChange();
    m_placeholderDate = d;
    emit changed();
}

void PredicateTypeModel::setPlaceholderText(const QString& t) {
    emit objectWillChange();
    m_placeholderText = t;
    emit changed();
}

PredicateType PredicateTypeModel::conditionForSave() const {
    switch (m_predicateType.kind()) {
    case PredicateType::CodingKeys::creationDate:
        if (m_predicateType.creationDateType().isDynamic()) return m_predicateType;
        // The picker only moves the placeholder, so the static date inside m_predicateType may be
        // older; the placeholder is the one to store.
        return PredicateType::creationDate(CreationDateType::staticDate(m_placeholderDate));
    case PredicateType::CodingKeys::containText: return PredicateType::containText(m_placeholderText);
    default: return m_predicateType;
    }
}
