/*
 * Adds window behaviour that plain QWidget lacks, as free functions called with the widget. What
 * has to outlast a call is kept on the window itself: levels and collection behaviour as dynamic
 * properties, the two event filters as named child objects, and pinned views in a named grid
 * layout. The functions find these again by name, so setting something twice does not add a second
 * filter or grid, and everything goes away with the window.
 */
#include "AppKitExtensions/Window.h"

#include "Platform/Desktop/X11Windows.h"

#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolBar>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

namespace appkit {

namespace {
// Names under which the state is stored and looked up again; writer and reader have to share them.
constexpr const char* kLevelProperty = "qmWindowLevel";
constexpr const char* kPinLayoutName = "qmPinLayout";
} // namespace

void setWindowLevel(QWidget* window, int level) {
    if (!window) return;
    // Stored before the early return below, because changing between two raised levels, say 3 and
    // 101, leaves the window flag as it is and only this number tells them apart.
    window->setProperty(kLevelProperty, level);
    const bool above = level > kNormalWindowLevel;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == above) return;
    // Changing a window flag hides the widget in Qt, so the visibility is read first and restored
    // afterwards.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    if (wasVisible) window->show();
}

int windowLevel(const QWidget* window) {
    if (!window) return kNormalWindowLevel;
    const QVariant stored = window->property(kLevelProperty);
    // An explicit level wins over the window type, even when it is 0.
    if (stored.isValid()) return stored.toInt();
    switch (window->windowType()) {
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return kScreenSaverWindowLevel;
    case Qt::Popup:
        return kPopUpMenuWindowLevel;
    default:
        break;
    }
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? kFloatingWindowLevel : kNormalWindowLevel;
}

int visibleNormalWindowCount() {
    int count = 0;
    // Popups, tool tips and stay-on-top windows drop out here even if no level was ever set on
    // them, through the levels windowLevel() derives from their type and flags.
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && windowLevel(w) == kNormalWindowLevel) ++count;
    return count;
}

void shake(QWidget* window) {
    if (!window) return;
    constexpr int kCycles = 3;
    constexpr double kAmplitude = 0.03;
    constexpr int kDurationMs = 400;
    const QPoint origin = window->pos();
    // A window 400 wide swings by 12 pixels to each side.
    const int dx = qRound(window->width() * kAmplitude);
    auto* animation = new QPropertyAnimation(window, "pos", window);
    animation->setDuration(kDurationMs);
    // Six strokes and the closing one back to the start, each taking the same time.
    constexpr int kSegments = kCycles * 2 + 1;
    animation->setKeyValueAt(0, origin);
    // With 7 segments the window is left at 1/7, 3/7 and 5/7 of the time and right at 2/7, 4/7 and
    // 6/7; the last segment leads back to the start.
    for (int i = 0; i < kCycles; ++i) {
        animation->setKeyValueAt(double(2 * i + 1) / kSegments, origin - QPoint(dx, 0));
        animation->setKeyValueAt(double(2 * i + 2) / kSegments, origin + QPoint(dx, 0));
    }
    // Ending on the exact start position keeps a finished shake from displacing the window.
    animation->setKeyValueAt(1, origin);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

double toolbarHeight(const QWidget* window) {
    const auto* main = qobject_cast<const QMainWindow*>(window);
    if (!main || !main->centralWidget()) return 0;
    bool anyVisible = false;
    // isHidden() is asked rather than isVisible(), so a bar also counts while the main window
    // itself is not on screen yet.
    for (const QToolBar* bar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (!bar->isHidden()) anyVisible = true;
    if (!anyVisible) return 0;
    return main->height() - main->centralWidget()->height();
}

platform::Rect resizedContentFrame(const platform::Rect& frame, double contentHeight, const platform::Size& content) {
    // y grows upwards here, so the top edge is y + height, and whatever the height gains the
    // origin must lose. Frame y 100 and height 330 with content 300 going to 400: y becomes 0 and
    // height 430, and the top stays at 430.
    return {frame.origin.x, frame.origin.y - (content.height - contentHeight), content.width,
            (frame.size.height - contentHeight) + content.height};
}

void resizeContent(QWidget* window, const QSize& size, bool animated) {
    if (!window) return;
    // On X11 the window manager's title bar lies outside the client area, so the client area
    // is the whole content rectangle here.
    const QRect client = window->geometry();
    const double primary = platform::primaryScreenHeight();
    const platform::Rect frame = platform::flippedFromQt(QRectF(client), primary);
    // The client rectangle is passed as the frame and its height as the content height, so the
    // chrome comes out as 0 and the target height is exactly the requested one.
    const platform::Rect target = resizedContentFrame(frame, client.height(), {double(size.width()), double(size.height())});
    const QRect qtTarget = platform::qtFromFlipped(target, primary).toRect();
    if (!animated || !window->isVisible()) {
        window->setGeometry(qtTarget);
        return;
    }
    auto* animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(200);
    animation->setStartValue(client);
    animation->setEndValue(qtTarget);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void pinToEdges(QWidget* view, QWidget* container) {
    if (!view || !container) return;
    auto* grid = container->findChild<QGridLayout*>(kPinLayoutName, Qt::FindDirectChildrenOnly);
    // The grid has to be the installed layout as well as carry the right name; otherwise a fresh
    // one takes over.
    if (!grid || container->layout() != grid) {
        grid = new QGridLayout;
        grid->setObjectName(kPinLayoutName);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        // QWidget::setLayout() refuses to replace an existing layout, so the old one is deleted
        // first. Deleting a layout leaves the widgets it arranged alive as children of the
        // container.
        delete container->layout();
        container->setLayout(grid);
    }
    if (view->parentWidget() != container) view->setParent(container);
    // Pinned views share cell (0, 0) and so overlap at full size. Pinning a view again adds no
    // second entry; it only raises and shows it.
    if (grid->indexOf(view) < 0) grid->addWidget(view, 0, 0);
    view->raise();
    view->show();
    // Applies the geometry now instead of waiting for the event loop, so the caller can read the
    // view's size straight away.
    grid->activate();
}

void unpin(QWidget* view) {
    if (!view || !view->parentWidget()) return;
    if (auto* layout = view->parentWidget()->layout()) layout->removeWidget(view);
}

bool isPinned(const QWidget* view) {
    if (!view || !view->parentWidget() || !view->parentWidget()->layout()) return false;
    // Read from the parent's layout, with no separate flag that could get out of step with it.
    return view->parentWidget()->layout()->indexOf(const_cast<QWidget*>(view)) >= 0;
}

namespace {
// Event filter that moves its window by mouse. A left press is first offered to the window system
// as a system move; if that is not possible, the filter tracks the drag itself from press to
// release. Presses on child widgets arrive here only when the child ignores them and Qt passes
// them up to the window. The window owns the filter as its child.
class BackgroundMover : public QObject {
public:
    explicit BackgroundMover(QWidget* window) : QObject(window), m_window(window) { setObjectName("qmBackgroundMover"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            // Tool tips and windows that bypass the window manager have nobody to carry out a
            // system move, so they go directly to the manual drag.
            const bool managed = m_window->windowType() != Qt::ToolTip &&
                                 !m_window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
            // windowHandle() is null until the native window exists. After a successful system
            // move m_dragging stays false, so later move events pass through untouched.
            if (managed && m_window->windowHandle() && m_window->windowHandle()->startSystemMove()) return true;
            m_dragging = true;
            m_pressGlobal = e->globalPosition().toPoint();
            m_startPos = m_window->pos();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!m_dragging || !(e->buttons() & Qt::LeftButton)) return false;
            // Computed from the press, not from the previous event, so rounding cannot add up.
            // Window at (400, 200), pressed at (500, 300), pointer now at (520, 310): the window
            // goes to (420, 210).
            m_window->move(m_startPos + (e->globalPosition().toPoint() - m_pressGlobal));
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!m_dragging) return false;
            m_dragging = false;
            return true;
        default:
            return false;
        }
    }

private:
    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_pressGlobal, m_startPos;
};
} // namespace

namespace {
constexpr const char* kCollectionProperty = "qmCollectionBehavior";
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// _NET_WM_DESKTOP: the property for a window not mapped yet, a request to the window manager
// for a mapped one.
void putOnAllDesktops(QWidget* window) {
    xcb_connection_t* c = desktop::x11::connection();
    // Checked before winId(), which would otherwise force a native window into being.
    if (!c || !window->windowHandle()) return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t desktopAtom = desktop::x11::atom("_NET_WM_DESKTOP");
    if (!desktopAtom) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    if (window->isVisible()) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = id;
        ev.type = desktopAtom;
        ev.data.data32[0] = kAllDesktops;
        ev.data.data32[1] = 1; // from an application
        // Sent to the root window with the substructure masks, which is where a window manager
        // listens for such requests.
        xcb_send_event(c, 0, desktop::x11::rootWindow(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ev));
    }
    // xcb buffers requests; without the flush they could sit unsent.
    xcb_flush(c);
}

// Repeats the all-desktops request on each show of its window. It is a child of the window and
// only observes: the filter returns false for every event.
class AllDesktopsKeeper : public QObject {
public:
    explicit AllDesktopsKeeper(QWidget* window) : QObject(window), m_window(window) { setObjectName("qmAllDesktops"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown: once the window is mapped, ask again (a window manager may reset it on map).
        if (watched == m_window && event->type() == QEvent::Show) {
            putOnAllDesktops(m_window);
            // Runs from the event loop after the current event is done; the window as context
            // cancels it if the window is gone by then.
            QTimer::singleShot(0, m_window, [w = m_window] { putOnAllDesktops(w); });
        }
        return false;
    }

private:
    QWidget* m_window;
};
} // namespace

void setCollectionBehavior(QWidget* window, int behavior) {
    if (!window) return;
    window->setProperty(kCollectionProperty, behavior);
    // Looked up by the object name its constructor sets, which keeps it to one keeper per window.
    auto* keeper = window->findChild<QObject*>("qmAllDesktops", Qt::FindDirectChildrenOnly);
    if (behavior & kCanJoinAllSpaces) {
        if (!keeper) window->installEventFilter(new AllDesktopsKeeper(window));
        if (window->isVisible()) putOnAllDesktops(window);
    } else if (keeper) {
        // Destroying a QObject also removes it as an event filter, so no separate removal is
        // needed.
        delete keeper;
    }
}

int collectionBehavior(const QWidget* window) {
    // A property that was never set is an invalid QVariant, which converts to 0, that is, no bits.
    return window ? window->property(kCollectionProperty).toInt() : 0;
}

void setMovableByBackground(QWidget* window, bool movable) {
    if (!window) return;
    auto* mover = window->findChild<QObject*>("qmBackgroundMover", Qt::FindDirectChildrenOnly);
    // Both conditions look at the existing filter, so repeated calls with the same value change
    // nothing.
    if (movable && !mover) window->installEventFilter(new BackgroundMover(window));
    if (!movable && mover) delete mover;
}

} // namespace appkit
