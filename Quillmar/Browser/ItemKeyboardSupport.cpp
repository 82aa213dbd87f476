/*
 * Connects the keyboard logic to one item view. CollectionViewHost presents the controller's
 * collection view through a small interface that the key, scroll and quick insert code works with,
 * and answers with empty values while there is no view. ItemKeyboardSupport routes key presses
 * from the view to m_keys, whose actions become signals on the window's view model, and runs quick
 * insert mode against the same host. Both look up the view or model at each call, because
 * callbacks may arrive after those objects are gone.
 */
#include "Quillmar/Browser/ItemKeyboardSupport.h"

#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Browser/HoldModifierKey.h"
#include "Quillmar/Browser/ItemCollectionView.h"
#include "Quillmar/Browser/PasteItemViewController.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QVariantAnimation>

#include <algorithm>

// --- CollectionViewHost ---

CollectionViewHost::CollectionViewHost(PasteItemViewController* controller) : m_controller(controller) {}

// Asked afresh on each use instead of being stored, so the methods below test the result for null.
ItemCollectionView* CollectionViewHost::view() const { return m_controller ? m_controller->collectionView() : nullptr; }

int CollectionViewHost::itemCount() const {
    return m_controller && m_controller->itemsModel() ? m_controller->itemsModel()->count() : 0;
}

bool CollectionViewHost::hasVisibleItems() const { return view() && !view()->visibleRows().isEmpty(); }

QList<int> CollectionViewHost::selectedItems() const { return view() ? view()->selectedRows() : QList<int>(); }

void CollectionViewHost::deselectItem(int item) {
    if (!view()) return;
    QList<int> rows = view()->selectedRows();
    // An item that is not selected ends the call before the view is touched. With rows 2, 5 and 7
    // selected, deselecting 5 sets the selection to 2 and 7.
    if (!rows.removeAll(item)) return;
    view()->selectRowsSilently(rows, /*clearFirst*/ true);
}

void CollectionViewHost::deselectAll() {
    if (view()) view()->clearSelection();
}

void CollectionViewHost::addToSelection(int item, CollectionScrollPosition position) {
    if (!view()) return;
    // Adds to the present selection without announcing it; didSelectItems passes the news to the
    // controller as a separate step.
    view()->selectRowsSilently({item}, /*clearFirst*/ false);
    if (position == CollectionScrollPosition::centeredVertically) view()->scrollToRowCentered(item);
}

void CollectionViewHost::didSelectItems(const QList<int>&) {
    if (m_controller) m_controller->notifySelectionChanged();
}

void CollectionViewHost::scrollToPoint(const QPointF& point) {
    if (view()) view()->scrollToDocumentY(point.y());
}

double CollectionViewHost::scrollAreaTopInset() const { return view() ? view()->scrollInsetTop() : 0; }

// Having no view gives nullopt, which a caller can tell from a real height of 0.
std::optional<double> CollectionViewHost::contentHeight() const {
    if (!view()) return std::nullopt;
    return view()->collectionLayout().contentHeight(itemCount());
}

void CollectionViewHost::pageDown() {
    if (view()) view()->pageDown();
}

void CollectionViewHost::pageUp() {
    if (view()) view()->pageUp();
}

QPointF CollectionViewHost::documentVisibleOrigin() const { return view() ? view()->documentVisibleRect().topLeft() : QPointF(); }

QRectF CollectionViewHost::visibleRect() const { return view() ? view()->documentVisibleRect() : QRectF(); }

QList<ItemCollectionHost::VisibleItem> CollectionViewHost::visibleItems() const {
    QList<VisibleItem> items;
    if (!view()) return items;
    // Frames are in document coordinates, like visibleRect and documentVisibleOrigin, so they can
    // be compared directly without adding the scroll position.
    for (int row : view()->visibleRows()) items << VisibleItem{row, view()->documentFrame(row)};
    return items;
}

void CollectionViewHost::showQuickInsertLabel(int item, const QString& text, bool animated) {
    if (!view()) return;
    view()->setQuickInsertLabel(item, text);
    // Called for each label although the offset is shared by all of them; animateLabels ignores
    // the repeated requests while the first is running.
    animateLabels(kLabelShownOffset, animated);
}

void CollectionViewHost::hideQuickInsertLabels(bool animated) { animateLabels(0, animated); }

void CollectionViewHost::clearQuickInsertLabels() {
    if (view()) view()->clearQuickInsertLabels();
}

// Moves the one offset that all labels share to the target, at once or over 150 ms. A running
// animation towards another target is replaced.
void CollectionViewHost::animateLabels(double to, bool animated) {
    ItemCollectionView* v = view();
    if (!v) return;
    if (m_labelAnimation) {
        // Showing three labels in a row starts one animation with the first and returns here for
        // the other two; otherwise each call would start the movement again.
        if (m_labelAnimation->endValue().toDouble() == to && m_labelAnimation->state() == QAbstractAnimation::Running)
            return;
        m_labelAnimation->stop();
        delete m_labelAnimation;
    }
    // Reached after the old animation has stopped, so it cannot overwrite the value set here.
    if (!animated || v->quickInsertLabelOffset() == to) {
        v->setQuickInsertLabelOffset(to);
        return;
    }
    auto* animation = new QVariantAnimation(v);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::InQuad);
    // Starts from the current offset, so hiding the labels halfway through their appearance turns
    // them back without a jump.
    animation->setStartValue(v->quickInsertLabelOffset());
    animation->setEndValue(to);
    // The view is both the animation's parent and the connection's context, so the lambda's plain
    // pointer is not used after the view is destroyed.
    QObject::connect(animation, &QVariantAnimation::valueChanged, v,
                     [v](const QVariant& value) { v->setQuickInsertLabelOffset(value.toDouble()); });
    m_labelAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

PasteItem* CollectionViewHost::loadedPasteItem(int item) const {
    // A non-null view implies a controller, which is why m_controller needs no test of its own. A
    // row without a visible item view gives null even if the model has an item for it.
    if (!view() || !m_controller->itemsModel() || !view()->hasVisibleItemView(item)) return nullptr;
    return m_controller->itemsModel()->itemAt(item);
}

void CollectionViewHost::selectForContextMenu(int item) {
    if (m_controller) m_controller->selectForContextMenu(item);
}

// --- ItemKeyboardSupport ---

ItemKeyboardSupport::ItemKeyboardSupport(PasteItemViewController* controller)
    : QObject(controller), m_controller(controller), m_view(controller->collectionView()), m_host(controller) {
    // The controller must already have its collection view, since the key handler is installed on
    // it below.
    WindowViewModel* vm = controller->windowViewModel();
    QPointer<WindowViewModel> model(vm);
    QPointer<PasteItemViewController> owner(controller);
    // A replaceable member: the delete key action looks it up at each press, so a function
    // assigned later takes effect.
    deleteSelectedItems = [owner] {
        if (owner) owner->deleteSelectedItems();
    };
    m_keys.onDeleteAction = [this] {
        if (deleteSelectedItems) deleteSelectedItems();
    };
    // Space works as a switch: it closes the quick preview while one is displayed and otherwise
    // opens it for the selected items.
    m_keys.onSpaceAction = [model] {
        if (!model) return;
        if (model->isDisplayingQuickPreview) model->closeQuickPreivew.send();
        else model->quickPreviewSelectedItems.send();
    };
    m_keys.onReturnAction = [model] {
        if (model) model->hitEnterButton.send();
    };
    m_keys.onSelectItemAction = [model](WindowViewModel::SelectionTarget t) {
        if (model) model->selectItem.send(t);
    };
    m_keys.onSelectListAction = [model](WindowViewModel::SelectionTarget t) {
        if (model) model->selectList.send(t);
    };
    m_keys.onEnterSearchAction = [model](std::optional<QString> text) {
        // No text is sent as an empty string, so the search field is focused in either case.
        if (model) model->focusSearchField.send(text.value_or(QString()));
    };
    QPointer<ItemKeyboardSupport> self(this);
    // The handler is stored in the view, which can outlive this object; the guarded pointer then
    // makes it return false.
    controller->collectionView()->keyHandler = [self](QKeyEvent* event) {
        return self && self->m_keys.keyPress(*event, self->m_host);
    };

    // New contents: the labels follow the new visible items.
    connect(controller, &PasteItemViewController::snapshotApplied, this, [this] {
        // Applies the current mode again without animation, since the user did not switch it and
        // the labels only have to move to other items.
        if (m_controller && m_controller->windowViewModel())
            toggleQuickInsertMode(m_controller->windowViewModel()->quickInsertMode.get(), false);
    });
}

ItemKeyboardSupport::~ItemKeyboardSupport() {
    // The view may already be gone by the time the controller's children are destroyed.
    if (m_view) m_view->keyHandler = nullptr;
}

// With the floating panel and the standalone window open at once both controllers hear every
// command; the one in the active window acts (or the visible one when none of ours is active).
bool ItemKeyboardSupport::isFrontController() const {
    if (!m_controller || !m_controller->isVisible()) return false;
    if (m_controller->window()->isActiveWindow()) return true;
    // activeWindow() is null when no window of this application is active. If another of its
    // windows is active, the result is false.
    return QApplication::activeWindow() == nullptr;
}

void ItemKeyboardSupport::performSelectionMove(WindowViewModel::SelectionTarget target) {
    ::performSelectionMove(m_host, target);
}

void ItemKeyboardSupport::scroll(WindowViewModel::ScrollDirection direction) { scrollCollection(m_host, direction); }

void ItemKeyboardSupport::selectItemAfterDeleting(const QList<int>& rows) { ::selectItemAfterDeleting(m_host, rows); }

void ItemKeyboardSupport::toggleQuickInsertMode(QuickInsertMode mode, bool animated) {
    if (!m_controller || !m_controller->windowViewModel()) return;
    // Measured at every toggle, because the layout, the cell style and the inset may have changed
    // since the last one.
    QuickInsertKeys::Geometry geometry;
    geometry.contentInsetTop = m_controller->contentInset().top;
    const ItemLayout layout = m_controller->collectionView()->collectionLayout();
    geometry.cellLineSpace = layout.rowSpacing();
    geometry.cellHeight = layout.rowHeight();
    geometry.grid = m_controller->cellStyle() == PasteListStyle::grid;
    // The key setting is read here too, so a changed quick paste key applies from the next toggle.
    m_quickInsert.toggle(m_host, *m_controller->windowViewModel(), mode, animated, geometry,
                         quickInsertKeyName(sharedDefaults().integer(SettingsKey::quickPaste)));
}

bool ItemKeyboardSupport::quickInsert(QuillmarKeyCode key) {
    // With two controllers open both may receive the key; the one that is not in front returns
    // false, so the item is not inserted twice.
    if (!m_controller || !m_controller->windowViewModel() || !isFrontController()) return false;
    return m_quickInsert.quickInsert(m_host, *m_controller->windowViewModel(), key);
}

// Only looks the item up through the host and, unlike quickInsert, does not ask whether this
// controller is in front.
PasteItem* ItemKeyboardSupport::itemForActions(QuillmarKeyCode key) const { return m_quickInsert.pasteItemForKey(m_host, key); }
