#pragma once
// What the user sees when a paste cannot send keystrokes to other programs. Here keystrokes go
// through the X server's XTEST extension, which needs no permission: the prompt says what is
// missing (an X11 session whose server offers XTEST) and has nothing to open, so it is one
// alert with one button. Main thread only.

#include <QLabel>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;

struct AccessibilityPrompt {
    // One alert as it is to be shown.
    struct Alert {
        bool critical = false;
        QString message;
        QString informativeText;
        QStringList buttons; // the first is the default
    };
    // Runs an alert modally and answers the index of the chosen button (-1: closed otherwise).
    using AlertRunner = std::function<int(const Alert&)>;

    static Alert alert();

    // Shows the alert with the given runner (unset: a message box).
    static void showAccessibilityAlert(AlertRunner runAlert = {});
};

// The application's logo; dragging it drags the application's own file, as a copy.
class DragDropImageView : public QLabel {
    Q_OBJECT
public:
    explicit DragDropImageView(const QImage& image, QWidget* parent = nullptr);
    // What a drag carries: the file URL of the running application.
    static QMimeData* makeDragData();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_pressPosition;
    bool m_pressed = false;
};
