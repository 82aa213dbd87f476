/*
 * Shows the fetched lists as a row of cells and keeps that row in step with the store and with the
 * view model's selected list. The strip turns wheel and drag events into calls on the controller,
 * which holds the cells. m_cells follows the fetched order, so one index serves both cells and
 * lists; m_arrangement is a temporary shown order, and m_slots holds the places last laid out for
 * the shown order. Store changes are gathered one by one and applied together when the change set
 * ends. A selection made here goes to the view model, and its echo stops where the cell is already
 * selected.
 */
#include "Quillmar/Panel/PasteListViewController.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Panel/ListsBarRules.h"
#include "Quillmar/Panel/PasteListCell.h"
#include "Quillmar/Panel/PasteViewController.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const platform::Logger& log() {
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are constructed.
    static const platform::Logger l("PasteListView");
    return l;
}

constexpr int kCellHeight = 28;
constexpr int kMinimumCellWidth = 24;

// A "+" drawn for the add button.
QIcon addIcon() {
    QPixmap pm(32, 32);
    // A new pixmap holds undefined pixels until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(128, 128, 128), 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(16, 7), QPointF(16, 25));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    return QIcon(pm);
}

} // namespace

// ---- the strip ----

PasteListCollectionView::PasteListCollectionView(PasteListViewController* controller, QWidget* parent)
    : QScrollArea(parent), m_controller(controller) {
    setObjectName(QStringLiteral("PasteListCollectionView"));
    setAccessibleName(QStringLiteral("PasteListCollectionView"));
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // The hidden scroll bar still holds the scroll position: originX and scrollToX read and set
    // its value.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutCells sizes the strip to the cells. A resizable widget would be stretched to the
    // viewport by the scroll area instead.
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("PasteListStrip"));
    strip->setAutoFillBackground(false);
    // The scroll area takes ownership of the strip, and through it of the cells parented to it.
    setWidget(strip);
    setAcceptDrops(true);
}

int PasteListCollectionView::originX() const { return horizontalScrollBar()->value(); }

// The scroll bar clamps the value to its range, so callers may pass a target beyond either end:
// -110 scrolls to the start.
void PasteListCollectionView::scrollToX(int x) { horizontalScrollBar()->setValue(x); }

// Gathers the facts about the turn and the strip and leaves the decision to
// horizontalScrollTarget. No target means that the scroll area handles the event in its usual way.
void PasteListCollectionView::wheelEvent(QWheelEvent* event) {
    listsbar::WheelInput in;
    in.hasPhase = event->phase() != Qt::NoScrollPhase;
    const QPointingDevice* device = event->pointingDevice();
    // An event without a device counts as coming from a mouse.
    in.fromMouse = !device || device->type() == QInputDevice::DeviceType::Mouse;
    // Qt reports 120 units for a usual wheel notch, so one notch gives 1.0 and a half notch back
    // gives -0.5.
    in.deltaY = event->angleDelta().y() / 120.0;
    listsbar::ClipGeometry clip;
    clip.hasDocument = widget() != nullptr;
    clip.originX = originX();
    clip.boundsWidth = viewport()->width();
    clip.documentWidth = widget() ? widget()->width() : 0;
    const std::optional<double> x = listsbar::horizontalScrollTarget(in, clip);
    if (!x) {
        QScrollArea::wheelEvent(event);
        return;
    }
    scrollToX(int(std::lround(*x)));
    event->accept();
}

void PasteListCollectionView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The cells are centred on the viewport's height, so they are placed again after it changes.
    m_controller->layoutCells(false);
}

namespace {
QPoint stripPoint(const PasteListCollectionView* view, const QPointF& viewportPos) {
    // Mapping into the strip adds the scroll offset: with the strip scrolled by 200, viewport x 10
    // becomes strip x 210. The controller's hit tests expect strip coordinates.
    return view->documentView()->mapFrom(view->viewport(), viewportPos.toPoint());
}

Qt::DropAction qtAction(PasteListViewController::DropOperation op) {
    switch (op) {
    case PasteListViewController::DropOperation::move: return Qt::MoveAction;
    case PasteListViewController::DropOperation::copy: return Qt::CopyAction;
    case PasteListViewController::DropOperation::none: break;
    }
    return Qt::IgnoreAction;
}

void answer(QDragMoveEvent* event, PasteListViewController::DropOperation op) {
    const Qt::DropAction action = qtAction(op);
    // An operation the drag source does not offer is refused too: a proposed move is ignored when
    // the source permits only a copy.
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}
} // namespace

void PasteListCollectionView::dragEnterEvent(QDragEnterEvent* event) {
    // Whether a place takes the drop is decided while the pointer moves.
    event->accept();
    answer(event, m_controller->validateDrop(event->mimeData(), event->source(), stripPoint(this, event->position())));
    // answer may have ignored the event. Qt sends move events only to a widget that accepted the
    // enter, so without this a drag entering over an unsuitable place could not find a suitable
    // one later.
    event->accept();
}

void PasteListCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    answer(event, m_controller->validateDrop(event->mimeData(), event->source(), stripPoint(this, event->position())));
}

void PasteListCollectionView::dragLeaveEvent(QDragLeaveEvent* event) {
    // No drop follows a leave, so the highlights and the temporary cell order of the drag are
    // undone here.
    m_controller->clearDropTargetHighlights();
    m_controller->restoreArrangement();
    event->accept();
}

void PasteListCollectionView::dropEvent(QDropEvent* event) {
    const QPoint p = stripPoint(this, event->position());
    // Validated again for the drop's own position, which need not be that of the last move event.
    const PasteListViewController::DropOperation op = m_controller->validateDrop(event->mimeData(), event->source(), p);
    const Qt::DropAction action = qtAction(op);
    // acceptDrop runs only after validation gave an operation. A refusal at either step puts the
    // bar back as it was before the drag.
    if (action == Qt::IgnoreAction || !m_controller->acceptDrop(event->mimeData(), event->source(), p)) {
        m_controller->clearDropTargetHighlights();
        m_controller->restoreArrangement();
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

// ---- the controller ----

PasteListViewController::PasteListViewController(WindowViewModel* viewModel, store::ManagedObjectContext* context,
                                                 QWidget* parent)
    : QWidget(parent), prompts(std::make_shared<ListCommandPrompts>()), m_viewModel(viewModel), m_context(context) {
    setObjectName(QStringLiteral("PasteListView"));
    viewDidLoad();
}

PasteListViewController::~PasteListViewController() {
    // Subscriptions and store signals are cut before the members are destroyed, so no callback
    // reaches a half-destroyed bar.
    anyCancellable.cancelAll();
    if (m_frc) m_frc->disconnect(this);
    log().debug("PasteListViewController deinit");
}

store::ManagedObjectContext* PasteListViewController::context() const {
    // Looked up on each call and not stored, so a bar made before the shared store has loaded can
    // pick up its context later.
    return m_context ? m_context : PersistenceController::shared().viewContext();
}

void PasteListViewController::viewDidLoad() {
    log().info("PasteListViewController view did load");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);
    m_collectionView = new PasteListCollectionView(this, this);
    // The stretch factor gives the strip the width that the fixed-size add button leaves over.
    layout->addWidget(m_collectionView, 1);
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setAutoRaise(true);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setIcon(addIcon());
    m_addButton->setIconSize(QSize(14, 14));
    m_addButton->setFixedSize(24, 24);
    connect(m_addButton, &QToolButton::clicked, this, [this] { onAddNewList(m_addButton); });
    layout->addWidget(m_addButton);

    // The prototype measures cells and is never shown.
    m_protoTypeListCell = new PasteListCell(this);
    m_protoTypeListCell->hide();
    m_protoTypeListCell->setAttribute(Qt::WA_DontShowOnScreen);

    // The lists arrive after the view is set up, as the start selection does.
    QPointer<PasteListViewController> self(this);
    // By the time this runs, the strip and the prototype cell exist; building and measuring the
    // cells needs both.
    QTimer::singleShot(0, this, [self] {
        if (self) self->setUpFetchedResultsController();
    });
    bindViewModel();
}

void PasteListViewController::bindViewModel() {
    log().info("PasteListViewController bind view model");
    WindowViewModel* vm = m_viewModel;
    // Without a view model the bar still shows its lists, but it answers no commands.
    if (!vm) return;
    QPointer<PasteListViewController> self(this);
    anyCancellable << vm->selectList.sink([self](const WindowViewModel::SelectionTarget& target) {
        if (!self) return;
        switch (target) {
        case WindowViewModel::SelectionTarget::first: self->selectFirstList(); break;
        case WindowViewModel::SelectionTarget::last: self->selectLastList(); break;
        case WindowViewModel::SelectionTarget::previous: self->selectPreviousList(); break;
        case WindowViewModel::SelectionTarget::next: self->selectNextList(); break;
        case WindowViewModel::SelectionTarget::empty: break;
        }
    });
    anyCancellable << vm->quickSelectList.sink([self](const platform::Void&) {
        if (self && self->isInWindowInUse()) self->showQuickSelectListMenu();
    });
    anyCancellable << vm->onSelectPasteList.sink([self](const std::pair<int, PasteList*>& v) {
        if (self) self->selectPasteList(v.first, v.second);
    });
    // Both windows' bars show the one selected list.
    anyCancellable << vm->selectedList.publisher().receiveOnMain().sink([self](PasteList* const& list) {
        if (self) self->followSelectedList(list);
    });
    // A store that loads after the bar was made.
    anyCancellable << vm->coreDataIsReady.publisher().dropFirst().receiveOnMain().sink([self](const bool& ready) {
        // The deferred set-up may already have made the controller; a second one is not wanted
        // then.
        if (self && ready && !self->m_frc) self->setUpFetchedResultsController();
    });
}

bool PasteListViewController::isInWindowInUse() const {
    // The nearest PasteViewController among the parents decides. A bar that stands outside one
    // counts as in use.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* content = qobject_cast<PasteViewController*>(w)) return content->isCommandTarget();
    return true;
}

store::FetchedResultsController* PasteListViewController::fetchedResultsController() {
    // The first successful call also builds the cells, so even numberOfItems or listAt can fill
    // the bar as a side effect.
    if (!m_frc) setUpFetchedResultsController();
    return m_frc.get();
}

void PasteListViewController::setUpFetchedResultsController() {
    if (m_frc) return;
    store::ManagedObjectContext* c = context();
    if (!c) return;
    // Assigned before reloadData runs, because reloadData asks for the controller again through
    // numberOfItems and must find this one.
    m_frc = std::make_unique<store::FetchedResultsController>(PasteList::listFetchRequest(), c);
    // A failed fetch leaves the bar empty until the store reports lists.
    if (auto err = m_frc->performFetch()) log().error("Fetch lists error: %{public}s", err->message);
    // Single changes are only recorded. The cells are touched once, when didChangeContent reports
    // the end of the set.
    connect(m_frc.get(), &store::FetchedResultsController::didChangeObject, this,
            [this](const store::ObjectID&, store::FetchedResultsController::ChangeType type, int oldIndex, int newIndex) {
                recordChange(type, oldIndex, newIndex);
            });
    connect(m_frc.get(), &store::FetchedResultsController::didChangeContent, this, [this] { applyChanges(); });
    reloadData();
}

int PasteListViewController::numberOfItems() {
    store::FetchedResultsController* frc = fetchedResultsController();
    return frc ? frc->count() : 0;
}

PasteList* PasteListViewController::listAt(int index) {
    store::FetchedResultsController* frc = fetchedResultsController();
    if (!frc || index < 0 || index >= frc->count()) return nullptr;
    return frc->objectAt<PasteList>(index);
}

PasteListCell* PasteListViewController::cellAt(int index) const {
    // Checked against the cells and not the fetched lists, as the two counts can differ until
    // applyChanges has run.
    return index >= 0 && index < m_cells.size() ? m_cells[index] : nullptr;
}

std::optional<int> PasteListViewController::indexOfList(const PasteList* list) {
    store::FetchedResultsController* frc = fetchedResultsController();
    if (!frc || !list) return std::nullopt;
    // Compared by object ID, not by pointer.
    const int i = frc->indexOf(list->objectID());
    if (i < 0) return std::nullopt;
    return i;
}

QSize PasteListViewController::itemSize(int index) {
    // An index without a list is measured as an empty name, which still gives a cell of at least
    // the minimum width.
    PasteList* list = listAt(index);
    const QString name = list ? list->name() : QString();
    ListTitleLabel* label = m_protoTypeListCell->nameLabel();
    label->setText(name.isNull() ? QString(QLatin1String("")) : name);
    // The name's width and the cell's margins around it.
    const QMargins inner = m_protoTypeListCell->contentView()->layout()->contentsMargins();
    const int text = label->fontMetrics().horizontalAdvance(label->text());
    // With margins of 8 on both sides, a 40 pixel name gives 40 + 16 + 2 = 58. A 4 pixel name
    // gives 22 and is raised to 24.
    return QSize(std::max(kMinimumCellWidth, text + inner.left() + inner.right() + 2), kCellHeight);
}

// ---- cells ----

PasteListCell* PasteListViewController::makeCell(int index) {
    auto* cell = new PasteListCell(m_collectionView->documentView());
    connect(cell, &PasteListCell::pressed, this, [this](PasteListCell* c) {
        // The index is looked up at the press, since the cell may have shifted since it was made.
        // A cell already taken out of the bar but not yet deleted gives -1 and is ignored.
        const int i = int(m_cells.indexOf(c));
        if (i < 0) return;
        deselectAll();
        selectItemManually(i, ScrollPosition::none, true);
    });
    connect(cell, &PasteListCell::dragRequested, this, [this](PasteListCell* c) {
        // The drag runs from the event loop, never inside the cell's own mouse handling: the
        // cell may go while the drag runs.
        QPointer<PasteListCell> cell(c);
        QTimer::singleShot(0, this, [this, cell] {
            if (cell) startListDrag(cell);
        });
    });
    configureCell(cell, index);
    // A child added to a parent that is already visible stays hidden until it is shown.
    cell->show();
    return cell;
}

std::function<void()> PasteListViewController::listCommand(PasteList* list, void (PasteListViewController::*command)(PasteList*)) {
    QPointer<PasteListViewController> self(this);
    // The ID is captured instead of the pointer, because the returned function stays in the cell
    // and may run after the list object has gone.
    const store::ObjectID id = list ? list->objectID() : store::ObjectID();
    return [self, id, command] {
        if (!self) return;
        // After the menu has closed, from the event loop: the command's dialogs never run inside
        // the menu, and the list is looked up again (it may have gone meanwhile).
        QTimer::singleShot(0, self, [self, id, command] {
            if (!self || !self->context()) return;
            auto* list = self->context()->existingObject<PasteList>(id);
            if (list && !list->isDeleted()) (self->*command)(list);
        });
    };
}

void PasteListViewController::configureCell(PasteListCell* cell, int index) {
    PasteList* list = listAt(index);
    cell->windowViewModel = m_viewModel;
    cell->context = context();
    cell->setPasteList(list);
    // The callbacks are tied to one list, so a cell that now stands for another index must get new
    // ones; applyChanges relies on this for the cells it keeps.
    cell->onEditListSelected = listCommand(list, &PasteListViewController::editList);
    cell->onImportContentSelected = listCommand(list, &PasteListViewController::importContent);
    cell->onDatabaseViewSelected = listCommand(list, &PasteListViewController::openDatabaseView);
    cell->onDeleteListSelected = listCommand(list, &PasteListViewController::confirmDeleteList);
    // Keeps the highlight of a selected cell that is configured again.
    cell->setSelected(cell == m_selectedCell);
}

void PasteListViewController::reloadData() {
    for (PasteListCell* c : m_cells) {
        c->hide();
        // Deleted from the event loop, so a cell whose own handler is still running is not
        // destroyed beneath it. Hiding it takes it off the strip at once.
        c->deleteLater();
    }
    m_cells.clear();
    // It points to the same cells as m_cells and must not outlast them; a filled arrangement would
    // also be laid out in place of the new cells.
    m_arrangement.clear();
    m_selectedCell = nullptr;
    const int n = numberOfItems();
    for (int i = 0; i < n; ++i) m_cells << makeCell(i);
    layoutCells(false);
    // The start selection: the view model's list, without telling the view model again.
    if (m_viewModel)
        if (auto i = indexOfList(m_viewModel->selectedList.get())) {
            log().info("PasteListViewController select the selected list");
            // The cell is shown as selected without calling didSelectItem, as the view model
            // already holds this list.
            selectItemManually(*i, ScrollPosition::none, false);
        }
}

// Places the cells in the shown order and sizes the strip to fit. Widths 60 and 40 with a gap of 3
// start at x 0 and 63; x ends at 106, and dropping the last gap gives a strip 103 wide.
void PasteListViewController::layoutCells(bool animated) {
    QWidget* strip = m_collectionView->documentView();
    const QList<PasteListCell*>& order = m_arrangement.isEmpty() ? m_cells : m_arrangement;
    const int height = std::max(kCellHeight, m_collectionView->viewport()->height());
    int x = 0;
    m_slots.clear();
    for (int i = 0; i < order.size(); ++i) {
        PasteListCell* cell = order[i];
        // During a drag the shown position differs from the fetched index, and itemSize needs the
        // latter.
        const int index = int(m_cells.indexOf(cell));
        const QSize size = itemSize(index);
        const QRect target(x, (height - size.height()) / 2, size.width(), size.height());
        // The final place is stored even while the cell is still moving towards it, so indexAt
        // does not depend on the animation.
        m_slots << target;
        if (animated && cell->isVisible() && cell->geometry() != target) {
            // The animation is a child of the cell and so goes with it if the cell is deleted
            // midway.
            auto* a = new QPropertyAnimation(cell, "geometry", cell);
            a->setDuration(120);
            a->setEndValue(target);
            a->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            cell->setGeometry(target);
        }
        x += size.width() + int(kInteritemSpacing);
    }
    // An empty bar would give -3 here, hence the lower bound of 0.
    const int width = std::max(0, x - int(kInteritemSpacing));
    strip->resize(width, height);
}

void PasteListViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCells(false);
}

std::optional<int> PasteListViewController::indexAt(const QPoint& p) const {
    const QList<PasteListCell*>& order = m_arrangement.isEmpty() ? m_cells : m_arrangement;
    // A point in the gap between cells matches no slot. With slots covering 0 to 59 and 63 to 102,
    // x 61 gives no index. The second bound guards against an order that has changed since the
    // last layout.
    for (int i = 0; i < m_slots.size() && i < order.size(); ++i)
        if (m_slots[i].contains(p)) {
            // The result is the index in m_cells, not the position shown during a drag.
            const int index = int(m_cells.indexOf(order[i]));
            if (index >= 0) return index;
        }
    return std::nullopt;
}

// ---- selection ----

std::optional<int> PasteListViewController::selectedIndex() const {
    // The selection is kept as a cell and its index derived, so it survives inserts and removals
    // before that cell.
    if (!m_selectedCell) return std::nullopt;
    const int i = int(m_cells.indexOf(m_selectedCell.data()));
    if (i < 0) return std::nullopt;
    return i;
}

void PasteListViewController::setSelectedCell(PasteListCell* cell) {
    if (m_selectedCell == cell) return;
    if (m_selectedCell) m_selectedCell->setSelected(false);
    m_selectedCell = cell;
    if (cell) cell->setSelected(true);
}

void PasteListViewController::deselectAll() { setSelectedCell(nullptr); }

void PasteListViewController::selectItemManually(int index, ScrollPosition position, bool callDelegate) {
    if (m_cells.isEmpty() || index < 0 || index >= m_cells.size()) return;
    // Selected before the view model is told: when the new list comes back through
    // followSelectedList, the index already matches and nothing runs twice.
    setSelectedCell(m_cells[index]);
    scrollToCell(index, position);
    if (callDelegate) didSelectItem(index);
}

void PasteListViewController::scrollToCell(int index, ScrollPosition position) {
    PasteListCell* cell = cellAt(index);
    if (!cell) return;
    if (position == ScrollPosition::centeredHorizontally) {
        const int center = cell->geometry().center().x();
        // A cell centred at 400 in a viewport 300 wide scrolls to 250.
        m_collectionView->scrollToX(center - m_collectionView->viewport()->width() / 2);
    } else {
        // Even with ScrollPosition::none the strip scrolls, but just far enough to bring the cell
        // into view.
        m_collectionView->ensureWidgetVisible(cell, 0, 0);
    }
}

void PasteListViewController::didSelectItem(int index) {
    PasteList* list = listAt(index);
    if (m_viewModel && list) m_viewModel->selectedList = list;
}

void PasteListViewController::followSelectedList(PasteList* list) {
    const std::optional<int> i = indexOfList(list);
    if (!i) {
        // A list the bar does not show clears the highlight, while no list at all leaves it as it
        // is.
        if (list) deselectAll();
        return;
    }
    if (selectedIndex() != i) selectItemManually(*i, ScrollPosition::none, false);
}

void PasteListViewController::selectFirstList() {
    deselectAll();
    selectItemManually(0, ScrollPosition::centeredHorizontally, true);
}

void PasteListViewController::selectLastList() {
    deselectAll();
    // An empty bar gives index -1, which selectItemManually ignores.
    selectItemManually(numberOfItems() - 1, ScrollPosition::centeredHorizontally, true);
}

void PasteListViewController::selectPreviousList() {
    // Read before deselectAll, which clears it. Without a selected cell there is no starting point
    // and the command does nothing.
    const std::optional<int> current = selectedIndex();
    if (!current) return;
    const int n = numberOfItems();
    deselectAll();
    // Wraps round: with four lists, 0 goes to 3 and 2 goes to 1.
    selectItemManually(*current == 0 ? n - 1 : *current - 1, ScrollPosition::centeredHorizontally, true);
}

void PasteListViewController::selectNextList() {
    const std::optional<int> current = selectedIndex();
    if (!current) return;
    const int n = numberOfItems();
    deselectAll();
    // Wraps the other way: with four lists, 3 goes to 0.
    selectItemManually(*current == n - 1 ? 0 : *current + 1, ScrollPosition::centeredHorizontally, true);
}

void PasteListViewController::selectPasteList(int index, PasteList* list) {
    if (m_viewModel) m_viewModel->selectedList = list;
    deselectAll();
    // The list shown at this index becomes the selected one, replacing the list assigned above if
    // they differ. An index outside the bar leaves that assignment standing.
    selectItemManually(index, ScrollPosition::centeredHorizontally, true);
}

QMenu* PasteListViewController::showQuickSelectListMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("QuickSelectListMenu"));
    const int n = numberOfItems();
    for (int i = 0; i < n; ++i) {
        PasteList* list = listAt(i);
        const QString name = list ? list->name() : QString();
        QAction* row = menu->addAction(name.isNull() ? QString(QLatin1String("")) : name);
        // The row carries both the list's ID and its index, so onSelectList can tell whether the
        // index still means the same list.
        row->setData(QVariant::fromValue(list ? list->objectID() : store::ObjectID()));
        row->setProperty("tag", i);
    }
    connect(menu, &QMenu::triggered, this, &PasteListViewController::onSelectList);
    // Qt hides the menu before it sends triggered for the chosen row, so the menu has to live
    // until the event loop runs again.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // At the bar's left edge, halfway down.
    const QPoint at = mapToGlobal(QPoint(m_collectionView->geometry().left(), height() / 2));
    // popup returns at once, so the lists can change while the menu is open.
    menu->popup(at);
    return menu;
}

void PasteListViewController::onSelectList(QAction* row) {
    if (!row || !m_viewModel) return;
    const int tag = row->property("tag").toInt();
    const auto id = row->data().value<store::ObjectID>();
    PasteList* list = listAt(tag);
    // The lists changed while the menu was open: the row's own list, wherever it is now.
    if (!list || list->objectID() != id) {
        store::ManagedObjectContext* c = context();
        list = c ? c->existingObject<PasteList>(id) : nullptr;
        const std::optional<int> now = indexOfList(list);
        if (!list || !now) return;
        // If a list was inserted ahead of row 2 meanwhile, row 2 now shows another ID, and the
        // chosen list is sent with its present index 3.
        m_viewModel->onSelectPasteList.send({*now, list});
        return;
    }
    // Sent through the view model instead of being selected here, so each bar bound to it carries
    // out the same selection.
    m_viewModel->onSelectPasteList.send({tag, list});
}

// ---- store changes ----

void PasteListViewController::recordChange(store::FetchedResultsController::ChangeType type, int oldIndex, int newIndex) {
    using T = store::FetchedResultsController::ChangeType;
    switch (type) {
    // Old indexes count positions before the change set and new ones positions after it;
    // applyChanges relies on this.
    case T::Insert: m_itemChanges.append({type, std::nullopt, newIndex}); break;
    case T::Delete: m_itemChanges.append({type, oldIndex, std::nullopt}); break;
    case T::Move:
        // Such a move changes no position, and applyChanges configures the kept cells again
        // anyway.
        if (oldIndex == newIndex) return;
        m_itemChanges.append({type, oldIndex, newIndex});
        break;
    case T::Update: m_itemChanges.append({type, oldIndex, std::nullopt}); break;
    }
}

// Rebuilds m_cells from the recorded changes, reusing the cells that stay. With A B C D and a move
// from 0 to 2, A's cell is removed, leaving B C D; a gap at 2 gives B C _ D, and a new cell for A
// fills it.
void PasteListViewController::applyChanges() {
    log().debug("Paste list controller did change content");
    using T = store::FetchedResultsController::ChangeType;
    std::set<int> removed;
    std::set<int> inserted;
    bool consistent = true;
    for (const ItemChange& c : m_itemChanges) {
        switch (c.type) {
        case T::Insert:
            if (c.newIndex) inserted.insert(*c.newIndex);
            else consistent = false;
            break;
        case T::Delete:
            if (c.at) removed.insert(*c.at);
            else consistent = false;
            break;
        case T::Move:
            // Shown as a delete and an insert.
            if (c.at && c.newIndex) {
                removed.insert(*c.at);
                inserted.insert(*c.newIndex);
            } else {
                consistent = false;
            }
            break;
        case T::Update: break; // every cell is configured again below
        }
    }
    // Cleared before the cells are rebuilt, so the next change set starts empty whichever branch
    // is taken below.
    m_itemChanges.clear();
    m_arrangement.clear();

    QList<PasteListCell*> cells;
    for (int i = 0; i < m_cells.size(); ++i) {
        // Removals are tested against the old positions in one pass, so no index shifts while the
        // others are still being read.
        if (removed.count(i)) {
            PasteListCell* gone = m_cells[i];
            // A moved list loses its selected cell here as well; reselectSelectedListIfNeeded
            // selects the new one afterwards.
            if (gone == m_selectedCell) m_selectedCell = nullptr;
            gone->hide();
            gone->deleteLater();
        } else {
            cells << m_cells[i];
        }
    }
    // The set runs in ascending order, so each gap lands at its final index. Inserting 1 and 3
    // into A B gives A _ B, then A _ B _; taking 3 first would lie beyond the end.
    for (int i : inserted) {
        if (i < 0 || i > cells.size()) {
            consistent = false;
            break;
        }
        // A null entry marks a place whose cell is made below, once the count has been checked
        // against the fetched lists.
        cells.insert(i, nullptr);
    }
    const int n = numberOfItems();
    if (!consistent || cells.size() != n) {
        // The recorded changes do not lead to the fetched lists: show the lists afresh.
        for (PasteListCell* c : cells)
            if (c) {
                c->hide();
                c->deleteLater();
            }
        m_cells.clear();
        m_selectedCell = nullptr;
        for (int i = 0; i < n; ++i) m_cells << makeCell(i);
    } else {
        // Kept cells are configured again too, since their index, and with it their list, may have
        // shifted or been updated.
        for (int i = 0; i < n; ++i) {
            if (!cells[i]) cells[i] = makeCell(i);
            else configureCell(cells[i], i);
        }
        m_cells = cells;
    }
    layoutCells(false);
    // Sent before the deferred reselection, so a listener may find no selected cell just after the
    // selected list has moved.
    emit contentChanged();
    reselectSelectedListIfNeeded();
}

void PasteListViewController::reselectSelectedListIfNeeded() {
    if (!m_viewModel || !m_viewModel->selectedList.get() || selectedIndex()) return;
    const std::optional<int> i = indexOfList(m_viewModel->selectedList.get());
    // A selected list that is no longer in the bar is not replaced by another one here.
    if (!i) return;
    QPointer<PasteListViewController> self(this);
    const store::ObjectID id = m_viewModel->selectedList.get()->objectID();
    QTimer::singleShot(0, this, [self, id] {
        // Another cell may have been selected while this call was waiting; that choice stands.
        if (!self || self->selectedIndex()) return;
        store::FetchedResultsController* frc = self->fetchedResultsController();
        // Searched again by ID, because the index found above may be out of date by now.
        const int index = frc ? frc->indexOf(id) : -1;
        if (index >= 0) self->selectItemManually(index, ScrollPosition::none, true);
    });
}

// The widget has no parent yet, so the caller must give it one or delete it. With no context
// passed, it uses the shared one.
QWidget* makePasteListView(WindowViewModel* viewModel) { return new PasteListViewController(viewModel); }
