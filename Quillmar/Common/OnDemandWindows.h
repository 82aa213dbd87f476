#pragma once
// The ordinary windows the application opens on request: the standalone main window, the
// settings window, the smart-list editor, the text editor and the database window.
//
// Each is an OnDemandWindow: a titled top-level window with a title line and a body that the
// window's own feature fills. The classes here are the shapes the window presenter talks to;
// the features subclass them (or the presenter's factories return their own subclasses).

#include "Quillmar/Common/WindowViewModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

class OnDemandWindow : public QWidget {
    Q_OBJECT
public:
    OnDemandWindow(const QString& title, WindowViewModel* viewModel, QWidget* parent = nullptr);

    WindowViewModel* windowViewModel() const { return m_viewModel; }
    // The area below the title line.
    QWidget* body() const { return m_body; }
    QLabel* titleLabel() const { return m_titleLabel; }
    void setTitle(const QString& title);

    // Shows the window, raises it and gives it the keyboard focus.
    void makeKeyAndOrderFront();
    // Moves the window to the middle of its screen's available area.
    void center();

signals:
    // The window accepted a close and is about to go away.
    void windowWillClose(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<WindowViewModel> m_viewModel;
    QLabel* m_titleLabel;
    QWidget* m_body;
};

// The standalone main window. It keeps its frame under `detachedWindowRect` when it closes.
class MainWindowBase : public OnDemandWindow {
    Q_OBJECT
public:
    explicit MainWindowBase(WindowViewModel* viewModel, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The settings window: "Settings", with one tab shown at a time.
class PreferencesWindowBase : public OnDemandWindow {
    Q_OBJECT
public:
    explicit PreferencesWindowBase(WindowViewModel* viewModel, QWidget* parent = nullptr);
    virtual void selectTab(WindowViewModel::PreferenceTab tab) { m_tab = tab; }
    WindowViewModel::PreferenceTab selectedTab() const { return m_tab; }

private:
    WindowViewModel::PreferenceTab m_tab = WindowViewModel::PreferenceTab::general;
};

// The smart-list editor: "Edit Smart List", for a list or (null) a new smart list.
class EditSmartListWindowBase : public OnDemandWindow {
    Q_OBJECT
public:
    explicit EditSmartListWindowBase(WindowViewModel* viewModel, QWidget* parent = nullptr);
    virtual void configure(PasteList* list) { m_list = list; }
    PasteList* pasteList() const { return m_list; }

private:
    PasteList* m_list = nullptr;
};

// The text editor for one item; its title is the item's title.
class EditTextWindowBase : public OnDemandWindow {
    Q_OBJECT
public:
    explicit EditTextWindowBase(WindowViewModel* viewModel, QWidget* parent = nullptr);
    void setPasteItem(PasteItem* item) { m_item = item; }
    PasteItem* pasteItem() const { return m_item; }
    // Shows the current item (its title, and the text once the editor has one).
    virtual void reloadContent();

private:
    PasteItem* m_item = nullptr;
};

// The database window: "Database View", hosting the view of one list (null: all items).
// Its frame is kept in the standard defaults under "NSWindow Frame database-window".
class DatabaseWindow : public OnDemandWindow {
    Q_OBJECT
public:
    static constexpr const char* kFrameAutosaveName = "database-window";

    explicit DatabaseWindow(QWidget* parent = nullptr);
    // Hosts `view` (the window owns it) for `list`, replacing the earlier one.
    void setContent(QWidget* view, PasteList* list);
    PasteList* pasteList() const { return m_list; }
    QWidget* contentView() const { return m_content; }

    // Restores the saved frame; false when none was saved.
    bool restoreFrame();
    void saveFrame() const;
    static QString frameDefaultsKey();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PasteList* m_list = nullptr;
    QPointer<QWidget> m_content;
};
