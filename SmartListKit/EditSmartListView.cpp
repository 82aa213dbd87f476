/*
 * Builds the form for editing a smart list's rule and keeps it in step with a shared model. Edits
 * to the name, the composition and the set of rows are written to the model, and the model's
 * changed signal runs refresh, which brings the widgets up to date. The view keeps no copy of the
 * rule; what it holds itself is a map from row models to row widgets, so that a widget lives as
 * long as its model is listed. The conditions are collected from the rows when the user saves.
 */
#include "SmartListKit/EditSmartListView.h"

#include "SmartListKit/PredicateView.h"
#include "SmartListKit/SmartListKitBundle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// Under "all" each kind of condition is offered once, so adding stops when there are as many rows
// as kinds: with four kinds, at the fourth row. Under "any" there is no limit, since several
// applications can be alternatives.
bool EditSmartListView::disableAdd(ComposeType composeType, int rowCount) {
    return composeType == ComposeType::all && rowCount >= PredicateType::allCodingKeys().size();
}

// Under "any" the new row is always an application condition, even if there is one already. Under
// "all" it is the first kind, in the order of allCodingKeys, that no row uses yet; the result is
// empty when all are taken.
std::optional<PredicateType> EditSmartListView::conditionToAdd(ComposeType composeType, const QList<PredicateTypeModelPtr>& rows,
                                                               const QList<AppBundle>& appBundles) {
    if (composeType == ComposeType::any) return PredicateView::defaultApplicationCondition(appBundles);
    for (PredicateType::CodingKeys kind : PredicateType::allCodingKeys()) {
        const bool taken = std::any_of(rows.begin(), rows.end(), [&](const PredicateTypeModelPtr& r) { return r->predicateType().kind() == kind; });
        if (taken) continue;
        // Each kind needs a case here. One without a case would fall out of the switch, and the
        // loop would move on to the next free kind.
        switch (kind) {
        case PredicateType::CodingKeys::appBundleID: return PredicateView::defaultApplicationCondition(appBundles);
        case PredicateType::CodingKeys::creationDate: return PredicateType::defaultCreationDate();
        case PredicateType::CodingKeys::uniformType: return PredicateType::defaultUniformType();
        case PredicateType::CodingKeys::containText: return PredicateType::defaultContainText();
        }
    }
    return std::nullopt;
}

EditSmartListView::EditSmartListView(std::shared_ptr<SmartListModelProtocol> smartListModel, QWidget* parent)
    : QWidget(parent), m_model(std::move(smartListModel)) {
    setObjectName(QStringLiteral("editSmartListView"));
    setMinimumSize(640, 270);
    auto* stack = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(smartListKitString("smart-list.name")));
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("nameField"));
    // textEdited fires for typing but not for setText, so the text that refresh writes does not
    // come back here as an edit.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        FilterRule rule = m_model->filterRule();
        rule.ruleName = text;
        m_model->setFilterRule(rule);
    });
    // Return in the name field saves, as the Save button would.
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] {
        // Return is reported whatever the state of the button, so the check is what keeps a rule
        // with an empty name from being saved this way.
        if (m_saveButton->isEnabled()) onSave();
    });
    nameRow->addWidget(m_nameField, 1);
    stack->addLayout(nameRow);

    auto* composeRow = new QHBoxLayout;
    composeRow->addWidget(new QLabel(smartListKitString("smart-list.contains-messages-that-match")));
    m_composeButton = new QToolButton;
    m_composeButton->setObjectName(QStringLiteral("composeMenu"));
    stylePullDownButton(m_composeButton);
    auto* composeMenu = new QMenu(m_composeButton);
    for (ComposeType t : allComposeTypes())
        composeMenu->addAction(description(t), this, [this, t] {
            // Changes a copy of the current rule so that its name is kept. The button's label is
            // not set here but in refresh.
            FilterRule rule = m_model->filterRule();
            rule.composeType = t;
            m_model->setFilterRule(rule);
        });
    m_composeButton->setMenu(composeMenu);
    composeRow->addWidget(m_composeButton);
    composeRow->addWidget(new QLabel(smartListKitString("smart-list.of-the-following-conditions:")));
    composeRow->addStretch(1);
    stack->addLayout(composeRow);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("conditionList"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("conditionFrame"));
    // The selector names this one frame. A plain QFrame rule would also draw the border around
    // labels and other frames inside it.
    frame->setStyleSheet(QStringLiteral("QFrame#conditionFrame { border: 1px solid rgba(128, 128, 128, 77); }"));
    auto* frameLayout = new QVBoxLayout(frame);
    // Leaves one pixel free on each side, so the scroll area does not cover the border.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(scroll);
    m_rowsContainer = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rowsContainer);
    // The stretch stays the last entry, because rows are inserted before it by index. It takes up
    // the spare height and keeps the rows at the top.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(m_rowsContainer);
    stack->addWidget(frame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(smartListKitString("common.cancel"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setMinimumWidth(80);
    m_saveButton = new QPushButton(smartListKitString("common.save"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setMinimumWidth(80);
    m_saveButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &EditSmartListView::onCancel);
    connect(m_saveButton, &QPushButton::clicked, this, &EditSmartListView::onSave);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);
    stack->addLayout(buttons);

    connect(m_model.get(), &SmartListModelProtocol::changed, this, &EditSmartListView::refresh);
    // Comes last because refresh uses the name field, both kinds of button and the row layout,
    // which must all exist by then.
    refresh();
}

// Follows the order of the models, not that of the map, and skips a model that has no view yet.
QList<PredicateView*> EditSmartListView::rows() const {
    QList<PredicateView*> out;
    for (const PredicateTypeModelPtr& m : m_model->predicateTypeModels())
        if (PredicateView* v = m_rowViews.value(m.get())) out << v;
    return out;
}

void EditSmartListView::refresh() {
    const FilterRule rule = m_model->filterRule();
    // Written only when it differs. setText moves the cursor to the end, which would disturb
    // typing in the middle of the name.
    if (m_nameField->text() != rule.ruleName) m_nameField->setText(rule.ruleName);
    m_composeButton->setText(description(rule.composeType));
    // Only a truly empty name blocks saving; the text is not trimmed, so a single space counts as
    // a name.
    m_saveButton->setEnabled(!rule.ruleName.isEmpty());

    const QList<PredicateTypeModelPtr> models = m_model->predicateTypeModels();
    // Rows keep their identity: a row model's view is made once and kept while the model is listed.
    QSet<PredicateTypeModel*> listed;
    for (const PredicateTypeModelPtr& m : models) listed.insert(m.get());
    for (auto it = m_rowViews.begin(); it != m_rowViews.end();) {
        if (!listed.contains(it.key())) {
            m_rowsLayout->removeWidget(it.value());
            it.value()->hide();
            // The refresh may have been started by this row's own delete button. Deleting the
            // widget at once would destroy it while its handler is still running, so it is hidden
            // now and deleted from the event loop.
            it.value()->deleteLater();
            it = m_rowViews.erase(it);
        } else {
            ++it;
        }
    }
    const int n = int(models.size());
    for (int i = 0; i < n; ++i) {
        const PredicateTypeModelPtr& m = models[i];
        PredicateView* view = m_rowViews.value(m.get());
        if (!view) {
            view = new PredicateView(m, m_rowsContainer);
            view->onAddPredicate = [this] { addPredicate(); };
            view->onDeletePredicate = [this](const PredicateTypeModelPtr& row) { deletePredicate(row); };
            m_rowViews.insert(m.get(), view);
        }
        // Moves only rows that are out of place. If B is deleted from A, B, C, then C already sits
        // at index 1 and is not touched.
        if (m_rowsLayout->indexOf(view) != i) {
            m_rowsLayout->removeWidget(view);
            m_rowsLayout->insertWidget(i, view);
        }
        // A child created after its parent is already on screen stays hidden until it is shown.
        view->show();
        view->setAppBundles(m_model->appBundles());
        view->setDisableRemove(disableRemove(n));
        // Set on all rows at every refresh, because a change in the row count or the composition
        // affects each of them, not just the new one.
        view->setDisableAdd(disableAdd(rule.composeType, n));
    }
}

void EditSmartListView::addPredicate() {
    QList<PredicateTypeModelPtr> rows = m_model->predicateTypeModels();
    const auto condition = conditionToAdd(m_model->filterRule().composeType, rows, m_model->appBundles());
    // Nothing is left to offer under "all"; the model is not touched.
    if (!condition) return;
    rows << std::make_shared<PredicateTypeModel>(*condition);
    m_model->setPredicateTypeModels(rows);
}

void EditSmartListView::deletePredicate(const PredicateTypeModelPtr& row) {
    QList<PredicateTypeModelPtr> rows = m_model->predicateTypeModels();
    // Compares by address, not content, since under "any" two rows may hold equal conditions and
    // only the chosen one should go.
    rows.removeIf([&](const PredicateTypeModelPtr& r) { return r.get() == row.get(); });
    m_model->setPredicateTypeModels(rows);
}

void EditSmartListView::onSave() {
    const FilterRule current = m_model->filterRule();
    // Starts with no conditions and fills them from the rows in their order, so a deleted row
    // leaves nothing behind from the earlier rule.
    FilterRule rule{current.ruleName, current.composeType, {}};
    for (const PredicateTypeModelPtr& row : m_model->predicateTypeModels()) rule.predicateTypes << row->conditionForSave();
    // The completed rule must reach the model before save is called; otherwise the model would
    // save without the conditions gathered here.
    m_model->setFilterRule(rule);
    m_model->save();
}

// Resets no widget; ending the edit is left to the model.
void EditSmartListView::onCancel() { m_model->cancel(); }
