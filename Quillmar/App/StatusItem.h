#pragma once
// The program's icon in the system tray: the image "StatusIcon", full while clipboard monitoring
// runs and faded (alpha 0.3) while it is paused, and one quick turn after a capture.
//
// Without a tray host the icon cannot be seen; that is logged once and the program keeps
// running (the global shortcut still opens the panel). A tray that appears later picks the icon
// up by itself.

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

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

    // Whether a tray host exists now.
    static bool isTrayAvailable();

signals:
    // Qt's click reasons: Trigger (left), Context (right), MiddleClick, DoubleClick.
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void redraw();

    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QVariantAnimation> m_animation;
    double m_alpha = 1.0;
    double m_rotation = 0; // degrees
    bool m_highlighted = false;
};
