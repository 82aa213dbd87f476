#pragma once
// What the user sees when a paste cannot send keystrokes to other programs: a first alert that
// explains it, with a button to open the system's settings; after that button, a second alert
// with the application's logo, which can be dragged (as the application's file) into the list
// of programs that may control the computer. Main thread only.

#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;

struct AccessibilityPrompt {
    // One alert as it is to be shown.
    struct Alert {
        bool critical = false;
        QString message;
        QString informativeText;
        QStringList buttons; // the first is the default
        bool withLogo = false;
    };
    // Runs an alert modally and answers the index of the chosen button (-1: closed otherwise).
    using AlertRunner = std::function<int(const Alert&)>;
    // Opens a URL; false when nothing could open it.
    using URLOpener = std::function<bool(const QUrl&)>;

    // The system settings page of the accessibility permissions.
    static QUrl settingsURL();
    static Alert firstAlert();
    static Alert secondAlert();

    // The two steps with the given runner and opener (unset: message boxes and the desktop's
    // handler of the URL, which is only asked when one is installed for it).
    static void showAccessibilityAlert(AlertRunner runAlert = {}, URLOpener openURL = {});
};

// The logo in the second alert; dragging it drags the application's own file, as a copy.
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
