#pragma once
// A dialog that lists the installed applications (the desktop entries of the application
// folders, with their icons and names) and gives the entry files of the ones chosen. A button
// below the list picks an entry file elsewhere. Entries are only read, never run.

#include "Platform/Desktop/DesktopEntry.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;

class ApplicationPicker : public QDialog {
    Q_OBJECT
public:
    // Lists `entries` (applications only; hidden and NoDisplay ones are left out), by name.
    explicit ApplicationPicker(std::vector<desktop::DesktopEntry> entries, QWidget* parent = nullptr);

    // The entry files of the selected rows, in list order.
    QStringList selectedPaths() const;
    QListWidget* list() const { return m_list; }
    QLineEdit* filterField() const { return m_filter; }

    // Shows a picker of the desktop's applications over `window` (window-modal) and hands the
    // chosen entry files to `done` when the user confirms.
    static void choose(QWidget* window, std::function<void(const QStringList&)> done);

private:
    void applyFilter(const QString& text);
    void browse();

    QListWidget* m_list;
    QLineEdit* m_filter;
    QStringList m_browsed;
};
