/*
 * Turns the choices, typing and date picks made in one condition row into setter calls on its
 * PredicateTypeModel. The model answers with its changed signal, and refresh then copies the
 * model's state back into the widgets, so the menu handlers need not update a control themselves.
 * The value controls are built once in the constructor, and refresh only decides which of them
 * show for the current kind. Adding and removing go out through the two callbacks, because a row
 * does not know its neighbours.
 */
#include "SmartListKit/PredicateView.h"

#include "SmartListKit/RoundButton.h"
#include "SmartListKit/SmartListKitBundle.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

// QToolButton does not take ownership of a menu given to setMenu, so the menu is made a child of
// the button and goes away with it.
QToolButton* pullDown(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    stylePullDownButton(b);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMenu(new QMenu(b));
    return b;
}

} // namespace

PredicateType PredicateView::defaultApplicationCondition(const QList<AppBundle>& appBundles) {
    const PredicateType& fileManager = PredicateType::defaultAppBundleID();
    // The default wins when it has an identifier, or when there is nothing to replace it with, so
    // first() below never runs on an empty list. With an empty default and the applications
    // "qm-files" and "firefox", the result is "qm-files".
    if (!fileManager.string().isEmpty() || appBundles.isEmpty()) return fileManager;
    return PredicateType::appBundleID(appBundles.first().bundleID);
}

PredicateView::PredicateView(PredicateTypeModelPtr model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("predicateView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    m_kindButton = pullDown("kindMenu", this);
    for (int i = 0; i < PredicateType::defaultPredicateTypes().size(); ++i) {
        const PredicateType kind = PredicateType::defaultPredicateTypes()[i];
        // The kind is captured by value because the action outlives the loop. m_appBundles is read
        // when the action fires, so the default application follows the latest setAppBundles.
        m_kindButton->menu()->addAction(description(kind), this, [this, kind] {
            // Always the kind's default condition; the placeholders stay as they are.
            m_model->setPredicateType(kind.kind() == PredicateType::CodingKeys::appBundleID ? defaultApplicationCondition(m_appBundles) : kind);
        });
    }
    row->addWidget(m_kindButton);

    m_appButton = pullDown("appMenu", this);
    m_appMenu = m_appButton->menu();
    row->addWidget(m_appButton);

    m_dateButton = pullDown("dateMenu", this);
    for (DynamicDateType t : allDynamicDateTypes())
        m_dateButton->menu()->addAction(description(t), this, [this, t] {
            m_model->setPredicateType(PredicateType::creationDate(CreationDateType::dynamicDate(t)));
        });
    m_dateButton->menu()->addSeparator();
    m_dateButton->menu()->addAction(smartListKitString("creation-date.is-the-date"), this, [this] {
        // Starting from the placeholder brings back a date picked earlier in this row, even after
        // a dynamic date was chosen in between.
        m_model->setPredicateType(PredicateType::creationDate(CreationDateType::staticDate(m_model->placeholderDate())));
    });
    row->addWidget(m_dateButton);

    m_datePicker = new QDateEdit(this);
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    connect(m_datePicker, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        // The calendar date changes; the condition catches up on Save.
        const QDateTime old = m_model->placeholderDate();
        // Only the day is replaced: 2024-03-15 14:00 moved to the 20th stays at 14:00. An
        // unchanged day is not written, which spares a needless changed signal.
        if (old.date() != date) m_model->setPlaceholderDate(QDateTime(date, old.time()));
    });
    row->addWidget(m_datePicker);

    m_typeButton = pullDown("typeMenu", this);
    for (const ContentType& c : ContentType::allContentTypes()) {
        const QString uti = c.uniformType;
        m_typeButton->menu()->addAction(c.description, this, [this, uti] { m_model->setPredicateType(PredicateType::uniformType(uti)); });
    }
    row->addWidget(m_typeButton);

    m_textField = new QLineEdit(this);
    m_textField->setObjectName(QStringLiteral("keywordsField"));
    m_textField->setPlaceholderText(smartListKitString("predicate.keywords"));
    m_textField->setMinimumWidth(200);
    // textEdited fires for the user's typing but not for setText, so the text refresh writes does
    // not come back to the model as an edit.
    connect(m_textField, &QLineEdit::textEdited, this, [this](const QString& t) { m_model->setPlaceholderText(t); });
    row->addWidget(m_textField);

    row->addStretch(1);
    m_removeButton = new RoundButton(RoundButton::ButtonType::remove, [this] {
        if (onDeletePredicate) onDeletePredicate(m_model);
    }, this);
    m_addButton = new RoundButton(RoundButton::ButtonType::add, [this] {
        if (onAddPredicate) onAddPredicate();
    }, this);
    row->addWidget(m_removeButton);
    row->addWidget(m_addButton);

    // This comes after all the controls exist, because refresh touches each of them. The row is
    // the receiver, so the connection ends with it even if the shared model lives on.
    connect(m_model.get(), &PredicateTypeModel::changed, this, &PredicateView::refresh);
    refresh();
}

void PredicateView::setAppBundles(const QList<AppBundle>& appBundles) {
    m_appBundles = appBundles;
    // The button's title also depends on the list: "firefox" turns into the application's name
    // once it is offered, hence the refresh after the menu is rebuilt.
    rebuildAppMenu();
    refresh();
}

void PredicateView::rebuildAppMenu() {
    m_appMenu->clear();
    for (const AppBundle& app : m_appBundles) {
        const QString id = app.bundleID;
        m_appMenu->addAction(app.icon, app.name, this, [this, id] { m_model->setPredicateType(PredicateType::appBundleID(id)); });
    }
}

void PredicateView::setDisableAdd(bool on) { m_addButton->setEnabled(!on); }
void PredicateView::setDisableRemove(bool on) { m_removeButton->setEnabled(!on); }

void PredicateView::refresh() {
    const PredicateType& p = m_model->predicateType();
    using CK = PredicateType::CodingKeys;
    m_kindButton->setText(description(p));
    m_appButton->setVisible(p.kind() == CK::appBundleID);
    m_dateButton->setVisible(p.kind() == CK::creationDate);
    // The kind is tested first, so the date type is only asked of a creation date condition.
    m_datePicker->setVisible(p.kind() == CK::creationDate && !p.creationDateType().isDynamic());
    m_typeButton->setVisible(p.kind() == CK::uniformType);
    m_textField->setVisible(p.kind() == CK::containText);

    if (p.kind() == CK::appBundleID) {
        // The identifier stands in as the title until a match is found, so an application that is
        // not offered still shows something, without an icon.
        QString title = p.string();
        QIcon icon;
        for (const AppBundle& app : m_appBundles)
            if (app.bundleID == p.string()) {
                title = app.name;
                icon = app.icon;
                break;
            }
        m_appButton->setText(title);
        m_appButton->setIcon(icon);
    }
    if (p.kind() == CK::creationDate) m_dateButton->setText(description(p.creationDateType()));
    if (p.kind() == CK::uniformType) {
        QString title = p.string();
        for (const ContentType& c : ContentType::allContentTypes())
            if (c.uniformType == p.string()) {
                title = c.description;
                break;
            }
        m_typeButton->setText(title);
    }
    // While the user types, the model already holds the field's text and nothing is written.
    // Setting it again would move the cursor to the end in the middle of an edit.
    if (m_textField->text() != m_model->placeholderText()) m_textField->setText(m_model->placeholderText());
    const QDate date = m_model->placeholderDate().date();
    if (m_datePicker->date() != date) {
        // Without the blocker, a date the picker adjusted to its own range would run the
        // dateChanged handler and overwrite the model's date.
        const QSignalBlocker block(m_datePicker);
        m_datePicker->setDate(date);
    }
}
