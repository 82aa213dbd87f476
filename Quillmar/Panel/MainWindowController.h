#pragma once
// The standalone main window: an ordinary window built in code that keeps its frame under the
// setting detachedWindowRect when it closes. Its content (a MainContainerViewController) is set
// by the shell, which also sizes and places it.

#include <QPointer>
#include <QWidget>

namespace appkit {
class ViewController;
}

class MainWindowController : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowController(QWidget* parent = nullptr);
    ~MainWindowController() override;

    // Hosts the controller's view filling the window; the window owns the controller.
    void setContentViewController(appkit::ViewController* controller);
    appkit::ViewController* contentViewController() const { return m_contentViewController; }

signals:
    // The window accepted a close and is about to go away.
    void windowWillClose(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    virtual void loadWindow();
    virtual void windowDidLoad();
    // Stores the frame under detachedWindowRect.
    void storeFrame();

private:
    QPointer<appkit::ViewController> m_contentViewController;
};
