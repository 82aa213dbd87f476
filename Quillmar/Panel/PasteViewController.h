#pragma once
// The content of the floating panel and of the standalone window: the header (search field,
// pin, standalone-window and settings buttons on a background that drags the window), the lists
// bar along the header's lower edge, and the item collection under the header.
//
// It turns header buttons, menu actions and the search field's editing commands into window
// view model traffic, and follows the view model: header height and buttons, a fresh item
// collection when the list changes or the state is reset, the keyboard focus between the
// search field and the collection, and the search mode.
//
// One view model serves both windows, so every command reaches both contents. Commands that
// act on the keyboard focus or on items are carried out only by the content whose window is the
// one in use (see isCommandTarget()); shared state (the list, the query, a reset) is followed by
// both.

#include "Platform/Core/Publish.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Panel/PanelContent.h"
#include "Quillmar/Panel/SearchField.h"
#include "Quillmar/Panel/SharedViews.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <mutex>

class PasteItem;

class PasteViewController : public QWidget, public SearchFieldDelegate, public TextCommandDelegate {
    Q_OBJECT
public:
    static constexpr double kListsBarHeight = 49;

    // `isStandaloneWindow` is the kind of window the content is made for; once the content is
    // shown, the window it is in decides (a floating panel or not).
    explicit PasteViewController(WindowViewModel* viewModel, bool isStandaloneWindow = false, QWidget* parent = nullptr);
    ~PasteViewController() override;

    WindowViewModel* windowViewModel() const override { return m_viewModel; }
    bool isStandaloneWindow() const { return m_isStandaloneWindow; }
    // Follows the window the content is shown in: header, buttons and a new item collection.
    void setStandaloneWindow(bool standalone);

    // --- parts (for the shell and tests) ---
    SearchField* searchField() const { return m_searchField; }
    MovableVisualEffectView* visualEffectView() const { return m_visualEffectView; }
    QToolButton* pinButton() const { return m_pinButton; }
    QToolButton* windowButton() const { return m_windowButton; }
    QToolButton* preferencesButton() const { return m_preferencesButton; }
    QWidget* pasteListView() const { return m_listsBar; }
    PasteItemArea* pasteItemViewController() const { return m_itemArea; }
    // The header height (90 in the panel, 110 in the standalone window once applied).
    double headerHeight() const { return m_headerHeight; }
    // Whether the pin button shows the pinned image.
    bool pinButtonShowsPinned() const { return m_pinShowsPinned; }

    // Whether this content carries out focus and item commands now: it is the only content, or
    // its window is the active one, or (no content's window being active) it is the visible one
    // used last.
    bool isCommandTarget() const;

    // The search field's editing commands.
    bool doCommand(SearchField* field, TextCommand command) override;

    // The segue "ShowItemInDebug" with an item opens the item inspector for it (through the
    // factory; without one nothing happens). False for other segues or without an item.
    bool performSegue(const QString& identifier, PasteItem* item);

public slots:
    // Header and menu actions; reachable by name (QMetaObject::invokeMethod).
    void onPin();
    void onSearchText();
    void onStandaloneWindow();
    void onPreferencesButtonClicked();
    void performFindPanelAction();
    void onToggleStatusBar();
    void onResetState();
    void onSelectFirstList();
    void onSelectLastList();
    void onSelectPreviousList();
    void onSelectNextList();
    void onQuickSelectList();
    void onScrollToTop();
    void onScrollToBottom();

signals:
    // The item collection was replaced (also the first time it is made).
    void pasteItemViewControllerRebuilt(PasteItemArea* area);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void viewDidAppear();
    void bindViewModel();
    void setupPasteItemViewController();
    void rebuildPasteItemViewController();
    void focusSearchField(const QString& text);
    void focusItemCollection();
    bool isInWindow() const;
    void applyHeaderHeight(double height);
    void applyPinButtonImage(bool pinned);
    void applyButtonVisibility(bool newPinFeature);
    void layoutContent();
    void watchWindow();

    QPointer<WindowViewModel> m_viewModel;
    bool m_isStandaloneWindow;
    QPointer<SearchField> m_searchField;
    QPointer<MovableVisualEffectView> m_visualEffectView;
    QPointer<QToolButton> m_pinButton;
    QPointer<QToolButton> m_windowButton;
    QPointer<QToolButton> m_preferencesButton;
    QPointer<QWidget> m_searchRow;
    QPointer<QWidget> m_listsBar;
    QPointer<PasteItemArea> m_itemArea;
    double m_headerHeight = WindowViewModel::floatPanelHeaderHeight;
    bool m_pinShowsPinned = false;
    QPointer<QWidget> m_watchedWindow;
    // Focus requests sent but not carried out yet, and their texts in the order sent.
    struct TypedAhead {
        std::mutex mutex;
        int pending = 0;
        QString text;
    };
    std::shared_ptr<TypedAhead> m_typedAhead = std::make_shared<TypedAhead>();
    platform::CancellableSet anyCancellable;
};
