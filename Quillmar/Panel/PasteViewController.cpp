/*
 * Builds the widgets of one window's content in the constructor, binds them to the shared view
 * model last, and from then on reacts to what the model publishes. Input travels one way: slots
 * and doCommand() write to the model or send through it, and the sinks in bindViewModel() carry
 * changes back to the widgets. A file-wide list of live contents and a pointer to the one used
 * last let commandTarget() pick a single content for focus and item commands. A new list, a reset
 * or another kind of window replaces the item collection as a whole instead of updating it.
 */
#include "Quillmar/Panel/PasteViewController.h"

#include "PanelKit/FloatPanel.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Panel/SharedViews.h"
#include "QuillmarKit/PasteList.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("PasteView");
    return l;
}

const platform::L10nTable kStrings(platform::kMainBundle, {{"search.type-to-search", "Type to Search..."}});

// The search text never goes to the log.
const QString kRedactedQuery = QStringLiteral("<private>");

constexpr int kSearchRowHeight = 28;
constexpr int kSearchRowBottomGap = 6;
constexpr int kHorizontalMargin = 10;

// Every content alive, and the one whose window was activated or shown last.
QList<PasteViewController*>& liveControllers() {
    // Plain pointers in order of creation. The constructor adds and the destructor removes, so an
    // entry never outlives its content.
    static QList<PasteViewController*> list;
    return list;
}
QPointer<PasteViewController>& lastUsedController() {
    // Becomes null by itself when the content is destroyed, so readers must check it.
    static QPointer<PasteViewController> last;
    return last;
}

bool windowIsActive(const PasteViewController* c) { return c->window() && c->window()->isActiveWindow(); }
bool windowIsVisible(const PasteViewController* c) { return c->window() && c->window()->isVisible(); }

// The one content that carries out focus and item commands now.
const PasteViewController* commandTarget() {
    const auto& all = liveControllers();
    if (all.isEmpty()) return nullptr;
    // A sole content is the target even while its window is hidden or inactive.
    if (all.size() == 1) return all.front();
    for (const PasteViewController* c : all)
        if (windowIsActive(c)) return c;
    // No content's window is active here, for instance while another application has the keyboard.
    // If the panel was used last and is still visible, it wins. Once it is hidden, a visible
    // standalone window takes over, the oldest content first. With nothing visible, the one used
    // last still answers, or the oldest if there is none.
    const PasteViewController* last = lastUsedController();
    if (last && windowIsVisible(last)) return last;
    for (const PasteViewController* c : all)
        if (windowIsVisible(c)) return c;
    return last ? last : all.front();
}

QToolButton* makeHeaderButton(QWidget* parent, const QIcon& icon) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    // A click on a header button leaves the keyboard where it was, in the search field or the
    // collection.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(kSearchRowHeight, kSearchRowHeight);
    return b;
}
} // namespace

PasteViewController::PasteViewController(WindowViewModel* viewModel, bool isStandaloneWindow, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_isStandaloneWindow(isStandaloneWindow) {
    // Listed before set-up, so that anything asking for the command target during set-up already
    // finds this content.
    liveControllers().append(this);
    viewDidLoad();
}

PasteViewController::~PasteViewController() {
    // The sinks' QPointer guards are still set while this destructor runs, as Qt clears them only
    // in the base class destructors. Cancelling first is what keeps a sink from working on a
    // content that is being taken down.
    anyCancellable.cancelAll();
    liveControllers().removeAll(this);
    log().debug("PasteViewController deinit");
}

// ---- set-up ----

void PasteViewController::viewDidLoad() {
    log().info("PasteViewController view did load");
    setMinimumSize(200, 200);

    // The header: the search row over the lists bar, on a background that drags the window.
    m_visualEffectView = new MovableVisualEffectView(this);
    m_searchRow = new QWidget(m_visualEffectView);
    auto* row = new QHBoxLayout(m_searchRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_searchField = new SearchField(m_searchRow);
    // The field keeps the delegate as a QObject and casts it to the interface it needs:
    // SearchFieldDelegate to report its focus to the view model, TextCommandDelegate to offer keys
    // to doCommand(). Without a delegate it does neither.
    m_searchField->setDelegate(this);
    m_searchField->setFixedHeight(kSearchRowHeight);
    // searchTextChanged follows textEdited, which setText() does not emit. Code that sets the
    // field with setText() therefore has to write the query itself where the query should change
    // too.
    connect(m_searchField, &SearchField::searchTextChanged, this, &PasteViewController::onSearchText);
    m_pinButton = makeHeaderButton(m_searchRow, appImage(QStringLiteral("PinButton")));
    m_windowButton = makeHeaderButton(m_searchRow, QIcon(QStringLiteral(":/QuillmarPanel/Images/StandaloneWindowButton.svg")));
    m_preferencesButton = makeHeaderButton(m_searchRow, QIcon(QStringLiteral(":/QuillmarPanel/Images/PreferencesButton.svg")));
    connect(m_pinButton, &QToolButton::clicked, this, &PasteViewController::onPin);
    connect(m_windowButton, &QToolButton::clicked, this, &PasteViewController::onStandaloneWindow);
    connect(m_preferencesButton, &QToolButton::clicked, this, &PasteViewController::onPreferencesButtonClicked);
    row->addWidget(m_searchField, 1);
    row->addWidget(m_pinButton);
    row->addWidget(m_windowButton);
    row->addWidget(m_preferencesButton);
    // Until the bindings say otherwise: the panel's buttons.
    m_pinButton->setVisible(m_isStandaloneWindow);
    m_windowButton->setVisible(!m_isStandaloneWindow);

    // The lists bar forms the lower band of the header.
    PanelContentFactories& factories = panelContentFactories();
    // Without a factory an empty widget fills the band, so the layout and pasteListView() still
    // have a widget.
    m_listsBar = factories.makeListsBar ? factories.makeListsBar(m_viewModel) : new QWidget;
    m_listsBar->setParent(this);

    // Needs m_visualEffectView to exist already, because the collection's view is stacked under
    // it.
    setupPasteItemViewController();

    m_searchField->setPlaceholderText(platform::L10n::tr("search.type-to-search"));

    // Command-F: the find action of the window's menu.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    // Each content adds its own find action. Confined to the widget and its children, the shortcut
    // reaches the content that has the keyboard; an application-wide context would make the same
    // keys ambiguous between two contents.
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, &PasteViewController::performFindPanelAction);
    addAction(find);

    layoutContent();
    // Comes last because the sinks use the header widgets and the item area.
    bindViewModel();
}

void PasteViewController::setupPasteItemViewController() {
    PanelContentFactories& factories = panelContentFactories();
    // Replaces m_itemArea without disposing of an earlier view; rebuildPasteItemViewController()
    // takes care of that one.
    PasteItemArea* area = factories.makeItemArea(m_viewModel, m_isStandaloneWindow);
    m_itemArea = area;
    QWidget* view = area->view();
    view->setParent(this);
    // The header lies over the top of the collection.
    view->stackUnder(m_visualEffectView);
    view->setGeometry(rect());
    // setParent() hides a widget, so it has to be shown again explicitly.
    view->show();
    // Sent after m_itemArea is set and the view is in place, so a receiver sees the finished
    // state.
    emit pasteItemViewControllerRebuilt(area);
}

void PasteViewController::rebuildPasteItemViewController() {
    // The old view stays alive until the new one is in place and has the focus. It is held by a
    // QPointer because factory code and signal receivers run in between.
    QPointer<QWidget> old = m_itemArea ? m_itemArea->view() : nullptr;
    QWidget* oldFocus = old ? old->focusWidget() : nullptr;
    // focusWidget() also names a widget that would get the focus once its window is active, so
    // hasFocus() is asked too: only a collection that really has the keyboard passes it on.
    const bool hadFocus = old && oldFocus && (oldFocus == old || old->isAncestorOf(oldFocus)) && oldFocus->hasFocus();
    m_itemArea = nullptr;
    setupPasteItemViewController();
    // The keyboard stays in the collection while the old one goes (hiding it would otherwise
    // hand the focus to the next widget, the search field).
    if (hadFocus && m_itemArea && m_itemArea->collectionView()) m_itemArea->collectionView()->setFocus(Qt::OtherFocusReason);
    if (old) {
        old->hide();
        // Deletion waits for the event loop, because a rebuild can be started from inside a call
        // made by the old view, such as a reset, which is handled while it is being sent.
        old->deleteLater();
    }
}

// Works upward from the header's lower edge. With a header of 90 the lists bar starts at 90 - 49 =
// 41 and the search row at 41 - 6 - 28 = 7; with 110 they start at 61 and 27. The row is as wide
// as the content less 20, and the clamps keep its top and width from going negative.
void PasteViewController::layoutContent() {
    const int w = width();
    const int header = int(m_headerHeight);
    if (m_itemArea && m_itemArea->view()) m_itemArea->view()->setGeometry(rect());
    if (m_visualEffectView) {
        m_visualEffectView->setGeometry(0, 0, w, header);
        m_visualEffectView->raise();
    }
    const int barTop = header - int(kListsBarHeight);
    if (m_searchRow)
        m_searchRow->setGeometry(kHorizontalMargin, std::max(0, barTop - kSearchRowBottomGap - kSearchRowHeight),
                                 std::max(0, w - 2 * kHorizontalMargin), kSearchRowHeight);
    if (m_listsBar) {
        m_listsBar->setGeometry(0, barTop, w, int(kListsBarHeight));
        // The bar is a sibling of the header background, not its child, so it has to be raised
        // after it or the background would cover it.
        m_listsBar->raise();
    }
}

void PasteViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void PasteViewController::setStandaloneWindow(bool standalone) {
    if (standalone == m_isStandaloneWindow) return;
    // Set before the calls below: the button rule reads this flag, and the factory gets it when
    // the new collection is made.
    m_isStandaloneWindow = standalone;
    applyHeaderHeight(standalone ? WindowViewModel::standaloneWindowHeaderHeight : WindowViewModel::floatPanelHeaderHeight);
    // Without a view model the feature counts as off.
    applyButtonVisibility(m_viewModel && m_viewModel->enableNewPinFeature.get());
    // The collection keeps its content clear of a header of the other height.
    rebuildPasteItemViewController();
}

void PasteViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The order matters: the window is watched first, then its kind is settled, which may replace
    // the collection, and only then does viewDidAppear() give the focus, so that it lands in the
    // collection that stays. A content that is its own window keeps the kind it was made with.
    watchWindow();
    // The window decides the kind of content: a floating panel, or the standalone window.
    if (window() != this) setStandaloneWindow(!qobject_cast<FloatPanel*>(window()));
    viewDidAppear();
}

void PasteViewController::watchWindow() {
    QWidget* w = window();
    if (w == m_watchedWindow) return;
    // After a move to another window, activating the former one must no longer mark this content
    // as used.
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = w;
    if (w) w->installEventFilter(this);
    // Reached only when the window has changed: the content counts as used at once, without
    // waiting for an activation.
    lastUsedController() = this;
}

bool PasteViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show))
        lastUsedController() = this;
    // The filter only observes; the window still gets its events.
    return QWidget::eventFilter(watched, event);
}

void PasteViewController::viewDidAppear() {
    if (isInWindow() && m_itemArea && m_itemArea->collectionView()) m_itemArea->collectionView()->setFocus(Qt::OtherFocusReason);
}

// A widget without a parent is its own window(), so it counts as being in a window only while
// visible.
bool PasteViewController::isInWindow() const { return window() != this || isVisible(); }

bool PasteViewController::isCommandTarget() const { return commandTarget() == this; }

// ---- the view model ----

void PasteViewController::applyHeaderHeight(double height) {
    // setStandaloneWindow() and the sink for the shared flag may both apply the same height; the
    // second call then costs no layout.
    if (m_headerHeight == height) return;
    m_headerHeight = height;
    layoutContent();
}

void PasteViewController::applyPinButtonImage(bool pinned) {
    m_pinShowsPinned = pinned;
    if (m_pinButton) m_pinButton->setIcon(appImage(pinned ? QStringLiteral("PinnedButton") : QStringLiteral("PinButton")));
}

void PasteViewController::applyButtonVisibility(bool newPinFeature) {
    // Exactly one of the two buttons shows. The standalone window has the pin button whatever the
    // feature says; the panel has the pin button with the feature on and the window button with it
    // off.
    if (m_pinButton) m_pinButton->setHidden(!(m_isStandaloneWindow || newPinFeature));
    if (m_windowButton) m_windowButton->setHidden(m_isStandaloneWindow || newPinFeature);
}

void PasteViewController::bindViewModel() {
    log().info("PasteViewController bind view model");
    WindowViewModel* vm = m_viewModel;
    if (!vm) return;
    // Sinks capture this guarded pointer, not the bare object, and check it before use, since a
    // delivery put off to the main thread can arrive after the content is gone.
    QPointer<PasteViewController> self(this);

    // 1. The header height of this content's window. (The view model's flag is shared by both
    // windows; each content follows the window it is in.)
    anyCancellable << vm->isStandaloneWindow.publisher().receiveOnMain().sink([self](const bool&) {
        if (self)
            self->applyHeaderHeight(self->m_isStandaloneWindow ? WindowViewModel::standaloneWindowHeaderHeight
                                                               : WindowViewModel::floatPanelHeaderHeight);
    });
    // 2. The pin image.
    anyCancellable << vm->isPinned.publisher().receiveOnMain().sink([self](const bool& pinned) {
        if (self) self->applyPinButtonImage(pinned);
    });
    // 3, 4. Pin button and standalone-window button.
    anyCancellable << vm->enableNewPinFeature.publisher().receiveOnMain().sink([self](const bool& newPin) {
        if (self) self->applyButtonVisibility(newPin);
    });
    // 5. Quick-insert labels: shown only in the window in use, turned off everywhere.
    anyCancellable << vm->quickInsertMode.publisher().receiveOnMain().sink([self](const QuickInsertMode& mode) {
        if (!self || !self->m_itemArea) return;
        // Turning off skips the target check because the target can change while the labels show;
        // with the check, the window that showed them would keep them.
        if (mode != QuickInsertMode::turnOff && !self->isCommandTarget()) return;
        self->m_itemArea->toggleQuickInsertMode(mode, true);
    });
    // 6, 7. Quick insert and item actions, as sent.
    anyCancellable << vm->performQuickInsert.sink([self](const QuillmarKeyCode& key) {
        if (self && self->m_itemArea && self->isCommandTarget()) self->m_itemArea->quickInsert(key);
    });
    anyCancellable << vm->performSelectAction.sink([self](const QuillmarKeyCode& key) {
        if (self && self->m_itemArea && self->isCommandTarget()) self->m_itemArea->showItemActions(key);
    });
    // 8. Another list: a fresh collection. (The current list counts as the previous value, so
    // selecting it again changes nothing.)
    anyCancellable << vm->selectedList.publisher()
                          .removeDuplicates()
                          .dropFirst()
                          .receiveOnMain()
                          .sink([self](PasteList* const& list) {
                              if (!self) return;
                              log().debug("PasteViewController selected list changed to %{public}s",
                                          list ? list->name() : QString());
                              self->rebuildPasteItemViewController();
                              // The rebuild hands on the focus only if the old collection had it;
                              // this call also fetches it from the search field, and does so only
                              // in the window in use.
                              self->focusItemCollection();
                          });
    // 9. A reset, as sent: the collection is new before anything sent after the reset arrives.
    anyCancellable << vm->resetState.sink([self](const platform::Void&) {
        if (!self) return;
        log().debug("PasteViewController will be reset");
        self->rebuildPasteItemViewController();
        self->focusItemCollection();
    });
    // 10. The query.
    anyCancellable << vm->queryText.publisher().dropFirst().receiveOnMain().sink([self](const QString&) {
        if (!self) return;
        log().debug("PasteViewController query changed: %{public}s", kRedactedQuery);
        if (self->m_itemArea) self->m_itemArea->updateFetchedResultsForQuery();
    });
    // 11-14. Focus.
    // Typing in the collection starts a search with the typed letter; letters typed quickly after
    // it reach the collection too before the field has the focus, each as a request of its own.
    // Requests still waiting are one typed text: the last one carried out puts them all in.
    auto typedAhead = m_typedAhead;
    // Runs inside the send, so a request is counted before its delivery below counts it off.
    // Typing "a", "b", "c" quickly gives pending 3 and the text "abc"; the first two deliveries
    // bring the count to 2 and 1 and return, and the third reaches 0 and takes "abc" whole. The
    // state is shared by pointer, so it lives as long as either sink.
    anyCancellable << vm->focusSearchField.sink([typedAhead](const QString& text) {
        std::lock_guard lock(typedAhead->mutex);
        ++typedAhead->pending;
        typedAhead->text += text;
    });
    anyCancellable << vm->focusSearchField.publisher().receiveOnMain().sink([self, typedAhead](const QString&) {
        QString text;
        {
            // The lock ends with this block. focusSearchField() moves the focus and runs other
            // handlers, and a new request sent from one of them would lock the same mutex again
            // and hang.
            std::lock_guard lock(typedAhead->mutex);
            if (--typedAhead->pending > 0) return;
            // Taken out even if this content turns out not to be the target, so the letters cannot
            // turn up in a later request.
            text = std::exchange(typedAhead->text, QString());
        }
        if (self && self->isCommandTarget()) self->focusSearchField(text);
    });
    anyCancellable << vm->loseSearchFieldFocus.publisher().receiveOnMain().sink([self](const platform::Void&) {
        if (self && self->isCommandTarget()) self->focusItemCollection();
    });
    anyCancellable << vm->quitSearchMode.publisher().receiveOnMain().sink([self](const platform::Void&) {
        if (!self) return;
        // Both windows show the one query; the window in use clears it and takes the keyboard.
        if (self->m_searchField) self->m_searchField->setText(QString());
        if (!self->isCommandTarget()) return;
        if (self->m_viewModel) self->m_viewModel->queryText = QString();
        self->focusItemCollection();
    });
    anyCancellable << vm->loseTitleFieldFocus.publisher().receiveOnMain().sink([self](const platform::Void&) {
        if (self && self->isCommandTarget()) self->focusItemCollection();
    });
    // 15. Search mode, at once.
    anyCancellable << platform::combineLatest(vm->searchTextFieldFocused.publisher(), vm->queryText.publisher())
                          .sink([self](const std::pair<bool, QString>& v) {
                              // Updated within the same call as either input. With "ab" in the
                              // query, losing the field's focus keeps search mode on; it ends once
                              // the field is unfocused and the query empty.
                              if (self && self->m_viewModel) self->m_viewModel->inSearchMode = v.first || !v.second.isEmpty();
                          });
}

void PasteViewController::focusSearchField(const QString& text) {
    if (!m_searchField) return;
    // Set before the focus moves, because beginEditing() reads it when the focus arrives and
    // replaces the field's content with it. In an inactive window that happens only on activation,
    // and the text waits here until then.
    m_searchField->initialText = text;
    if (isInWindow()) {
        if (m_searchField->isEditing() && m_searchField->hasFocus()) {
            // Already editing: the text goes in now, as it would when editing begins.
            m_searchField->setText(QString());
            m_searchField->insert(text);
        } else {
            m_searchField->setFocus(Qt::OtherFocusReason);
        }
    }
    // The insertion point after the text.
    const int end = m_searchField->hasSelectedText() ? m_searchField->selectionEnd() : m_searchField->cursorPosition();
    // With a selection left in place, the next typed letter would replace the text instead of
    // following it.
    m_searchField->deselect();
    m_searchField->setCursorPosition(end);
    if (m_viewModel) {
        // Written here as well as in beginEditing(), so the model is right even when the field has
        // not received the focus yet. An empty text empties the query too.
        m_viewModel->searchTextFieldFocused = true;
        m_viewModel->queryText = text;
    }
}

void PasteViewController::focusItemCollection() {
    // The list and reset sinks call this without asking for the command target, so the check here
    // is what keeps the other window's content from taking the focus.
    if (!isInWindow() || !isCommandTarget()) return;
    if (m_itemArea && m_itemArea->collectionView()) m_itemArea->collectionView()->setFocus(Qt::OtherFocusReason);
}

// ---- commands ----

bool PasteViewController::doCommand(SearchField*, TextCommand command) {
    // The result decides what happens to the key: true makes the field accept it and stop, false
    // lets QLineEdit handle it as usual. Escape and back-tab fall to the default and are passed
    // on.
    WindowViewModel* vm = m_viewModel;
    if (!vm) return false;
    switch (command) {
    case TextCommand::insertNewline:
        vm->hitEnterButton.send();
        return true;
    case TextCommand::moveDown:
        vm->loseSearchFieldFocus.send();
        vm->selectItem.send(WindowViewModel::SelectionTarget::next);
        return true;
    case TextCommand::moveUp:
        vm->loseSearchFieldFocus.send();
        vm->selectItem.send(WindowViewModel::SelectionTarget::previous);
        return true;
    case TextCommand::insertTab:
        vm->loseSearchFieldFocus.send();
        // An existing selection is kept; the first item is chosen only if nothing is selected.
        if (!vm->hasSelectedItems.get()) vm->selectItem.send(WindowViewModel::SelectionTarget::first);
        // Tab goes on to the field's normal handling, which moves the focus along the tab order.
        return false;
    default: return false;
    }
}

bool PasteViewController::performSegue(const QString& identifier, PasteItem* item) {
    if (identifier != QLatin1String("ShowItemInDebug") || !item) return false;
    const auto& show = panelContentFactories().showItemInDebug;
    if (show) show(item, this);
    return true;
}

void PasteViewController::onPin() {
    if (m_viewModel) m_viewModel->toggleAlwaysOnTop.send();
}

void PasteViewController::onSearchText() {
    if (m_viewModel && m_searchField) m_viewModel->queryText = m_searchField->text();
}

void PasteViewController::onStandaloneWindow() {
    if (m_viewModel) m_viewModel->showWindow.send(WindowViewModel::WindowType::standaloneWindow());
}

void PasteViewController::onPreferencesButtonClicked() {
    if (!m_viewModel || !m_preferencesButton) return;
    QMenu* menu = m_viewModel->makeStatusMenu(this);
    if (!menu) return;
    // Each click makes a new menu, which goes away after closing. Deletion is deferred because a
    // menu hides before it triggers the chosen action, and deleting it right there would lose the
    // action.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Opens at the button's lower left corner and returns at once, without waiting for a choice.
    menu->popup(m_preferencesButton->mapToGlobal(QPoint(0, m_preferencesButton->height())));
}

void PasteViewController::performFindPanelAction() {
    // With the shortcut reason QLineEdit selects its text on receiving the focus, so typing
    // replaces the old search. Unlike focusSearchField(), this leaves the text and the query as
    // they are.
    if (isInWindow() && m_searchField) m_searchField->setFocus(Qt::ShortcutFocusReason);
    if (m_viewModel) m_viewModel->searchTextFieldFocused = true;
}

void PasteViewController::onToggleStatusBar() {
    if (m_viewModel) m_viewModel->hideStatusBar = !m_viewModel->hideStatusBar.get();
}

void PasteViewController::onResetState() {
    if (m_viewModel) m_viewModel->resetToDefaultState();
}

void PasteViewController::onSelectFirstList() {
    // The list slots only send a request. When the model's selectedList changes, its sink in
    // bindViewModel() rebuilds the collection in both contents.
    if (m_viewModel) m_viewModel->selectList.send(WindowViewModel::SelectionTarget::first);
}
void PasteViewController::onSelectLastList() {
    if (m_viewModel) m_viewModel->selectList.send(WindowViewModel::SelectionTarget::last);
}
void PasteViewController::onSelectPreviousList() {
    if (m_viewModel) m_viewModel->selectList.send(WindowViewModel::SelectionTarget::previous);
}
void PasteViewController::onSelectNextList() {
    if (m_viewModel) m_viewModel->selectList.send(WindowViewModel::SelectionTarget::next);
}
void PasteViewController::onQuickSelectList() {
    if (m_viewModel) m_viewModel->quickSelectList.send();
}
void PasteViewController::onScrollToTop() {
    // Sent without asking isCommandTarget(), like the list requests above.
    if (m_viewModel) m_viewModel->scrollList.send(WindowViewModel::ScrollDirection::top);
}
void PasteViewController::onScrollToBottom() {
    if (m_viewModel) m_viewModel->scrollList.send(WindowViewModel::ScrollDirection::bottom);
}
