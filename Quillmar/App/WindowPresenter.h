#pragma once
// Shows, places and hides the floating panel and the standalone window, and turns every window
// command of the view model into an action.

#include "Quillmar/App/WindowViewModel.h"

#include <QObject>

class PasteList;
class QSystemTrayIcon;

class WindowPresenter : public QObject {
    Q_OBJECT
public:
    WindowPresenter(WindowViewModel* viewModel, QObject* parent = nullptr);
    // The status item the panel is placed at.
    void setStatusItem(QSystemTrayIcon* item);
    // The dispatcher of window commands.
    void showWindow(const WindowViewModel::WindowType& type);
    // The database window for a list (null: all items).
    void openDatabaseWindow(PasteList* listOrNull);

private:
    WindowViewModel* m_viewModel;
    QSystemTrayIcon* m_statusItem = nullptr;
};
