#pragma once
// A floating panel: a frameless, translucent tool window above other windows that hosts one
// view or view controller, is moved by dragging its background, can take the keyboard focus,
// is placed under the status item or near any screen point inside the visible area of the right
// screen, and remembers its size for each screen height.
//
// All placement works in flipped coordinates (origin at the bottom left of the primary screen,
// y up; see Platform/Core/Geometry.h). The remembered sizes live in the standard defaults under
// "float-panel-size": a dictionary from the truncated visible-frame height ("875") to the frame
// size in the text form "{w, h}".

#include "AppKitExtensions/ViewController.h"
#include "AppKitExtensions/VisualEffectView.h"
#include "Platform/Core/Geometry.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QSystemTrayIcon;

// What the panel needs of the desktop: the screens, the pointer and the standard defaults.
// The default implementation asks Qt and the settings store; tests substitute their own.
class FloatPanelEnvironment {
public:
    struct Screen {
        platform::Rect frame;
        platform::Rect visibleFrame;
    };
    virtual ~FloatPanelEnvironment() = default;
    virtual std::vector<Screen> screens() const;       // in the system's order
    virtual std::optional<Screen> mainScreen() const;  // none without screens
    virtual platform::Point cursorLocation() const;
    virtual QVariant object(const QString& key) const; // the standard defaults
    virtual void set(const QString& key, const QVariant& value);
    virtual void remove(const QString& key);
};

class FloatPanel : public QWidget {
    Q_OBJECT
public:
    enum StyleMask : int {
        kTitled = 1,
        kClosable = 2,
        kMiniaturizable = 4,
        kResizable = 8,
        kNonactivatingPanel = 128,
    };

    // `contentRect` in flipped coordinates. The backing and defer arguments are kept for
    // subclasses written against the usual panel initialiser; they change nothing here.
    FloatPanel(const platform::Rect& contentRect, int styleMask, int backing = 2, bool defer = false,
               std::shared_ptr<FloatPanelEnvironment> environment = nullptr);
    // A panel of the given size at the origin: closable and non-activating.
    FloatPanel(double width, double height, std::shared_ptr<FloatPanelEnvironment> environment = nullptr);
    ~FloatPanel() override;

    const QString kFloatPanelSizeKey;

    appkit::VisualEffectView* virsualEffectView() const { return m_virsualEffectView; }
    QWidget* subContentView() const { return m_subContentView; }
    appkit::ViewController* subContentViewController() const { return m_subContentViewController; }

    // Window settings run by every constructor: above other windows (the modal-panel level),
    // no title, clear background, movable by its background, shadow, over full-screen windows.
    // (A constructor only reaches this class's version: a subclass that overrides it calls its
    // own from its constructor.)
    virtual void setupPanel();
    // The remembered size for a visible-frame height, or none.
    virtual std::optional<platform::Size> savedSize(double screenHeight) const;
    // Adds a new background effect view under the content and keeps it in virsualEffectView().
    virtual void addVisualEffectView();
    // Hosts the view (pinned to all edges), on a new effect view when `useVisualEffect` is set.
    virtual void setSubContentView(QWidget* view, bool useVisualEffect);
    // Keeps the controller (the panel owns it) and hosts its view.
    virtual void setSubContentViewController(appkit::ViewController* viewController, bool useVisualEffect);
    // Places the panel under the status item whose frame (flipped) is given: its top edge one
    // point below the item, its left edge at the item's, 20 points from the visible frame's
    // right edge. An empty frame (the tray does not tell where the item is) stands for the top
    // right corner of the visible frame of the screen under the pointer.
    virtual void show(const platform::Rect& below);
    // The same for a tray icon; nothing happens without one.
    void show(const QSystemTrayIcon* below);
    using QWidget::show;
    // Picks the screen of `reference`, applies the remembered size, puts the top-left corner at
    // the reference moved by the insets (kept inside the visible frame) and remembers the size.
    virtual void adjustOrigin(const platform::Point& reference, const platform::EdgeInsets& insets);
    // Remembers the current frame size for a visible-frame height.
    virtual void saveSize(double screenHeight);
    // Forgets every remembered size.
    virtual void resetSavedSizes();
    // Applies the remembered size for the height (or keeps the current one), never taller than
    // the height; the bottom-left corner stays.
    virtual void resize(double screenHeight);
    using QWidget::resize;
    // Remembers the current size for the panel's screen when the panel is visible. Connected to
    // windowDidResize() by whoever wants sizes the user drags to be kept.
    virtual void saveSizeIfVisible();

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }

    // The frame in flipped coordinates.
    platform::Rect frame() const;
    void setFrame(const platform::Rect& frame);
    void setFrameTopLeftPoint(const platform::Point& topLeft);
    // The screen that holds most of the panel, if any.
    std::optional<FloatPanelEnvironment::Screen> currentScreen() const;

    int styleMask() const { return m_styleMask; }
    void setStyleMask(int mask);
    // appkit::WindowCollectionBehavior bits.
    int collectionBehavior() const;
    void setCollectionBehavior(int behavior);
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool shadow) { m_hasShadow = shadow; }
    // Rounds the panel's corners (0: square).
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    FloatPanelEnvironment& environment() const { return *m_environment; }

    // The text form of a size ("{300, 500}") and its reading; a malformed text reads as {0, 0}.
    static QString sizeToString(const platform::Size& size);
    static platform::Size sizeFromString(const QString& text);
    // The dictionary key of a visible-frame height: the height truncated toward zero.
    static QString sizeKey(double screenHeight);

signals:
    void windowDidResize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QMap<QString, QString>> sizeDictionary() const;
    void updateMask();
    Qt::Edges resizeEdgesAt(const QPoint& globalPos) const;

    std::shared_ptr<FloatPanelEnvironment> m_environment;
    QPointer<appkit::VisualEffectView> m_virsualEffectView;
    QPointer<QWidget> m_subContentView;
    QPointer<appkit::ViewController> m_subContentViewController;
    int m_styleMask = 0;
    bool m_hasShadow = false;
    double m_cornerRadius = 0;
};
