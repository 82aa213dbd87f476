#include "HUDKit/HUD.h"

#include "AppKitExtensions/VisualEffectView.h"
#include "AppKitExtensions/Window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

QPointer<QWidget> g_window;    // the toast window on screen
QPointer<QTimer> g_pendingHide; // the scheduled fade-out

constexpr const char* kFadingProperty = "qmHUDFading";

QWidget* makeWindow(const HUDConfiguration& configuration) {
    auto* window = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    window->setObjectName("HUDWindow");
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFocusPolicy(Qt::NoFocus);
    window->setProperty("hasShadow", configuration.hasShadow);
    appkit::setWindowLevel(window, appkit::kScreenSaverWindowLevel);
    appkit::setMovableByBackground(window, true);
    window->setGeometry(0, 0, HUD::kInitialWidth, HUD::kInitialHeight);

    auto* background = new appkit::VisualEffectView(window);
    background->setObjectName("HUDBackground");
    background->setMaterial(appkit::VisualEffectView::kFullScreenUIMaterial);
    background->setState(appkit::VisualEffectView::kActiveState);
    background->setBlendingMode(appkit::VisualEffectView::kBehindWindow);
    background->setCornerRadius(configuration.cornerRadius);
    background->setGeometry(0, 0, HUD::kInitialWidth, HUD::kInitialHeight);
    appkit::pinToEdges(background, window);
    return window;
}

appkit::VisualEffectView* backgroundOf(QWidget* window) {
    return window ? window->findChild<appkit::VisualEffectView*>("HUDBackground", Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

QWidget* HUD::window() { return g_window; }

platform::Rect HUD::bottomRightFrame(const platform::Rect& mainScreenFrame, const platform::Size& size) {
    return {mainScreenFrame.width() - size.width - kEdgeDistance, kEdgeDistance, size.width, size.height};
}

platform::Rect HUD::centeredFrame(const platform::Rect& visibleFrame, const platform::Size& size) {
    const double x = visibleFrame.minX() + std::floor((visibleFrame.width() - size.width) / 2);
    const double y = visibleFrame.minY() + std::floor((visibleFrame.height() - size.height) * 2 / 3);
    return {x, y, size.width, size.height};
}

void HUD::show(QWidget* content, const HUDConfiguration& configuration) {
    if (!content) return;
    QWidget* window = g_window;
    appkit::VisualEffectView* background = backgroundOf(window);
    if (window && background) {
        // Reuse the window (with the look it was made with) and drop the previous content.
        for (QWidget* old : background->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (old == content) continue;
            appkit::unpin(old);
            old->hide();
            old->deleteLater();
        }
    } else {
        window = makeWindow(configuration);
        background = backgroundOf(window);
        g_window = window;
    }

    appkit::pinToEdges(content, background);
    QSize fitting = background->sizeHint().expandedTo(background->minimumSizeHint());
    if (!fitting.isValid() || fitting.isEmpty()) fitting = content->size();
    window->resize(fitting);

    const double primaryHeight = platform::primaryScreenHeight();
    const platform::Size size{double(fitting.width()), double(fitting.height())};
    if (configuration.position == HUDPosition::bottomRight) {
        if (QScreen* main = QGuiApplication::primaryScreen())
            window->setGeometry(
                platform::qtFromFlipped(bottomRightFrame(platform::screenFrame(main), size), primaryHeight).toRect());
    } else {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window->setGeometry(
                platform::qtFromFlipped(centeredFrame(platform::screenVisibleFrame(screen), size), primaryHeight).toRect());
    }

    window->show();
    window->raise();

    if (configuration.hideAfterSeconds > 0) {
        if (!g_pendingHide) {
            g_pendingHide = new QTimer(QCoreApplication::instance());
            g_pendingHide->setSingleShot(true);
            QObject::connect(g_pendingHide, &QTimer::timeout, [] { HUD::hide(); });
        }
        g_pendingHide->start(int(std::lround(configuration.hideAfterSeconds * 1000)));
    }
}

void HUD::hide() {
    QPointer<QWidget> window = g_window;
    if (!window) return;
    // A fade already under way ends this window; a second one would only restart it.
    if (window->property(kFadingProperty).toBool()) return;
    window->setProperty(kFadingProperty, true);
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(kFadeOutMs);
    fade->setStartValue(window->windowOpacity());
    fade->setEndValue(0.0);
    QObject::connect(fade, &QAbstractAnimation::finished, window, [window] {
        if (!window) return;
        window->hide();
        // Only this window is forgotten: a toast shown after the fade has a window of its own.
        if (g_window == window) g_window = nullptr;
        window->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
