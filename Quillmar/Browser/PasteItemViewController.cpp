#include "Quillmar/Browser/PasteItemViewController.h"

#include <QApplication>

#include "Platform/Core/L10n.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Browser/ItemKeyboardSupport.h"
#include "Quillmar/Browser/ItemPredicate.h"
#include "Quillmar/Browser/LayoutSymbols.h"
#include "Quillmar/Browser/QuickPreview.h"
#include "QmCloudKit/QmCloudManager.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {{"label.%d-items", "%d items"}, {"label.%d-items|one", "%d item"}});

store::ManagedObjectContext* sharedViewContext() { return PersistenceController::shared().viewContext(); }

} // namespace

PasteItemViewController::PasteItemViewController(WindowViewModel* viewModel, bool isStandaloneWindow, QWidget* parent,
                                                 store::ManagedObjectContext* context)
    : QWidget(parent), m_subscriptions(new QObject(this)), m_context(context ? context : sharedViewContext()), m_windowViewModel(viewModel),
      m_isStandaloneWindow(isStandaloneWindow), m_pasteItemViewModel(new PasteItemViewModel(this)),
      m_cellStyle(savedDefaultStyle()) {
    Q_ASSERT(viewModel);
    Q_ASSERT(m_context);
    setObjectName(QStringLiteral("PasteItemView"));
    m_log.info(QStringLiteral("PasteItemViewController view did load"));
    m_cellStyle = initialCellStyle(viewModel->selectedList.get());

    m_frc = std::make_unique<store::FetchedResultsController>(PasteItem::createAllItemsFetchRequest(), m_context);
    // The first screens come at once, the rest of a long list from the store's reader queue
    // once they are painted (a reader busy with 100 000 rows beside the paint slows it down).
    m_frc->setInitialFetchLimit(kFirstFetchedItems);
    m_frc->setRestHeld(true);
    m_normalListFrc = std::make_unique<store::FetchedResultsController>(PasteList::createNormalListFetchRequest(), m_context);
    if (!m_normalListFrc->performFetch()) {
        for (int i = 0; i < m_normalListFrc->count(); ++i)
            if (auto* l = m_normalListFrc->objectAt<PasteList>(i)) m_normalListObjects << l;
    }
    connect(m_normalListFrc.get(), &store::FetchedResultsController::didChangeContent, this, [this] {
        m_normalListObjects.clear();
        for (int i = 0; i < m_normalListFrc->count(); ++i)
            if (auto* l = m_normalListFrc->objectAt<PasteList>(i)) m_normalListObjects << l;
    });

    setupCollectionView();
    setupItemActions();
    connect(m_syncErrorButton, &QToolButton::clicked, this, &PasteItemViewController::onClickSyncError);
    connect(&QmCloudManagerNotices::shared(), &QmCloudManagerNotices::syncStatusDidChange, this,
            [this](QmCloudManager* manager) { updateSyncStatus(manager); });

    QTimer::singleShot(10, this, [this] {
        selectFirstItemIfNeeded();
        emit snapshotApplied();
    });
    updateSyncStatus();
}

PasteItemViewController::~PasteItemViewController() { m_log.debug(QStringLiteral("PasteItemViewController deinit")); }

// --- Insets ---

platform::EdgeInsets PasteItemViewController::makeContentInset(bool isStandaloneWindow, bool hideStatusBar, double scrollerWidth) {
    platform::EdgeInsets e;
    e.top = isStandaloneWindow ? 110 + 10 : 110 - 10;
    e.left = 15;
    e.bottom = hideStatusBar ? 10 : 40;
    e.right = scrollerWidth > 0 ? 0 : 15;
    return e;
}

void PasteItemViewController::updateScrollerWidth() {
    const double width = m_collectionView ? m_collectionView->scrollerWidth() : 0;
    if (width > 0) m_log.debug(QStringLiteral("Paste Item View: on preferred scroller style did change to legacy"));
    else m_log.debug(QStringLiteral("Paste Item View: on preferred scroller style did change to auto"));
    m_pasteItemViewModel->scrollerWidth = width;
}

void PasteItemViewController::applyContentInset() {
    m_collectionView->setScrollInsets(m_contentInset.top - 10, m_contentInset.bottom - 10);
}

// --- Set-up ---

void PasteItemViewController::setupCollectionView() {
    m_collectionView = new ItemCollectionView(this);
    m_collectionView->setGeometry(rect());
    m_collectionView->viewport()->installEventFilter(this);
    m_model = new PasteItemListModel(m_context, this);
    m_plainTextCell = new PlainTextCell(this);
    m_listCell = new ListCell(this);
    m_gridCell = new GridCell(this);

    updateScrollerWidth();
    m_contentInset = makeContentInset(m_isStandaloneWindow, m_windowViewModel->hideStatusBar.get(),
                                      m_pasteItemViewModel->scrollerWidth.get());
    applyContentInset();
    platform::combineLatest(m_windowViewModel->hideStatusBar.publisher(), m_pasteItemViewModel->scrollerWidth.publisher())
        .dropFirst()
        .receiveOnMain()
        .sink(m_subscriptions, [this](const std::pair<bool, double>& v) {
            m_contentInset = makeContentInset(m_isStandaloneWindow, v.first, v.second);
            applyContentInset();
        });

    buildBottomBar();
    hideStatusBar(m_windowViewModel->hideStatusBar.get(), false);

    m_collectionView->setItemsModel(m_model);
    changeCellLayout(m_cellStyle);

    configureDataSource();
    connect(m_collectionView, &ItemCollectionView::selectionChangedByUser, this, &PasteItemViewController::onSelectionChanged);
    connect(m_model, &PasteItemListModel::titleEdited, this, &PasteItemViewController::commitTitle);

    m_pasteItemViewModel->copyPasteItemFromQuickPreview.sink(m_subscriptions, [this](PasteItem* item) {
        closeQuickPreview();
        if (!item || !m_windowViewModel) return;
        m_windowViewModel->pasteOrCopyPasteItems.send(
            CopyPasteAction{CopyPasteAction::Action::copy, CopyPasteAction::PreferTextType::userDefaults, {item}});
    });

    QPointer<PasteItemViewController> self(this);
    m_collectionView->onDoubleClick = [self](int) {
        QTimer::singleShot(100, self, [self] {
            if (self && self->m_windowViewModel) self->m_windowViewModel->hitEnterButton.send();
        });
    };
    m_collectionView->onRightClick = [self](int row, const QPoint& pos) {
        if (!self) return;
        self->selectForContextMenu(row);
        if (self->showItemContextMenu)
            if (PasteItem* item = self->itemAt(row)) self->showItemContextMenu(item, pos);
    };
    showItemContextMenu = [self](PasteItem* item, const QPoint& pos) {
        if (self) self->showContextMenu(item, pos);
    };
    m_collectionView->onCopy = [self] {
        if (self) self->perform(ItemCommand::copy);
    };
    m_collectionView->dragData = [self](const QList<int>& rows) -> QMimeData* { return self ? self->itemDragData(rows) : nullptr; };
    m_collectionView->canDrop = [self](const QMimeData* mime) { return self && self->validateItemDrop(mime); };
    m_collectionView->onDrop = [self](const QMimeData* mime) { return self && self->acceptItemDrop(mime); };
    m_collectionView->onTitleEditingEnded = [self](int) {
        if (!self || !self->m_windowViewModel) return;
        self->m_windowViewModel->titleTextFieldFocused = false;
        self->m_collectionView->setFocus();
    };
    bindViewModel();
}

void PasteItemViewController::configureDataSource() {
    fetchPasteItems();
    connect(m_frc.get(), &store::FetchedResultsController::didChangeContent, this, &PasteItemViewController::onContentChanged);
    m_model->resetSnapshot(m_frc->fetchedIDList());
    m_lastQuery = m_windowViewModel->queryText.get();
    updateItemCountLabel(m_model->count());
}

void PasteItemViewController::fetchPasteItems() {
    store::FetchRequest request = m_frc->fetchRequest();
    if (PasteList* list = m_windowViewModel->selectedList.get())
        request.predicate = itemPredicate(list, m_windowViewModel->queryText.get());
    else
        request.predicate = store::Predicate();
    m_frc->setFetchRequest(request);
    QElapsedTimer timer;
    timer.start();
    if (auto error = m_frc->performFetch()) {
        m_log.error(QStringLiteral("Fetch paste items error: %{public}@"), error->message);
        return;
    }
    m_log.debug(QStringLiteral("Fetch paste items time: %{public}f"), QString::number(timer.nsecsElapsed() / 1e9, 'f', 6));
    startRestAfterPaint();
}

void PasteItemViewController::startRestAfterPaint() {
    if (!m_frc->isRestWaiting()) return;
    m_restAfterPaint = true;
    QTimer::singleShot(kRestWithoutPaintMs, this, [this] { m_frc->startRest(); });
}

bool PasteItemViewController::eventFilter(QObject* watched, QEvent* event) {
    if (m_restAfterPaint && event->type() == QEvent::Paint && m_collectionView && watched == m_collectionView->viewport()) {
        m_restAfterPaint = false;
        // Behind the paint that is starting now.
        QMetaObject::invokeMethod(this, [this] { m_frc->startRest(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void PasteItemViewController::bindViewModel() {
    m_log.info(QStringLiteral("PasteItemViewController bind view model"));
    WindowViewModel* vm = m_windowViewModel;
    vm->selectItem.sink(m_subscriptions, [this](WindowViewModel::SelectionTarget target) {
        // The keyboard support, once attached, carries out the moves with its own rules.
        if (auto* keyboard = findChild<ItemKeyboardSupport*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (target == WindowViewModel::SelectionTarget::empty) m_collectionView->clearSelection();
            else keyboard->performSelectionMove(target);
            return;
        }
        switch (target) {
        case WindowViewModel::SelectionTarget::first: selectFirstItem(); break;
        case WindowViewModel::SelectionTarget::last: selectLastItem(); break;
        case WindowViewModel::SelectionTarget::previous: selectPreviousItem(); break;
        case WindowViewModel::SelectionTarget::next: selectNextItem(); break;
        case WindowViewModel::SelectionTarget::empty: m_collectionView->clearSelection(); break;
        }
    });
    vm->hitEnterButton.sink(m_subscriptions, [this](const platform::Void&) {
        if (isFrontController()) pasteSelectedItems(CopyPasteAction::PreferTextType::userDefaults);
    });
    vm->hideStatusBar.publisher().dropFirst().receiveOnMain().sink(m_subscriptions, [this](bool hidden) { hideStatusBar(hidden, true); });
    vm->scrollList.publisher().receiveOnMain().sink(m_subscriptions, [this](WindowViewModel::ScrollDirection d) { scroll(d); });
    vm->addItemsToList.publisher().receiveOnMain().sink(m_subscriptions, [this](const std::pair<QList<store::ObjectID>, PasteList*>& v) {
        // Both windows hear the command; the items are named by ID, so one controller adds them.
        if (isFrontController()) addItems(v.first, v.second);
    });
    vm->quickPreviewSelectedItems.publisher().receiveOnMain().sink(m_subscriptions, [this](const platform::Void&) { showQuickPreview(); });
    vm->closeQuickPreivew.publisher().receiveOnMain().sink(m_subscriptions, [this](const platform::Void&) { closeQuickPreview(); });
    vm->didSelectOrDeselectItem.publisher().debounce(std::chrono::milliseconds(100)).sink(m_subscriptions, [this](const platform::Void&) {
        updateQuickPreview();
    });
    vm->pasteItemsWillInsertNewOrUpdateExists.publisher().receiveOnMain().sink(
        m_subscriptions, [this](const QList<store::ObjectID>& ids) { handleNewOrUpdatedItems(ids); });
    vm->pasteAsPlainText.sink(m_subscriptions, [this](const platform::Void&) {
        if (isFrontController()) pasteFirstItemAsPlainText();
    });
    // A new search text refetches once (a direct call for the same text does nothing more).
    vm->queryText.publisher().dropFirst().receiveOnMain().sink(m_subscriptions, [this](const QString& q) {
        if (q != m_lastQuery) updateFetchedResultsForQuery();
    });
}

// --- Snapshots ---

void PasteItemViewController::onContentChanged(const store::FetchedResultsController::Diff& diff) {
    m_log.debug(QStringLiteral("Paste item controller did change content, snapshot item count: %ld"), qint64(m_frc->count()));
    const QList<store::ObjectID> selected = selectedObjectIDs();
    store::ObjectIDList ids = m_frc->fetchedIDList();
    updateItemCountLabel(ids.size());
    scheduleSnapshot(std::move(ids), diff, selected);
}

void PasteItemViewController::scheduleSnapshot(store::ObjectIDList ids,
                                               std::optional<store::FetchedResultsController::Diff> diff,
                                               QList<store::ObjectID> selected) {
    ++m_pendingSnapshots;
    QPointer<PasteItemViewController> self(this);
    QTimer::singleShot(0, this, [self, ids = std::move(ids), diff = std::move(diff), selected = std::move(selected)] {
        if (!self) return;
        --self->m_pendingSnapshots;
        self->applySnapshot(ids, diff, selected);
    });
}

void PasteItemViewController::applySnapshot(const store::ObjectIDList& ids,
                                            const std::optional<store::FetchedResultsController::Diff>& diff,
                                            const QList<store::ObjectID>& selected) {
    if (!m_model) return;
    if (diff) m_model->applySnapshot(ids, *diff);
    else m_model->resetSnapshot(ids);
    restoreSelection(selected);
    m_animatingDifferences = true;
    emit snapshotApplied();
}

void PasteItemViewController::restoreSelection(const QList<store::ObjectID>& ids) {
    if (ids.isEmpty()) {
        m_log.debug(QStringLiteral("Select items because there's no selection yet"));
        selectFirstItem();
        return;
    }
    QList<int> rows;
    for (const store::ObjectID& id : ids) {
        const int row = m_model->indexOf(id);
        if (row >= 0) rows << row;
    }
    m_collectionView->selectRowsSilently(rows);
}

void PasteItemViewController::updateItemCountLabel(int count) {
    // While the rest of the list is still being read the count is not known yet.
    if (m_frc && !m_frc->isComplete()) {
        m_countLabel->setText(QString());
        return;
    }
    m_countLabel->setText(platform::L10n::trCount(QStringLiteral("label.%d-items"), count));
}

QString PasteItemViewController::itemCountText() const { return m_countLabel->text(); }

void PasteItemViewController::updateFetchedResultsForQuery() {
    const QString query = m_windowViewModel->queryText.get();
    m_log.debug(QStringLiteral("Update fetched result for query: %{public}s, previous selected? %{bool}d"), query,
                m_windowViewModel->hasSelectedItems.get());
    m_animatingDifferences = false;
    m_lastQuery = query;
    const QList<store::ObjectID> selected = selectedObjectIDs();
    fetchPasteItems();
    store::ObjectIDList ids = m_frc->fetchedIDList();
    updateItemCountLabel(ids.size());
    scheduleSnapshot(std::move(ids), std::nullopt, selected);
    QPointer<PasteItemViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->selectFirstItem();
    });
}

void PasteItemViewController::handleNewOrUpdatedItems(const QList<store::ObjectID>& ids) {
    QStringList names;
    for (const auto& id : ids) names << id.toString();
    m_log.debug(QStringLiteral("Paste items will update: %{public}s on main thread: %{bool}d"),
                QStringLiteral("[%1]").arg(names.join(QStringLiteral(", "))), QThread::currentThread() == thread());
    if (keepStateSetting() == KeepState::resetOnlyWhenNew) {
        m_collectionView->clearSelection();
        m_windowViewModel->resetForNewItem();
    }
    if (ids.isEmpty()) return;
    const int row = m_model->indexOf(ids.first());
    if (row >= 0 && !m_collectionView->hasVisibleItemView(row)) m_collectionView->scrollToRowCentered(row);
}

// --- Selection ---

PasteItem* PasteItemViewController::itemAt(int row) const { return m_model ? m_model->itemAt(row) : nullptr; }

QList<store::ObjectID> PasteItemViewController::selectedObjectIDs() const {
    QList<store::ObjectID> ids;
    for (int row : m_collectionView->selectedRowsInSelectionOrder()) ids << m_model->objectIDAt(row);
    return ids;
}

QList<PasteItem*> PasteItemViewController::selectedItemsInDisplayOrder() const {
    QList<PasteItem*> items;
    for (int row : m_collectionView->selectedRows())
        if (PasteItem* item = itemAt(row)) items << item;
    return items;
}

QList<PasteItem*> PasteItemViewController::selectedItemsInSelectionOrder() const {
    QList<PasteItem*> items;
    for (int row : m_collectionView->selectedRowsInSelectionOrder())
        if (PasteItem* item = itemAt(row)) items << item;
    return items;
}

void PasteItemViewController::selectRowNotifying(int row, QAbstractItemView::ScrollHint hint) {
    if (row < 0 || row >= m_model->count()) return;
    const QModelIndex index = m_model->index(row);
    m_collectionView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_collectionView->scrollTo(index, hint);
}

void PasteItemViewController::selectFirstItem() {
    if (m_model->count() == 0) {
        if (!m_collectionView->selectedRows().isEmpty()) m_collectionView->clearSelection();
        return;
    }
    selectRowNotifying(0, QAbstractItemView::PositionAtCenter);
}

void PasteItemViewController::selectFirstItemIfNeeded() {
    if (m_collectionView->selectedRows().isEmpty()) selectFirstItem();
}

void PasteItemViewController::selectLastItem() { selectRowNotifying(m_model->count() - 1, QAbstractItemView::EnsureVisible); }

void PasteItemViewController::selectPreviousItem() {
    const QList<int> rows = m_collectionView->selectedRows();
    if (rows.isEmpty()) return selectFirstItem();
    selectRowNotifying(std::max(0, rows.first() - 1), QAbstractItemView::EnsureVisible);
}

void PasteItemViewController::selectNextItem() {
    const QList<int> rows = m_collectionView->selectedRows();
    if (rows.isEmpty()) return selectFirstItem();
    selectRowNotifying(std::min(m_model->count() - 1, rows.last() + 1), QAbstractItemView::EnsureVisible);
}

void PasteItemViewController::scroll(WindowViewModel::ScrollDirection direction) {
    if (auto* keyboard = findChild<ItemKeyboardSupport*>(QString(), Qt::FindDirectChildrenOnly)) return keyboard->scroll(direction);
    if (direction == WindowViewModel::ScrollDirection::top) m_collectionView->scrollToTop();
    else m_collectionView->scrollToBottom();
}

void PasteItemViewController::selectForContextMenu(int row) {
    if (row < 0 || row >= m_model->count()) return;
    const QList<int> rows = m_collectionView->selectedRows();
    if (rows.isEmpty()) m_collectionView->selectRowsSilently({row});
    else if (rows.size() == 1 && rows.first() != row) m_collectionView->selectRowsSilently({row});
}

void PasteItemViewController::onSelectionChanged(int selectedCount, int changedCount, bool selected) {
    if (selected) m_log.debug(QStringLiteral("Paste Item View: did select item count: %ld"), qint64(changedCount));
    else m_log.debug(QStringLiteral("Paste Item View: did deselect item count: %ld"), qint64(changedCount));
    updateItemActions();
    if (!m_windowViewModel) return;
    m_windowViewModel->hasSelectedItems = selectedCount > 0;
    m_windowViewModel->didSelectOrDeselectItem.send();
}

void PasteItemViewController::pasteSelectedItems(CopyPasteAction::PreferTextType textType) {
    const QList<PasteItem*> items = selectedItemsInDisplayOrder();
    if (items.isEmpty()) return; // nothing to paste: never clear the clipboard for an empty request
    m_windowViewModel->pasteOrCopyPasteItems.send(CopyPasteAction{CopyPasteAction::Action::paste, textType, items});
}

void PasteItemViewController::addItems(const QList<store::ObjectID>& ids, PasteList* list) {
    if (!list || ids.isEmpty()) return;
    m_context->performAndWait([&] {
        // The list as this context holds it (a list handed over from another context is looked up).
        PasteList* target = list->managedObjectContext() == m_context ? list : m_context->existingObject<PasteList>(list->objectID());
        if (!target) return;
        bool changed = false;
        for (const store::ObjectID& id : ids) {
            auto* item = m_context->existingObject<PasteItem>(id);
            if (!item || item->isDeleted()) continue;
            item->markUnsynced();
            target->addItemsObject(item);
            changed = true;
        }
        if (changed && m_context->hasChanges())
            if (auto err = m_context->save()) m_log.error(QStringLiteral("Add items to list error: %{public}@"), err->message);
    });
}

void PasteItemViewController::pasteFirstItemAsPlainText() {
    if (m_frc->count() == 0) return;
    if (PasteItem* item = m_frc->objectAt<PasteItem>(0))
        m_windowViewModel->pasteOrCopyPasteItems.send(
            CopyPasteAction{CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::plainText, {item}});
}

// --- Title editing ---

void PasteItemViewController::beginTitleEditing(int row) {
    m_collectionView->beginTitleEditing(row);
}

void PasteItemViewController::commitTitle(int row, const QString& title) {
    PasteItem* item = itemAt(row);
    if (!item) return;
    const QString shown = item->getTitle().value_or(QString());
    if (title == shown) {
        m_collectionView->viewport()->update();
        return;
    }
    store::ManagedObjectContext* context = item->managedObjectContext();
    if (!context) return;
    item->setTitle(title.isNull() ? QStringLiteral("") : title);
    item->markUnsynced();
    if (auto err = context->save()) m_log.error(QStringLiteral("Save item title error: %{public}@"), err->message);
    m_collectionView->cell()->invalidate(item->objectID());
    m_collectionView->viewport()->update();
}

// --- Cell styles ---

PasteListStyle PasteItemViewController::savedDefaultStyle() {
    const qint64 v = sharedDefaults().integer(SettingsKey::defaultListStyle);
    return v >= 0 && v <= 2 ? PasteListStyle(v) : PasteListStyle::richList;
}

PasteListStyle PasteItemViewController::initialCellStyle(const PasteList* list) {
    if (list && list->getPasteListType() != PasteListType::all) {
        switch (list->listStyle()) {
        case 2: return PasteListStyle::grid;
        case 1: return PasteListStyle::richList;
        default: return PasteListStyle::plainText;
        }
    }
    return savedDefaultStyle();
}

QString PasteItemViewController::layoutButtonSymbol(PasteListStyle style) {
    switch (style) {
    case PasteListStyle::plainText: return QStringLiteral("list.dash");
    case PasteListStyle::richList: return QStringLiteral("text.badge.star");
    case PasteListStyle::grid: return QStringLiteral("square.grid.2x2");
    }
    return QStringLiteral("text.badge.star");
}

ItemBaseCell* PasteItemViewController::cellFor(PasteListStyle style) const {
    switch (style) {
    case PasteListStyle::plainText: return m_plainTextCell;
    case PasteListStyle::richList: return m_listCell;
    default: return m_gridCell;
    }
}

void PasteItemViewController::changeCellLayout(PasteListStyle style) {
    m_log.debug(QStringLiteral("Change to cell layout: %hd"), qint64(style));
    m_cellStyle = style;
    m_layoutButton->setIcon(layoutSymbolIcon(layoutButtonSymbol(style), 16, palette()));
    m_collectionView->setCollectionLayout(style == PasteListStyle::grid ? ItemLayout::Kind::grid : ItemLayout::Kind::list,
                                          m_contentInset.left, m_contentInset.right);
    m_collectionView->setCell(cellFor(style));
    saveCellStyle();
    emit cellStyleChanged(style);
}

void PasteItemViewController::saveCellStyle() {
    PasteList* list = m_windowViewModel->selectedList.get();
    if (!list) return;
    if (list->listType() == PasteList::allListType) {
        m_log.debug(QStringLiteral("Save new default cell layout %hd for list All"), qint64(m_cellStyle));
        sharedDefaults().set(rawValue(SettingsKey::defaultListStyle), QVariant::fromValue<qint64>(qint16(m_cellStyle)));
        return;
    }
    if (list->listStyle() == qint16(m_cellStyle)) return;
    m_log.debug(QStringLiteral("Save new cell layout %hd for list: %{public}s"), qint64(m_cellStyle),
                list->name().isNull() ? QString() : list->name());
    list->setListStyle(qint16(m_cellStyle));
    list->markUnsynced();
    (void)m_context->save();
}

void PasteItemViewController::applyCellStyleFromMenu(PasteListStyle style) {
    changeCellLayout(style);
    m_collectionView->cell()->invalidateAll();
    m_collectionView->viewport()->update();
    QPointer<PasteItemViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->didReloadForLayoutChange();
    });
}

void PasteItemViewController::didReloadForLayoutChange() {
    m_log.debug(QStringLiteral("Reload all cells for layout changes completed"));
    m_collectionView->scrollToTop();
    selectFirstItemIfNeeded();
    emit snapshotApplied();
}

QMenu* PasteItemViewController::makeLayoutMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    m_log.debug(QStringLiteral("Change cell layout from %hd"), qint64(m_cellStyle));
    // The three styles in their order, plain rows: the cells show which one is in use.
    menu->addAction(description(PasteListStyle::plainText), this, &PasteItemViewController::onChangeLayoutToPlainText);
    menu->addAction(description(PasteListStyle::richList), this, &PasteItemViewController::onChangeLayoutToRichList);
    menu->addAction(description(PasteListStyle::grid), this, &PasteItemViewController::onChangeLayoutToGrid);
    return menu;
}

void PasteItemViewController::onChangeLayout() {
    QMenu* menu = makeLayoutMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_layoutButton->mapToGlobal(QPoint(0, m_layoutButton->height())));
}

// --- Bottom bar ---

void PasteItemViewController::buildBottomBar() {
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBarContainerView"));
    m_bottomBar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_bottomBar);
    row->setContentsMargins(15, 0, 15, 0);
    row->setSpacing(8);
    m_countLabel = new QLabel(m_bottomBar);
    m_countLabel->setObjectName(QStringLiteral("itemCountLabel"));
    m_syncProgress = new QProgressBar(m_bottomBar);
    m_syncProgress->setRange(0, 0);
    m_syncProgress->setFixedSize(16, 16);
    m_syncProgress->setTextVisible(false);
    m_syncProgress->hide();
    m_syncErrorButton = new QToolButton(m_bottomBar);
    m_syncErrorButton->setText(QStringLiteral("!"));
    m_syncErrorButton->setAutoRaise(true);
    m_syncErrorButton->hide();
    m_sizeSlider = new QSlider(Qt::Horizontal, m_bottomBar);
    m_sizeSlider->setFixedWidth(80);
    m_sizeSlider->hide(); // nothing reads its value
    m_layoutButton = new QToolButton(m_bottomBar);
    m_layoutButton->setObjectName(QStringLiteral("layoutButton"));
    m_layoutButton->setAutoRaise(true);
    m_layoutButton->setIconSize(QSize(16, 16));
    connect(m_layoutButton, &QToolButton::clicked, this, &PasteItemViewController::onChangeLayout);
    row->addWidget(m_countLabel);
    row->addWidget(m_syncProgress);
    row->addWidget(m_syncErrorButton);
    row->addStretch(1);
    row->addWidget(m_sizeSlider);
    row->addWidget(m_layoutButton);
    m_bottomBar->raise();
}

void PasteItemViewController::layoutBottomBar(bool animated) {
    const QRect target(0, height() - kBottomBarHeight + (m_statusBarHidden ? kBottomBarHeight : 0), width(), kBottomBarHeight);
    if (animated && isVisible()) {
        auto* anim = new QPropertyAnimation(m_bottomBar, "geometry", m_bottomBar);
        anim->setDuration(200);
        anim->setEndValue(target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_bottomBar->setGeometry(target);
    }
}

void PasteItemViewController::hideStatusBar(bool hidden, bool animated) {
    sharedDefaults().set(rawValue(SettingsKey::hideStatusBar), hidden);
    m_statusBarHidden = hidden;
    layoutBottomBar(animated);
}

void PasteItemViewController::updateSyncStatus(QmCloudManager* manager) {
    if (!m_syncProgress || !m_syncErrorButton) return;
    bool spinning = false;
    bool failed = false;
    if (!manager) manager = QmCloudManager::applicationManager();
    if (sharedDefaults().boolValue(SettingsKey::enableSync) && manager) {
        const SyncStatus status = manager->syncStatus();
        spinning = status.kind == SyncStatus::Kind::syncing;
        failed = status.kind == SyncStatus::Kind::stop && status.error.has_value();
    }
    // The busy bar shows only while it spins.
    m_syncProgress->setVisible(spinning);
    m_syncErrorButton->setVisible(failed);
}

void PasteItemViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_collectionView->setGeometry(rect());
    layoutBottomBar(false);
}

void PasteItemViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSyncStatus();
}

void PasteItemViewController::hideEvent(QHideEvent* event) {
    closeQuickPreview();
    QWidget::hideEvent(event);
}

// --- Quick preview ---

namespace {
// A cell's rectangle on screen.
QRect cellRectOnScreen(ItemCollectionView* view, int row, const QAbstractItemModel* model) {
    const QRect r = view->visualRect(model->index(row, 0));
    return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
}
} // namespace

void PasteItemViewController::showQuickPreview() {
    const QList<int> rows = m_collectionView->selectedRowsInSelectionOrder();
    if (rows.isEmpty() || !m_collectionView->hasVisibleItemView(rows.first())) return;
    PasteItem* item = itemAt(rows.first());
    if (!item) return;
    if (!m_quickPreview) {
        m_quickPreview = new QuickPreviewWindow(this);
        // The preview floats above every window: it goes when the program is no longer in front
        // (the standalone window stays open then, unlike the panel).
        connect(qApp, &QGuiApplication::applicationStateChanged, m_quickPreview, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) closeQuickPreview();
        });
        const QSizeF size = m_quickPreview->controller()->showPreview(item);
        m_quickPreview->controller()->pasteItemViewModel = m_pasteItemViewModel;
        m_quickPreview->resize(size.toSize());
        m_quickPreviewSize = size;
    }
    m_quickPreview->present(cellRectOnScreen(m_collectionView, rows.first(), m_model), m_quickPreviewSize);
    m_windowViewModel->isDisplayingQuickPreview = true;
    m_log.info(QStringLiteral("Show Quick Preview"));
}

void PasteItemViewController::updateQuickPreview() {
    if (!m_quickPreview) return;
    const QList<int> rows = m_collectionView->selectedRowsInSelectionOrder();
    PasteItem* item = rows.isEmpty() || !m_collectionView->hasVisibleItemView(rows.first()) ? nullptr : itemAt(rows.first());
    if (!item) {
        m_log.info(QStringLiteral("Update Quick Preview, no items, close it"));
        closeQuickPreview();
        return;
    }
    m_quickPreviewSize = m_quickPreview->controller()->showPreview(item);
    m_quickPreview->present(cellRectOnScreen(m_collectionView, rows.first(), m_model), m_quickPreviewSize);
    m_log.info(QStringLiteral("Update Quick Preview for new selected item at %{public}s"),
               QStringLiteral("[0, %1]").arg(rows.first()));
}

void PasteItemViewController::closeQuickPreview() {
    const bool shown = m_quickPreview || (m_windowViewModel && m_windowViewModel->isDisplayingQuickPreview);
    if (!shown) return;
    m_log.info(QStringLiteral("Close Quick Preview"));
    if (m_quickPreview) {
        m_quickPreview->hide();
        // Its views (a web page among them) go now, not at the next turn of the event loop.
        delete m_quickPreview.data();
    }
    if (m_windowViewModel) m_windowViewModel->isDisplayingQuickPreview = false;
}

bool PasteItemViewController::isFrontController() const {
    return window()->isActiveWindow() || QApplication::activeWindow() == nullptr;
}
