#pragma once
// One condition row of the editor: the kind menu, the value control of the row's kind, and the
// remove and add buttons. The row keeps its widgets for its whole life, so what is typed or
// picked in it stays while rows come and go around it.

#include "SmartListKit/SmartListModelProtocol.h"

#include <QWidget>

#include <functional>

class QDateEdit;
class QLineEdit;
class QMenu;
class QToolButton;
class RoundButton;

class PredicateView : public QWidget {
    Q_OBJECT
public:
    explicit PredicateView(PredicateTypeModelPtr model, QWidget* parent = nullptr);

    const PredicateTypeModelPtr& model() const { return m_model; }
    void setAppBundles(const QList<AppBundle>& appBundles);
    void setDisableAdd(bool on);
    void setDisableRemove(bool on);
    std::function<void(const PredicateTypeModelPtr&)> onDeletePredicate;
    std::function<void()> onAddPredicate;

    // The controls, for the editor's tests.
    QToolButton* kindButton() const { return m_kindButton; }
    QToolButton* appButton() const { return m_appButton; }
    QToolButton* dateButton() const { return m_dateButton; }
    QDateEdit* datePicker() const { return m_datePicker; }
    QToolButton* typeButton() const { return m_typeButton; }
    QLineEdit* textField() const { return m_textField; }
    RoundButton* addButton() const { return m_addButton; }
    RoundButton* removeButton() const { return m_removeButton; }

    // The application condition a row starts from: the desktop's file manager, else the first
    // application offered.
    static PredicateType defaultApplicationCondition(const QList<AppBundle>& appBundles);

private:
    void refresh();
    void rebuildAppMenu();

    PredicateTypeModelPtr m_model;
    QList<AppBundle> m_appBundles;
    QToolButton* m_kindButton;
    QToolButton* m_appButton;
    QMenu* m_appMenu;
    QToolButton* m_dateButton;
    QDateEdit* m_datePicker;
    QToolButton* m_typeButton;
    QLineEdit* m_textField;
    RoundButton* m_removeButton;
    RoundButton* m_addButton;
};
