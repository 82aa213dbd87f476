#pragma once
// Small views the main windows and the shell share, the release-notes window's controller, and
// the return to the menu-bar-only mode once no ordinary window is open.

#include "AppKitExtensions/VisualEffectView.h"

#include <QLabel>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class WindowViewModel;

// The content of a toast: one title line. Made by the view factory "HUDContentView"
// (loadNib<HUDContentView>(owner)); the shell writes the text and hands the view to the HUD.
class HUDContentView : public QWidget {
    Q_OBJECT
public:
    explicit HUDContentView(QWidget* parent = nullptr);
    static QString identifier() { return QStringLiteral("HUDContentView"); }

    QPointer<QLabel> titleLabel;
};

// A read-only label: not editable, not selectable, no border, no background. Clicks go to the
// view beneath it.
class ContentLabel : public QLabel {
    Q_OBJECT
public:
    explicit ContentLabel(QWidget* parent = nullptr);
    explicit ContentLabel(const QString& text, QWidget* parent = nullptr);

private:
    void setUp();
};

// A list's title in the lists bar. In the light appearance a selected title takes the accent
// colour and any other dark grey; in the dark appearance every title takes the label colour.
class ListTitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit ListTitleLabel(QWidget* parent = nullptr);

    // Written by the list cell, which then calls updateTextColor().
    bool isSelected = false;

    void updateTextColor();
    // The colour for a selection state in the application's current appearance.
    static QColor textColor(bool selected);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool m_updating = false;
};

// A background that moves its window when dragged (the header of the main windows); opaque, as
// the items scroll under it.
class MovableVisualEffectView : public appkit::VisualEffectView {
    Q_OBJECT
public:
    explicit MovableVisualEffectView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The lists bar's list view: clicking a list selects it but never takes the keyboard focus.
class NonFirstResponderCollectionView : public QListView {
    Q_OBJECT
public:
    explicit NonFirstResponderCollectionView(QWidget* parent = nullptr);
    bool acceptsFirstResponder() const { return false; }
};

// The release-notes window's controller. Its window reports its closing as a close command on
// the window view model, so that the shell lets the controller go.
class ReleaseNoteWindowController : public QObject {
    Q_OBJECT
public:
    explicit ReleaseNoteWindowController(QObject* parent = nullptr);
    ~ReleaseNoteWindowController() override;

    // Set by the shell.
    QPointer<WindowViewModel> windowViewModel;

    // The window, made on first use.
    QWidget* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    void showWindow();

protected:
    virtual QWidget* loadWindow();
    virtual void windowDidLoad() {}
    // Sends close with the window (null without one).
    void windowWillClose();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

// When none of the application's windows at the normal level is visible (the panel and the
// tray's windows do not count), switches to the menu-bar-only mode through the handler below.
void enterAccessoryModeIfNoWindowIsVisible();
// What switching to the menu-bar-only mode does (the shell sets it); none: nothing happens.
void setAccessoryModeHandler(std::function<void()> handler);
