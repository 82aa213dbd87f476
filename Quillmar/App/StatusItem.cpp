#include "Quillmar/App/StatusItem.h"

#include "Platform/Core/Logger.h"
#include "Platform/Desktop/X11Windows.h"
#include "Quillmar/Common/AppResources.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
constexpr int kIconSize = 22;
} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent) {
    m_symbolColor = symbolColorFor(std::nullopt, std::nullopt, QGuiApplication::palette());
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) updateSymbolColor();
    return QObject::eventFilter(watched, event);
}

StatusItem::~StatusItem() {
    if (m_tray) m_tray->hide();
    delete m_tray.data();
}

bool StatusItem::isTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItem::show() {
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setToolTip(QStringLiteral("Quillmar"));
        connect(m_tray, &QSystemTrayIcon::activated, this, &StatusItem::activated);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this] { updateSymbolColor(); });
        m_symbolColor = symbolColorFor(desktop::x11::systemTrayForegroundColor(), std::nullopt, QGuiApplication::palette());
        redraw();
    }
    static bool told = false;
    if (!isTrayAvailable() && !told) {
        told = true;
        log().info("No system tray is available; the status item shows once a tray appears");
    }
    m_tray->show();
    // The tray places the icon a moment after it is shown; its background is known from then.
    for (int ms : {300, 1500}) {
        QPointer<StatusItem> self(this);
        QTimer::singleShot(ms, this, [self] {
            if (self) self->updateSymbolColor();
        });
    }
}

QColor StatusItem::symbolColorFor(const std::optional<QColor>& trayForeground, const std::optional<QColor>& trayBackground,
                                  const QPalette& palette) {
    if (trayForeground && trayForeground->isValid()) return *trayForeground;
    const bool darkBehind = trayBackground && trayBackground->isValid() ? trayBackground->lightnessF() < 0.5
                                                                         : isDarkAppearance(palette);
    return darkBehind ? lightSymbolColor() : darkSymbolColor();
}

std::optional<QColor> StatusItem::trayBackground() const {
    if (!m_tray || !m_tray->isVisible()) return std::nullopt;
    const QRect g = m_tray->geometry();
    if (g.width() < 4 || g.height() < 4) return std::nullopt;
    QScreen* screen = QGuiApplication::screenAt(g.center());
    if (!screen) return std::nullopt;
    const QRect local = g.translated(-screen->geometry().topLeft());
    const QImage shot = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
    if (shot.width() < 2 || shot.height() < 2) return std::nullopt;
    // The symbol keeps clear of the corners, which show the tray itself.
    double r = 0, gr = 0, b = 0;
    for (const QPoint p : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                           QPoint(shot.width() - 1, shot.height() - 1)}) {
        const QColor c = shot.pixelColor(p);
        r += c.redF() / 4;
        gr += c.greenF() / 4;
        b += c.blueF() / 4;
    }
    return QColor::fromRgbF(float(r), float(gr), float(b));
}

void StatusItem::updateSymbolColor() {
    const QColor c = symbolColorFor(desktop::x11::systemTrayForegroundColor(), trayBackground(), QGuiApplication::palette());
    if (c == m_symbolColor) return;
    m_symbolColor = c;
    redraw();
}

void StatusItem::removeFromStatusBar() {
    if (m_tray) m_tray->hide();
}

bool StatusItem::isVisible() const { return m_tray && m_tray->isVisible(); }

void StatusItem::setAlphaValue(double alpha) {
    m_alpha = alpha;
    redraw();
}

void StatusItem::animateRotation() {
    if (m_animation) m_animation->stop();
    auto* a = new QVariantAnimation(this);
    a->setStartValue(0.0);
    a->setEndValue(-360.0); // one full turn, -2π
    a->setDuration(300);
    a->setLoopCount(1);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_rotation = v.toDouble();
        redraw();
    });
    connect(a, &QVariantAnimation::finished, this, [this] {
        m_rotation = 0;
        redraw();
    });
    m_animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

bool StatusItem::isAnimating() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

QPixmap StatusItem::renderedPixmap(int size) const {
    // The image's shape in the symbol colour.
    QImage symbol = appImage(QStringLiteral("StatusIcon"), QSize(size, size)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&symbol);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(symbol.rect(), m_symbolColor);
    }
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.setOpacity(m_alpha);
    // Turns about the centre, as the button's anchor point sits in its middle.
    p.translate(size / 2.0, size / 2.0);
    p.rotate(m_rotation);
    p.translate(-size / 2.0, -size / 2.0);
    p.drawImage(QPointF(0, 0), symbol);
    p.restore();
    if (m_alpha < 1) {
        // Paused: a pause mark at full strength in the lower right corner, on a cleared disc so
        // that it stands apart from the faded symbol.
        const double d = size * 0.5;
        const QRectF disc(size - d, size - d, d, d);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(disc);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(m_symbolColor);
        const double barWidth = d * 0.24, barHeight = d * 0.7, gap = d * 0.18;
        const double top = disc.center().y() - barHeight / 2;
        const double left = disc.center().x() - gap / 2 - barWidth;
        p.drawRect(QRectF(left, top, barWidth, barHeight));
        p.drawRect(QRectF(disc.center().x() + gap / 2, top, barWidth, barHeight));
    }
    return pm;
}

void StatusItem::redraw() {
    if (m_tray) m_tray->setIcon(QIcon(renderedPixmap(kIconSize)));
}
