#pragma once
// The program's icon in the system tray: the image "StatusIcon", full while clipboard monitoring
// runs and faded (alpha 0.3) with a pause mark while it is paused, and one quick turn after a
// capture.
//
// The image is a symbol drawn in the tray's own text colour, so it reads on a light and on a
// dark panel: the colour the tray asks for (_NET_SYSTEM_TRAY_COLORS), else the light or dark one
// that stands out from the tray's background behind the icon, else the one that stands out
// from the desktop's appearance.
//
// Without a tray host the icon cannot be seen; that is logged once and the program keeps
// running (the global shortcut still opens the panel). A tray that appears later picks the icon
// up by itself.

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <optional>

class QVariantAnimation;

class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Puts the icon into the tray (again).
    void show();
    // Takes it out of the tray; the object stays.
    void removeFromStatusBar();
    bool isVisible() const;

    // 1.0: full; 0.3: faded.
    void setAlphaValue(double alpha);
    double alphaValue() const { return m_alpha; }
    // The button highlight (kept as state; the tray draws no highlight).
    void setHighlighted(bool on) { m_highlighted = on; }
    bool isHighlighted() const { return m_highlighted; }

    // One full turn (to -2π) in 0.3 seconds.
    void animateRotation();
    bool isAnimating() const;

    // The icon as currently drawn, at `size` pixels.
    QPixmap renderedPixmap(int size = 22) const;
    // The colour the symbol is drawn in.
    QColor symbolColor() const { return m_symbolColor; }
    // Works the colour out again (the tray, its background or the appearance changed).
    void updateSymbolColor();

    // The symbol colour for what is known of the tray: the colour it asks for, else a light or a
    // dark one against its background, else against the palette's appearance.
    static QColor symbolColorFor(const std::optional<QColor>& trayForeground,
                                 const std::optional<QColor>& trayBackground, const QPalette& palette);
    // The two colours the symbol takes when the tray does not name one.
    static QColor lightSymbolColor() { return QColor(0xf2, 0xf2, 0xf2); }
    static QColor darkSymbolColor() { return QColor(0x2b, 0x2b, 0x2b); }

    // Whether a tray host exists now.
    static bool isTrayAvailable();

signals:
    // Qt's click reasons: Trigger (left), Context (right), MiddleClick, DoubleClick.
    void activated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    // The tray's colour behind the icon, read from the screen at the icon's corners; none while
    // the icon has no place on the screen.
    std::optional<QColor> trayBackground() const;

    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QVariantAnimation> m_animation;
    double m_alpha = 1.0;
    double m_rotation = 0; // degrees
    bool m_highlighted = false;
    QColor m_symbolColor = darkSymbolColor();
};
