#pragma once
// The eight shortcut actions: the four global ones as hot keys, the other four as
// application-wide key equivalents.

#include <QObject>

class WindowPresenter;
class WindowViewModel;

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    GlobalShortcuts(WindowViewModel* viewModel, WindowPresenter* presenter, QObject* parent = nullptr);
    // Registers the stored shortcuts, and again whenever one of their settings changes.
    void registerShortcuts();
    void unregisterShortcuts();

private:
    WindowViewModel* m_viewModel;
    WindowPresenter* m_presenter;
};
