#pragma once
// A translucent, optionally rounded background for panels and toasts. Without a compositor the
// window behind it cannot show through and the background is simply drawn opaque-looking.
// Nothing here blurs, so a view that blends within its window (over other content of the same
// window, like a header over a scrolled list) is drawn opaque: what lies under it would show
// through sharp and unreadable.

#include <QWidget>

namespace appkit {

class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    // Materials the program uses; they pick the tint of the background.
    enum Material : int { kDefaultMaterial = 0, kFullScreenUIMaterial = 15 };
    enum State : int { kFollowsWindowActiveState = 0, kActiveState = 1, kInactiveState = 2 };
    enum BlendingMode : int { kBehindWindow = 0, kWithinWindow = 1 };

    explicit VisualEffectView(QWidget* parent = nullptr);

    int material() const { return m_material; }
    void setMaterial(int material);
    int state() const { return m_state; }
    void setState(int state);
    int blendingMode() const { return m_blendingMode; }
    void setBlendingMode(int mode);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    // The colour the background is painted with.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_material = kDefaultMaterial;
    int m_state = kFollowsWindowActiveState;
    int m_blendingMode = kBehindWindow;
    double m_cornerRadius = 0;
};

} // namespace appkit
