#pragma once
// The smart-list editor: the list's name, whether an item must match any or all conditions,
// one row per condition, Cancel and Save. It reads and writes only its model.

#include "SmartListKit/SmartListModelProtocol.h"

#include <QHash>
#include <QWidget>

#include <memory>

class PredicateView;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class EditSmartListView : public QWidget {
    Q_OBJECT
public:
    explicit EditSmartListView(std::shared_ptr<SmartListModelProtocol> smartListModel, QWidget* parent = nullptr);

    const std::shared_ptr<SmartListModelProtocol>& smartListModel() const { return m_model; }

    // The enabling rules of the rows' buttons.
    static bool disableRemove(int rowCount) { return rowCount < 2; }
    // Under "all" at most one row of each kind is added; under "any" there is no limit.
    static bool disableAdd(ComposeType composeType, int rowCount);
    // The condition the add button appends: under "any" the application condition, under "all"
    // the default of the first kind no row has yet (none when every kind is taken).
    static std::optional<PredicateType> conditionToAdd(ComposeType composeType, const QList<PredicateTypeModelPtr>& rows,
                                                       const QList<AppBundle>& appBundles);

    // The controls, for tests.
    QLineEdit* nameField() const { return m_nameField; }
    QToolButton* composeButton() const { return m_composeButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    QList<PredicateView*> rows() const;

    // What the buttons do.
    void addPredicate();
    void deletePredicate(const PredicateTypeModelPtr& row);
    void onSave();
    void onCancel();

private:
    void refresh();

    std::shared_ptr<SmartListModelProtocol> m_model;
    QLineEdit* m_nameField;
    QToolButton* m_composeButton;
    QWidget* m_rowsContainer;
    QVBoxLayout* m_rowsLayout;
    QPushButton* m_cancelButton;
    QPushButton* m_saveButton;
    QHash<PredicateTypeModel*, PredicateView*> m_rowViews;
};
