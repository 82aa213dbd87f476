#include "Quillmar/App/StatusItem.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Common/AppResources.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
constexpr int kIconSize = 22;
} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent) {}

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
        redraw();
    }
    static bool told = false;
    if (!isTrayAvailable() && !told) {
        told = true;
        log().info("No system tray is available; the status item shows once a tray appears");
    }
    m_tray->show();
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
    const QImage base = appImage(QStringLiteral("StatusIcon"), QSize(size, size));
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_alpha);
    // Turns about the centre, as the button's anchor point sits in its middle.
    p.translate(size / 2.0, size / 2.0);
    p.rotate(m_rotation);
    p.translate(-size / 2.0, -size / 2.0);
    p.drawImage(QPointF(0, 0), base);
    return pm;
}

void StatusItem::redraw() {
    if (m_tray) m_tray->setIcon(QIcon(renderedPixmap(kIconSize)));
}
