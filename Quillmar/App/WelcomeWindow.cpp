#include "Quillmar/App/WelcomeWindow.h"

#include "Quillmar/Common/AppResources.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

#include "Platform/Core/L10n.h"
#include "Platform/Core/Paths.h"

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"welcome.title-%@", "Welcome to %@"},
    {"welcome.continue", "Continue"},
    {"quillmar.welcome.feature-one.title", "Sync Across Your Computers"},
    {"quillmar.welcome.feature-one.summary", "Your clipboard on all your computers."},
    {"quillmar.welcome.feature-two.title", "Smart Lists"},
    {"quillmar.welcome.feature-two.summary", "Lists that fill themselves by rules."},
    {"quillmar.welcome.feature-three.title", "Multi-style View"},
    {"quillmar.welcome.feature-three.summary", "Browse items as a grid or as a list."},
    {"quillmar.welcome.feature-four.title", "Keyboard Shortcuts"},
    {"quillmar.welcome.feature-four.summary", "Open the panel and paste from the keyboard."},
});

constexpr int kPageWidth = 900;
constexpr int kPageHeight = 600;
constexpr int kBackgroundHeight = 640;
constexpr int kStackHeight = 500;
constexpr int kFeaturesWidth = 500;
constexpr int kTitleBottomInset = 50;
constexpr int kFeatureSpacing = 20;
constexpr int kFeatureRowSpacing = 15;
constexpr int kButtonBottomInset = 50;

QFont systemFont(int pointSize, bool bold) {
    QFont f;
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

// Icons are drawn as black shapes on a 100 by 100 grid and tinted afterwards.
void drawSync(QPainter& p) {
    QPen pen(Qt::black, 9, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(18, 18, 64, 64);
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    auto arrow = [&](QPointF tip, qreal angle) {
        QPainterPath path;
        path.moveTo(tip);
        path.lineTo(tip + QPointF(std::cos(angle + 2.6) * 20, std::sin(angle + 2.6) * 20));
        path.lineTo(tip + QPointF(std::cos(angle - 2.6) * 20, std::sin(angle - 2.6) * 20));
        path.closeSubpath();
        p.drawPath(path);
    };
    // Arrow heads at the end of each arc, pointing along the turn.
    arrow(QPointF(50 - 32 * std::cos(M_PI / 6) + 4, 50 + 32 * std::sin(M_PI / 6) + 8), M_PI / 2 + 0.5);
    arrow(QPointF(50 + 32 * std::cos(M_PI / 6) - 4, 50 - 32 * std::sin(M_PI / 6) - 8), -M_PI / 2 + 0.5);
}

void drawSmartList(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i) {
        const qreal y = 22 + i * 24;
        p.drawEllipse(QRectF(10, y, 12, 12));
        p.drawRoundedRect(QRectF(30, y + 2, i == 2 ? 30 : 44, 8), 4, 4);
    }
    // A spark: the list fills itself.
    QPainterPath star;
    const QPointF c(78, 72);
    for (int i = 0; i < 8; ++i) {
        const qreal r = i % 2 == 0 ? 20 : 6;
        const qreal a = -M_PI / 2 + i * M_PI / 4;
        const QPointF pt = c + QPointF(std::cos(a) * r, std::sin(a) * r);
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    p.drawPath(star);
}

void drawMultiView(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(10, 14, 36, 30), 7, 7);
    p.drawRoundedRect(QRectF(54, 14, 36, 30), 7, 7);
    p.drawRoundedRect(QRectF(10, 52, 36, 30), 7, 7);
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(54, 53 + i * 11, 36, 6), 3, 3);
}

void drawShortcuts(QPainter& p) {
    QPen pen(Qt::black, 7);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 24, 84, 54), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col) p.drawRoundedRect(QRectF(18 + col * 13.5, 34 + row * 12, 9, 8), 2, 2);
    p.drawRoundedRect(QRectF(31, 60, 38, 8), 3, 3);
}

} // namespace

QList<Feature> welcomeFeatures() {
    using platform::L10n::tr;
    return {
        {"FeatureSync", tr("quillmar.welcome.feature-one.title"), tr("quillmar.welcome.feature-one.summary")},
        {"FeatureSmartList", tr("quillmar.welcome.feature-two.title"), tr("quillmar.welcome.feature-two.summary")},
        {"FeatureMultiView", tr("quillmar.welcome.feature-three.title"), tr("quillmar.welcome.feature-three.summary")},
        {"FeatureShortcuts", tr("quillmar.welcome.feature-four.title"), tr("quillmar.welcome.feature-four.summary")},
    };
}

QString welcomeTitle() { return platform::L10n::tr("welcome.title-%@", QStringLiteral("Quillmar")); }

QImage welcomeFeatureImage(const QString& imageName, const QColor& tint, int size, qreal devicePixelRatio) {
    const int pixels = qMax(1, int(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixels / 100.0, pixels / 100.0);
        if (imageName == QLatin1String("FeatureSync")) drawSync(p);
        else if (imageName == QLatin1String("FeatureSmartList")) drawSmartList(p);
        else if (imageName == QLatin1String("FeatureMultiView")) drawMultiView(p);
        else if (imageName == QLatin1String("FeatureShortcuts")) drawShortcuts(p);
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage welcomeBackgroundImage(const QSize& size, bool dark, qreal devicePixelRatio) {
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    QLinearGradient base(r.topLeft(), r.bottomRight());
    base.setColorAt(0, dark ? QColor(0x1d, 0x1b, 0x26) : QColor(0xfb, 0xfa, 0xff));
    base.setColorAt(1, dark ? QColor(0x2a, 0x1f, 0x45) : QColor(0xe9, 0xe2, 0xfb));
    p.fillRect(r, base);
    // Soft light from two corners.
    auto glow = [&](QPointF centre, qreal radius, QColor colour) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, colour);
        colour.setAlpha(0);
        g.setColorAt(1, colour);
        p.fillRect(r, g);
    };
    glow(QPointF(r.width() * 0.12, r.height() * 0.1), r.width() * 0.45, dark ? QColor(123, 74, 226, 70) : QColor(123, 74, 226, 40));
    glow(QPointF(r.width() * 0.95, r.height() * 0.95), r.width() * 0.5, dark ? QColor(74, 144, 226, 50) : QColor(74, 144, 226, 30));
    return image;
}

QColor accentPurpleColor(bool dark) { return dark ? QColor(0x8f, 0x63, 0xf0) : QColor(0x7b, 0x4a, 0xe2); }

WelcomeNotifier& WelcomeNotifier::shared() {
    static WelcomeNotifier* notifier = new WelcomeNotifier;
    return *notifier;
}

FilledButton::FilledButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void FilledButton::setFillColor(const QColor& color) {
    m_fill = color;
    update();
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 2 * 30, fm.height() + 2 * 8);
}

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = isEnabled() ? m_fill : QColor(0x8e, 0x8e, 0x93); // the system grey
    if (isDown()) fill.setAlphaF(fill.alphaF() * 0.8);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(shape, fill);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

WelcomeFeatureView::WelcomeFeatureView(const Feature& feature, QWidget* parent)
    : QWidget(parent), m_feature(feature), m_image(new QLabel), m_title(new QLabel(feature.title)),
      m_description(new QLabel(feature.description)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kFeatureRowSpacing);
    m_image->setObjectName(feature.imageName);
    row->addWidget(m_image, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setFont(systemFont(16, true));
    m_description->setFont(systemFont(14, false));
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);
    applyAppearance();
}

void WelcomeFeatureView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyAppearance();
    QWidget::changeEvent(event);
}

void WelcomeFeatureView::applyAppearance() {
    const bool dark = isDarkAppearance(palette());
    m_image->setPixmap(QPixmap::fromImage(welcomeFeatureImage(m_feature.imageName, dark ? Qt::white : Qt::black, 44,
                                                              devicePixelRatioF())));
    QPalette secondary = m_description->palette();
    QColor text = palette().color(QPalette::WindowText);
    text.setAlphaF(0.6);
    secondary.setColor(QPalette::WindowText, text);
    m_description->setPalette(secondary);
}

WelcomeView::WelcomeView(const QString& title, const QList<Feature>& features, QWidget* parent)
    : QWidget(parent), m_titleText(title), m_content(new QWidget(this)), m_stack(new QWidget),
      m_titleLabel(new QLabel(title)), m_continue(new FilledButton(platform::L10n::tr("welcome.continue"))) {
    setFixedSize(kPageWidth, kPageHeight);

    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);

    m_stack->setFixedHeight(kStackHeight);
    m_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(m_stack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addStretch(1);
    m_titleLabel->setFont(systemFont(32, true));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    stack->addSpacing(kTitleBottomInset);
    auto* featureBox = new QWidget;
    featureBox->setFixedWidth(kFeaturesWidth);
    auto* rows = new QVBoxLayout(featureBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kFeatureSpacing);
    for (const Feature& f : features) {
        auto* view = new WelcomeFeatureView(f);
        m_featureViews.append(view);
        rows->addWidget(view, 0, Qt::AlignLeft);
    }
    stack->addWidget(featureBox, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    outer->addWidget(m_stack);

    m_continue->setObjectName(QStringLiteral("ContinueButton"));
    m_continue->setDefault(true);
    m_continue->setFillColor(accentPurpleColor(isDarkAppearance(palette())));
    outer->addWidget(m_continue, 0, Qt::AlignHCenter);
    outer->addSpacing(kButtonBottomInset);
    outer->addStretch(1);

    connect(m_continue, &QPushButton::clicked, this, [] { emit WelcomeNotifier::shared().welcomePageDidFinish(); });
}

void WelcomeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background is framed at 900 by 640 and centred, so it overhangs the page a little.
    const QSize size(kPageWidth, kBackgroundHeight);
    const QImage background = welcomeBackgroundImage(size, isDarkAppearance(palette()), devicePixelRatioF());
    p.drawImage(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), background);
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_content->setGeometry(QRect(m_content->pos(), size()));
}

void WelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    // The page moves in from the trailing edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto* slide = new QPropertyAnimation(m_content, "pos", this);
    slide->setDuration(350);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(rtl ? -width() : width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void WelcomeView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        m_continue->setFillColor(accentPurpleColor(isDarkAppearance(palette())));
        update();
    }
    QWidget::changeEvent(event);
}

WelcomeView* makeWelcomeController() { return new WelcomeView(welcomeTitle(), welcomeFeatures()); }

WelcomeWindow::WelcomeWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_view(makeWelcomeController()) {
    setWindowTitle(platform::kAppName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setParent(this);
    layout->addWidget(m_view);
    setFixedSize(kPageWidth, kPageHeight);
}

void WelcomeWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}
