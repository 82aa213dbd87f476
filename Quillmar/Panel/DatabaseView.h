#pragma once
// The database window's view: a sortable, searchable table of one list's items (all items of
// the history when no list is given), deletion from the rows' context menu, and a toolbar that
// imports a backup file into the store and exports the whole store to one.
//
//   auto* view = new DatabaseView(list);          // hosted by the shell's DatabaseWindow
//
// The table reads the store's view context; the export and import run on the store's writer
// queue with a context of their own, behind a progress sheet that cannot be dismissed.

#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/Types.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class PasteList;
class PersistenceController;
class QButtonGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;
class QToolButton;
namespace store {
class FetchedResultsController;
class ManagedObjectContext;
}

// The rows of the table: the items of a fetch request, loaded as they are shown.
class DatabaseItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { recordIDColumn, textColumn, timestampColumn, textLengthColumn, listColumn, columnCount_ };

    DatabaseItemsModel(store::ManagedObjectContext* context, QObject* parent = nullptr);
    ~DatabaseItemsModel() override;

    // Refetches with this request (predicate and order).
    void setFetchRequest(const store::FetchRequest& request);
    const store::FetchRequest& fetchRequest() const { return m_request; }
    store::ObjectID objectIDAt(int row) const;
    // The order of a column's header click: the column's sort key.
    static QString sortKey(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    store::ManagedObjectContext* m_context;
    store::FetchRequest m_request;
    std::unique_ptr<store::FetchedResultsController> m_controller;
};

class DatabaseView : public QWidget {
    Q_OBJECT
public:
    enum class SearchScope { recordID, text };
    // "Record ID", "Text".
    static QString rawValue(SearchScope scope);

    // `controller` defaults to the program's store.
    explicit DatabaseView(PasteList* list, PersistenceController* controller = nullptr, QWidget* parent = nullptr);
    ~DatabaseView() override;

    PasteList* pasteList() const { return m_list; }
    DatabaseItemsModel* itemsModel() const { return m_model; }
    QTableView* tableView() const { return m_table; }
    QLineEdit* searchField() const { return m_search; }

    void setSearchText(const QString& text);
    QString searchText() const;
    void setSearchScope(SearchScope scope);
    SearchScope searchScope() const { return m_scope; }
    // The predicate of the rows from the list, the search text and the scope.
    void updateItemsPredicate();
    // Deletes these items and saves; a failed save is shown and undone.
    void deleteItems(const QList<store::ObjectID>& ids);

    // Asks for the file and writes the backup to it.
    void exportDatabase();
    // Asks for a backup file and merges it into the store.
    void onImport();
    void importDatabase(const QString& path);
    bool isExporting() const { return m_exporting; }
    bool isImporting() const { return m_importing; }

    // What the window asks of the desktop; tests give their own.
    struct Hooks {
        std::function<QString(const QString& defaultName)> chooseExportFile; // empty: cancelled
        std::function<QString()> chooseImportFile;                          // empty: cancelled
        std::function<void(const QString& title, const QString& message)> showAlert;
    };
    void setHooks(Hooks hooks);

signals:
    // An export or import ended and its alert was raised.
    void finished(bool ok);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showProgress(const QString& title);
    void updateProgress(qint64 counter, qint64 total, const QString& line);
    void hideProgress();
    // Progress from the store's writer queue, handed to the sheet once per whole per cent.
    std::function<void(qint64 counter, qint64 total)> progressHandler();
    void alert(const QString& title, const QString& message, bool ok);

    PasteList* m_list;
    PersistenceController* m_persistence;
    SearchScope m_scope = SearchScope::recordID;
    DatabaseItemsModel* m_model;
    QTableView* m_table;
    QLineEdit* m_search;
    QButtonGroup* m_scopes;
    QPointer<QDialog> m_progressSheet;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLine = nullptr;
    bool m_exporting = false;
    bool m_importing = false;
    Hooks m_hooks;
};
