/*
 * Implements a frameless panel that opens beneath a status item and remembers its size per screen
 * height. Showing it picks a reference point, then adjustOrigin() chooses a visible frame,
 * restores the stored size, shifts the panel to fit and stores the size again. Frames are in
 * flipped coordinates with y growing upwards and are converted where they meet Qt's geometry.
 * Screens, pointer and stored values are reached through the environment object, so a substitute
 * can replace them. Edge resizing runs through an application-wide event filter that is installed
 * only while the style mask contains kResizable.
 */
#include "PanelKit/FloatPanel.h"

#include "AppKitExtensions/ViewController.h"
#include "AppKitExtensions/VisualEffectView.h"
#include "AppKitExtensions/Window.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <cmath>
#include <limits>

namespace {
const platform::Logger& log() {
    static const platform::Logger logger("FloatPanel");
    return logger;
}
// Width of the band inside each edge where a press starts a resize.
constexpr int kResizeMargin = 5;

// The screen that holds most of `rect`; when it lies on none, the closest one.
std::optional<FloatPanelEnvironment::Screen> nearestScreen(const platform::Rect& rect,
                                                           const std::vector<FloatPanelEnvironment::Screen>& screens) {
    std::optional<FloatPanelEnvironment::Screen> best;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (const auto& s : screens) {
        const double w = std::min(rect.maxX(), s.frame.maxX()) - std::max(rect.minX(), s.frame.minX());
        const double h = std::min(rect.maxY(), s.frame.maxY()) - std::max(rect.minY(), s.frame.minY());
        // An overlap scores its area, a gap scores minus its distance, so any real overlap beats
        // any gap. A 20 by 100 overlap gives 2000, while a screen 30 to the side gives -30. A
        // negative w or h is the size of the gap along that axis.
        const double score = (w > 0 && h > 0) ? w * h : -std::hypot(std::max(0.0, -w), std::max(0.0, -h));
        // The strict comparison lets the earlier screen win a tie. An empty list leaves the result
        // unset.
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}
} // namespace

// ---- environment ----

std::vector<FloatPanelEnvironment::Screen> FloatPanelEnvironment::screens() const {
    std::vector<Screen> out;
    for (const QScreen* s : QGuiApplication::screens()) out.push_back({platform::screenFrame(s), platform::screenVisibleFrame(s)});
    return out;
}

std::optional<FloatPanelEnvironment::Screen> FloatPanelEnvironment::mainScreen() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return std::nullopt;
    return Screen{platform::screenFrame(s), platform::screenVisibleFrame(s)};
}

platform::Point FloatPanelEnvironment::cursorLocation() const { return platform::flippedFromQt(QPointF(QCursor::pos())); }

QVariant FloatPanelEnvironment::object(const QString& key) const { return defaults::UserDefaults::standard().object(key); }
void FloatPanelEnvironment::set(const QString& key, const QVariant& value) { defaults::UserDefaults::standard().set(key, value); }
void FloatPanelEnvironment::remove(const QString& key) { defaults::UserDefaults::standard().remove(key); }

// ---- panel ----

FloatPanel::FloatPanel(const platform::Rect& contentRect, int styleMask, int /*backing*/, bool /*defer*/,
                       std::shared_ptr<FloatPanelEnvironment> environment)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), kFloatPanelSizeKey(QStringLiteral("float-panel-size")),
      m_environment(environment ? std::move(environment) : std::make_shared<FloatPanelEnvironment>()),
      m_styleMask(styleMask) {
    setGeometry(platform::qtFromFlipped(contentRect).toRect());
    setupPanel();
}

// Starts without kResizable, so no event filter is installed until setStyleMask() asks for one.
// The 2 and the false fill parameters that the other constructor ignores.
FloatPanel::FloatPanel(double width, double height, std::shared_ptr<FloatPanelEnvironment> environment)
    : FloatPanel(platform::Rect(0, 0, width, height), kClosable | kNonactivatingPanel, 2, false, std::move(environment)) {}

FloatPanel::~FloatPanel() {
    // The application object may already be gone when a panel is destroyed late.
    if (qApp) qApp->removeEventFilter(this);
}

void FloatPanel::setupPanel() {
    appkit::setWindowLevel(this, appkit::kModalPanelWindowLevel);
    // kTitled is dropped at this point only; a later setStyleMask() stores the bits it is given.
    setStyleMask(m_styleMask & ~kTitled);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    appkit::setMovableByBackground(this, true);
    m_hasShadow = true;
    setCollectionBehavior(appkit::kFullScreenAuxiliary);
}

void FloatPanel::setStyleMask(int mask) {
    m_styleMask = mask;
    // A frameless window has no borders to drag, so the panel offers its own edges.
    if (qApp) {
        // Removing first is what switches edge resizing off when the new mask lacks kResizable.
        // The filter sits on the application because child widgets cover the panel and receive its
        // mouse events.
        qApp->removeEventFilter(this);
        if (mask & kResizable) qApp->installEventFilter(this);
    }
}

int FloatPanel::collectionBehavior() const { return appkit::collectionBehavior(this); }
void FloatPanel::setCollectionBehavior(int behavior) { appkit::setCollectionBehavior(this, behavior); }

void FloatPanel::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    updateMask();
}

// The mask is a fixed shape for the present size, so it has to be rebuilt after a resize as well
// as after a change of radius. A radius of zero or less gives back the full rectangle.
void FloatPanel::updateMask() {
    if (m_cornerRadius <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void FloatPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
    // Emitted last, so listeners find the new size and the matching mask in place.
    emit windowDidResize();
}

// In a panel 300 wide and 200 high, x 0 to 4 is the left edge and x 295 to 299 the right one. The
// point (2, 197) lies in two bands and gives left and bottom together, which is a corner. Points
// outside give no edge.
Qt::Edges FloatPanel::resizeEdgesAt(const QPoint& globalPos) const {
    const QPoint p = mapFromGlobal(globalPos);
    Qt::Edges edges;
    if (!rect().contains(p)) return edges;
    if (p.x() < kResizeMargin) edges |= Qt::LeftEdge;
    if (p.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
    if (p.y() < kResizeMargin) edges |= Qt::TopEdge;
    if (p.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
    return edges;
}

// Sees the events of the whole application, so it first narrows them by type, which also makes the
// cast to QMouseEvent valid, and then to widgets inside this panel. Returning false lets the event
// go on to its receiver.
bool FloatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !(m_styleMask & kResizable)) return false;
    auto* e = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = resizeEdgesAt(e->globalPosition().toPoint());
    if (event->type() == QEvent::MouseMove) {
        // A move with a button held belongs to a drag, and the cursor is left as it is.
        if (e->buttons() != Qt::NoButton || !windowHandle()) return false;
        // Corners are compared as exact pairs and must be tested before the single edges, because
        // the later test for left or right would match a corner too.
        const bool diagonalA = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        const bool diagonalB = edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge);
        if (!edges) windowHandle()->unsetCursor();
        else if (diagonalA) windowHandle()->setCursor(Qt::SizeFDiagCursor);
        else if (diagonalB) windowHandle()->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge)) windowHandle()->setCursor(Qt::SizeHorCursor);
        else windowHandle()->setCursor(Qt::SizeVerCursor);
        return false;
    }
    if (e->button() != Qt::LeftButton || !edges || !windowHandle()) return false;
    // The press is swallowed only if the window system accepts the resize; otherwise it reaches
    // the widget beneath as usual.
    return windowHandle()->startSystemResize(edges);
}

void FloatPanel::addVisualEffectView() {
    auto* effect = new appkit::VisualEffectView(this);
    effect->setState(appkit::VisualEffectView::kActiveState);
    appkit::pinToEdges(effect, this);
    m_virsualEffectView = effect;
}

void FloatPanel::setSubContentView(QWidget* view, bool useVisualEffect) {
    if (!view) return;
    m_subContentView = view;
    QWidget* container = this;
    if (useVisualEffect) {
        // Has to come first: the content is pinned to the view this call creates.
        addVisualEffectView();
        container = m_virsualEffectView;
    }
    appkit::pinToEdges(view, container);
}

void FloatPanel::setSubContentViewController(appkit::ViewController* viewController, bool useVisualEffect) {
    if (!viewController) return;
    // The previous controller is deleted only if it is another object and still a child of this
    // panel, so one that has been given a new parent survives. deleteLater() waits for the event
    // loop, which lets a controller be replaced from within its own code.
    if (m_subContentViewController && m_subContentViewController != viewController &&
        m_subContentViewController->parent() == this)
        m_subContentViewController->deleteLater();
    m_subContentViewController = viewController;
    // Makes the panel the owner, which the parent test above relies on at the next replacement.
    viewController->setParent(this);
    setSubContentView(viewController->view(), useVisualEffect);
}

platform::Rect FloatPanel::frame() const { return platform::flippedFromQt(QRectF(geometry())); }

// toRect() rounds to whole units, so frame() may afterwards differ slightly from a fractional
// argument.
void FloatPanel::setFrame(const platform::Rect& frame) { setGeometry(platform::qtFromFlipped(frame).toRect()); }

// A frame's origin is its lower left corner, so the height is taken off the top: a top of 900 and
// a height of 300 give an origin y of 600.
void FloatPanel::setFrameTopLeftPoint(const platform::Point& topLeft) {
    const platform::Size size = frame().size;
    setFrame({topLeft.x, topLeft.y - size.height, size.width, size.height});
}

std::optional<FloatPanelEnvironment::Screen> FloatPanel::currentScreen() const {
    const platform::Rect f = frame();
    const auto screen = nearestScreen(f, m_environment->screens());
    // nearestScreen() also returns a screen the panel does not touch; this test turns that case
    // into no screen.
    if (!screen || !screen->frame.intersects(f)) return std::nullopt;
    return screen;
}

void FloatPanel::show(const QSystemTrayIcon* below) {
    if (!below) return;
    show(platform::flippedFromQt(QRectF(below->geometry())));
}

void FloatPanel::show(const platform::Rect& below) {
    platform::Point origin = below.origin;
    std::optional<FloatPanelEnvironment::Screen> screen;
    const auto screens = m_environment->screens();
    if (below.isEmpty()) {
        // Trays that do not tell where their icons are: the top right of the pointer's screen.
        const platform::Point cursor = m_environment->cursorLocation();
        for (const auto& s : screens)
            if (s.frame.contains(cursor)) {
                screen = s;
                break;
            }
        // Reached when the pointer is on none of the listed screens. Without a main screen either,
        // the panel is not moved.
        if (!screen) screen = m_environment->mainScreen();
        if (!screen) return;
        // The last column of the visible frame still belongs to the screen.
        origin = {screen->visibleFrame.maxX() - 1, screen->visibleFrame.maxY()};
    } else {
        // The nearest screen is used, not a containing one, so that an item lying outside the
        // screens still finds one.
        screen = nearestScreen(below, screens);
        if (!screen) return;
    }
    // The top of the item's screen; an item at or above it (a hidden bar above the screen)
    // puts the panel just under that top.
    const double top = screen->frame.maxY();
    // With the screen's top at 900, an item at y 870 gets an inset of 1 and the panel's top goes
    // to 869. An item at 905 gets 905 - 900 + 1 = 6, which brings the top to 899.
    const double topInset = top > origin.y ? 1 : origin.y - top + 1;
    adjustOrigin(origin, {topInset, 0, 0, 20});
}

// The order matters: choose the visible frame, set the size, then place the panel, since both
// limits on the position depend on its size.
void FloatPanel::adjustOrigin(const platform::Point& reference, const platform::EdgeInsets& insets) {
    log().info("Adjust origin on reference origin: %fx%f", reference.x, reference.y);
    const auto main = m_environment->mainScreen();
    // The fixed frame serves when the environment reports no main screen.
    platform::Rect visible = main ? main->visibleFrame : platform::Rect(0, 0, 1280, 800);

    const auto screens = m_environment->screens();
    std::optional<FloatPanelEnvironment::Screen> found;
    for (const auto& s : screens) {
        // A point on a screen's top edge belongs to that screen.
        const platform::Point test{reference.x, s.frame.maxY() == reference.y ? reference.y - 1 : reference.y};
        if (s.frame.contains(test)) {
            found = s;
            break;
        }
    }
    // The main screen's visible frame is kept unless the reference lies outside it, another lookup
    // found its screen and there are at least two screens.
    if (found && !visible.contains(reference) && screens.size() >= 2) visible = found->visibleFrame;

    resize(visible.height());

    const platform::Size size = frame().size;
    double x = std::max(reference.x + insets.left, visible.minX() + insets.left);
    // Applied after the left limit, so the right one wins if the panel is too wide for both. With
    // a visible right edge at 1440, a width of 400 and a right inset of 20, a reference x of 1300
    // becomes 1020.
    x = std::min(x, visible.maxX() - size.width - insets.right);
    // This y is the panel's top. The second term raises it until the bottom edge clears the
    // visible frame: with minY 0, height 800 and no bottom inset, a wanted top of 699 becomes 800.
    const double y = std::max(reference.y - insets.top, visible.minY() + size.height + insets.bottom);
    setFrameTopLeftPoint({x, y});

    // Stores the size even if it was not read from the defaults, so the next showing at this
    // height finds an entry.
    saveSize(visible.height());
}

// The fraction is cut off, so 875.5 and 875 share the key "875". Screens of equal visible height
// share one entry as well.
QString FloatPanel::sizeKey(double screenHeight) { return QString::number(qint64(std::trunc(screenHeight))); }

QString FloatPanel::sizeToString(const platform::Size& size) { return platform::sizeToString(size); }

// Accepts two numbers in braces with optional spaces, signs and exponents: "{4e2, .5}" reads as
// 400 by 0.5. Other text yields a default Size. Negative numbers pass here and are turned down by
// savedSize().
platform::Size FloatPanel::sizeFromString(const QString& text) {
    static const QString n = QStringLiteral("\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)\\s*");
    static const QRegularExpression re("^\\s*\\{" + n + "," + n + "\\}\\s*$");
    const auto m = re.match(text);
    if (!m.hasMatch()) return {};
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

std::optional<QMap<QString, QString>> FloatPanel::sizeDictionary() const {
    const QVariant stored = m_environment->object(kFloatPanelSizeKey);
    if (stored.typeId() != QMetaType::QVariantMap) return std::nullopt;
    QMap<QString, QString> out;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One value that is not a string invalidates the whole dictionary. saveSize() then starts
        // from an empty map and replaces what was stored.
        if (it.value().typeId() != QMetaType::QString) return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

std::optional<platform::Size> FloatPanel::savedSize(double screenHeight) const {
    const auto dictionary = sizeDictionary();
    const QString key = sizeKey(screenHeight);
    if (!dictionary || !dictionary->contains(key)) return std::nullopt;
    const platform::Size size = sizeFromString(dictionary->value(key));
    if (!(size.width > 0 && size.height > 0)) return std::nullopt;
    log().info("Default Window Size for %f is %fx%f", screenHeight, size.width, size.height);
    return size;
}

void FloatPanel::saveSize(double screenHeight) {
    const platform::Size size = frame().size;
    QVariantMap map;
    // Carries the entries for other heights over, because set() writes the whole map under a
    // single key.
    if (const auto dictionary = sizeDictionary())
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) map.insert(it.key(), it.value());
    map.insert(sizeKey(screenHeight), sizeToString(size));
    m_environment->set(kFloatPanelSizeKey, map);
    log().info("Save Window Size for %f is %fx%f", screenHeight, size.width, size.height);
}

void FloatPanel::resetSavedSizes() { m_environment->remove(kFloatPanelSizeKey); }

void FloatPanel::resize(double screenHeight) {
    const platform::Rect current = frame();
    platform::Size size = savedSize(screenHeight).value_or(current.size);
    // Only the height is capped: a stored 400 by 900 becomes 400 by 800 on a visible height of
    // 800.
    size.height = std::min(size.height, screenHeight);
    if (size == current.size) return;
    // Keeps the lower left corner, so a new height moves the top edge; adjustOrigin() sets the
    // final position afterwards.
    setFrame({current.origin.x, current.origin.y, size.width, size.height});
    log().info("Resize window Size for %f to new height %f", screenHeight, size.height);
}

void FloatPanel::saveSizeIfVisible() {
    const auto screen = currentScreen();
    if (!screen) return;
    // Uses the visible height as the key, as adjustOrigin() does, so the size is found again at
    // the next showing. A hidden panel stores nothing.
    if (isVisible()) saveSize(screen->visibleFrame.height());
}
