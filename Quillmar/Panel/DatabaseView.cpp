/*
 * Shows the rows of a fetch request in a table and runs backup exports and imports in the
 * background. Searching and sorting share the model's current request: each copies it, changes
 * only the predicate or only the order, and hands it to setFetchRequest, which builds a new
 * results controller. An export or import checks the busy flags and gets its path on the GUI
 * thread, then works in a background task of the store. Progress and result come back as queued
 * calls on the application object, and the last one clears the flag, removes the sheet and raises
 * the alert.
 */
#include "Quillmar/Panel/DatabaseView.h"

#include "Quillmar/Browser/ItemPredicate.h"
#include "Quillmar/Panel/Backup.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Store/FetchedResultsController.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("DatabaseView");
    return l;
}

// The two item count keys contain %d while their texts take %lld, because the counts handed to tr
// are qint64. The keys are spelled out again at the tr calls, so both places must change together.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"common.text", "Text"},
    {"common.timestamp", "Timestamp"},
    {"common.text-length", "Text Length"},
    {"common.list", "List"},
    {"common.delete", "Delete"},
    {"common.import", "Import"},
    {"common.export", "Export"},
    {"common.ok", "OK"},
    {"common.importing", "Importing..."},
    {"common.exporting", "Exporting..."},
    {"common.export-successful", "Export Successful"},
    {"common.export-failed", "Export Failed"},
    {"common.import-successful", "Import Successful"},
    {"common.import-failed", "Import Failed"},
    {"common.%d-items-exported", "%lld items exported."},
    {"common.%d-items-imported", "%lld items imported."},
    {"common.almost-done", "Almost done, Please wait..."},
    {"Record ID", "Record ID"},
    {"Search items", "Search items"},
});

// A cell shows one line of a text, however long the item is.
constexpr int kCellTextLength = 300;
constexpr int kToolTipTextLength = 2000;

// Cuts before replacing, so the replacement work is bounded by length and not by the item's size.
// With length 5, "ab\ncdef" becomes "ab cd" plus an ellipsis, so the result can be one character
// longer than length.
QString oneLine(const QString& text, int length) {
    QString s = text.left(length);
    s.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (text.size() > length) s += QChar(0x2026);
    return s;
}

// Rounds down, so 2 of 3 gives 66%. A total of zero gives 0%, which showProgress uses for its
// first line.
QString percentText(qint64 counter, qint64 total) {
    const qint64 percent = total > 0 ? counter * 100 / total : 0;
    return QStringLiteral("%1%").arg(percent);
}

// The progress sheet closes only when the run ends.
class ProgressSheet : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // Escape and close requests are swallowed by these overrides. hideProgress can still take the
    // sheet down, because hide() passes through neither reject() nor closeEvent().
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return;
        QDialog::keyPressEvent(event);
    }
};

} // namespace

// ---- rows

DatabaseItemsModel::DatabaseItemsModel(store::ManagedObjectContext* context, QObject* parent)
    : QAbstractTableModel(parent), m_context(context) {}

// Defined here because the header only forward declares FetchedResultsController, and the
// unique_ptr needs the complete type to delete it.
DatabaseItemsModel::~DatabaseItemsModel() = default;

// The list column sorts through the item's list to its name. A new column needs a case here as
// well as in data() and headerData(); without one, its header click would sort by timestamp.
QString DatabaseItemsModel::sortKey(int column) {
    switch (column) {
    case recordIDColumn: return QStringLiteral("recordID");
    case textColumn: return QStringLiteral("text");
    case timestampColumn: return QStringLiteral("timestamp");
    case textLengthColumn: return QStringLiteral("textLength");
    case listColumn: return QStringLiteral("list.name");
    default: return QStringLiteral("timestamp");
    }
}

// Builds a new controller for each request instead of changing the old one. The swap sits between
// beginResetModel and endResetModel, so attached views drop their old indexes and read the rows
// again.
void DatabaseItemsModel::setFetchRequest(const store::FetchRequest& request) {
    beginResetModel();
    m_request = request;
    m_controller = std::make_unique<store::FetchedResultsController>(request, m_context);
    // A failed fetch is only logged; the reset must still be completed below, or the views would
    // stay in the middle of it.
    if (auto error = m_controller->performFetch()) log().error("Fetching the items failed: %{public}s", error->message);
    // Any change of the results resets the whole model instead of reporting single rows, which
    // also clears the table's selection. The connection disappears with its controller when the
    // next request replaces it.
    connect(m_controller.get(), &store::FetchedResultsController::didChangeContent, this, [this] {
        beginResetModel();
        endResetModel();
    });
    endResetModel();
}

// Returns a default ObjectID for a row out of range or before the first request.
store::ObjectID DatabaseItemsModel::objectIDAt(int row) const {
    return m_controller && row >= 0 && row < m_controller->count() ? m_controller->objectIDAt(row) : store::ObjectID();
}

// A valid parent means a cell, and cells of a flat table have no children.
int DatabaseItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_controller ? 0 : m_controller->count();
}

int DatabaseItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant DatabaseItemsModel::data(const QModelIndex& index, int role) const {
    // Other roles, such as fonts and alignment, fall back to the view's defaults. Only the text
    // column answers the tooltip role, with a longer cut of the same text.
    if (!index.isValid() || !m_controller || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    auto* item = m_controller->objectAt<PasteItem>(index.row());
    // The row's object may be gone by the time the view asks for it; the cell is then blank.
    if (!item) return {};
    switch (index.column()) {
    case recordIDColumn: return role == Qt::DisplayRole ? item->recordID() : QVariant();
    case textColumn: {
        const QString text = item->getPlainText().value_or(QString());
        return oneLine(text, role == Qt::DisplayRole ? kCellTextLength : kToolTipTextLength);
    }
    case timestampColumn: {
        if (role != Qt::DisplayRole) return {};
        const QDateTime ts = item->timestamp().toLocalTime();
        if (!ts.isValid()) return QString();
        const QLocale locale;
        return locale.toString(ts.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(ts.time(), QStringLiteral("HH:mm:ss"));
    }
    case textLengthColumn: return role == Qt::DisplayRole ? QVariant(QLocale().toString(item->textLength())) : QVariant();
    case listColumn: {
        if (role != Qt::DisplayRole) return {};
        const PasteList* list = item->list();
        return list ? list->name() : QString();
    }
    default: return {};
    }
}

QVariant DatabaseItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case recordIDColumn: return platform::L10n::tr(QStringLiteral("Record ID"));
    case textColumn: return platform::L10n::tr(QStringLiteral("common.text"));
    case timestampColumn: return platform::L10n::tr(QStringLiteral("common.timestamp"));
    case textLengthColumn: return platform::L10n::tr(QStringLiteral("common.text-length"));
    case listColumn: return platform::L10n::tr(QStringLiteral("common.list"));
    default: return {};
    }
}

// Called by the table on a header click. The copy keeps the current predicate, so sorting leaves a
// running search in place, and the new descriptor replaces the earlier order entirely.
void DatabaseItemsModel::sort(int column, Qt::SortOrder order) {
    store::FetchRequest request = m_request;
    request.sortDescriptors = {store::SortDescriptor(sortKey(column), order == Qt::AscendingOrder)};
    setFetchRequest(request);
}

// ---- the view

QString DatabaseView::rawValue(SearchScope scope) {
    return scope == SearchScope::recordID ? QStringLiteral("Record ID") : QStringLiteral("Text");
}

// A null list selects the history's items through itemPredicate. The search field, scope buttons
// and model must exist before the signals are connected below, since the handlers use all three.
DatabaseView::DatabaseView(PasteList* list, PersistenceController* controller, QWidget* parent)
    : QWidget(parent), m_list(list), m_persistence(controller ? controller : &PersistenceController::shared()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* importAction = toolbar->addAction(QIcon::fromTheme(QStringLiteral("document-import")), platform::L10n::tr(QStringLiteral("common.import")));
    QAction* exportAction = toolbar->addAction(QIcon::fromTheme(QStringLiteral("document-export")), platform::L10n::tr(QStringLiteral("common.export")));
    importAction->setObjectName(QStringLiteral("import"));
    exportAction->setObjectName(QStringLiteral("export"));
    connect(importAction, &QAction::triggered, this, &DatabaseView::onImport);
    connect(exportAction, &QAction::triggered, this, &DatabaseView::exportDatabase);
    layout->addWidget(toolbar);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 6, 8, 6);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(platform::L10n::tr(QStringLiteral("Search items")));
    m_search->setClearButtonEnabled(true);
    searchRow->addWidget(m_search, 1);
    m_scopes = new QButtonGroup(this);
    for (SearchScope scope : {SearchScope::recordID, SearchScope::text}) {
        auto* button = new QToolButton(this);
        button->setText(rawValue(scope));
        button->setCheckable(true);
        button->setChecked(scope == m_scope);
        // The button's id is the enum value, so idClicked can be cast straight back to a
        // SearchScope and setSearchScope can find the button again.
        m_scopes->addButton(button, int(scope));
        searchRow->addWidget(button);
    }
    layout->addLayout(searchRow);

    m_model = new DatabaseItemsModel(m_persistence->viewContext(), this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
    layout->addWidget(m_table, 1);

    // Newest first.
    m_model->setFetchRequest(store::FetchRequest::of<PasteItem>(itemPredicate(m_list, QString()),
                                                                {store::SortDescriptor(QStringLiteral("timestamp"), false)}));
    // Enabling sorting sorts at once by the header's current indicator, which need not be the
    // timestamp.
    m_table->setSortingEnabled(true);
    // Moves the indicator to the timestamp, which sorts again and brings back the newest first
    // order, with the header arrow matching the rows.
    m_table->horizontalHeader()->setSortIndicator(DatabaseItemsModel::timestampColumn, Qt::DescendingOrder);
    m_table->setColumnWidth(DatabaseItemsModel::recordIDColumn, 160);
    m_table->setColumnWidth(DatabaseItemsModel::textColumn, 320);
    m_table->setColumnWidth(DatabaseItemsModel::timestampColumn, 150);

    connect(m_search, &QLineEdit::textChanged, this, [this] { updateItemsPredicate(); });
    connect(m_scopes, &QButtonGroup::idClicked, this, [this](int id) { setSearchScope(SearchScope(id)); });

    // The default hooks open real dialogs; Qt returns an empty string when the user cancels, which
    // the callers treat as no choice.
    m_hooks.chooseExportFile = [this](const QString& name) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(this, QString(), folder + QLatin1Char('/') + name, QStringLiteral("JSON (*.json)"));
    };
    m_hooks.chooseImportFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("JSON (*.json);;Text (*.txt);;* (*)"));
    };
    m_hooks.showAlert = [this](const QString& title, const QString& message) {
        // Shown with show() rather than exec(), so the hook returns while the box is still open.
        // WA_DeleteOnClose frees it once the user closes it.
        auto* box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, window());
        QPushButton* ok = box->addButton(platform::L10n::tr(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        window()->raise();
        window()->activateWindow();
        box->show();
        box->activateWindow();
    };
    log().info("Database view for %{public}s", m_list ? QStringLiteral("a list") : QStringLiteral("the history"));
}

// The progress sheet is a child of the window, not of this view, so it would outlive the view and
// could not be dismissed by the user.
DatabaseView::~DatabaseView() { hideProgress(); }

// Replaces only the hooks that are set; an empty one keeps its current function.
void DatabaseView::setHooks(Hooks hooks) {
    if (hooks.chooseExportFile) m_hooks.chooseExportFile = std::move(hooks.chooseExportFile);
    if (hooks.chooseImportFile) m_hooks.chooseImportFile = std::move(hooks.chooseImportFile);
    if (hooks.showAlert) m_hooks.showAlert = std::move(hooks.showAlert);
}

void DatabaseView::setSearchText(const QString& text) { m_search->setText(text); }

QString DatabaseView::searchText() const { return m_search->text(); }

void DatabaseView::setSearchScope(SearchScope scope) {
    // setChecked does not emit idClicked, so a call from code does not come back here. After a
    // user's click the button is already checked and this does nothing.
    if (QAbstractButton* b = m_scopes->button(int(scope))) b->setChecked(true);
    if (scope == m_scope) return;
    m_scope = scope;
    updateItemsPredicate();
}

// Rebuilds the predicate from the list, the search text and the scope each time, so nothing of an
// earlier search is left over. An empty search field gives all rows of the list or history.
void DatabaseView::updateItemsPredicate() {
    // The list's own items; the search looks at one attribute and never widens the history to
    // the items removed from it.
    store::Predicate predicate = itemPredicate(m_list, QString());
    const QString text = m_search->text();
    if (!text.isEmpty()) {
        const QString key = m_scope == SearchScope::text ? QStringLiteral("text") : QStringLiteral("recordID");
        predicate = predicate && store::Predicate::contains(key, text, store::CaseDiacriticInsensitive);
    }
    // Starting from the model's request keeps the order chosen in the header.
    store::FetchRequest request = m_model->fetchRequest();
    request.predicate = predicate;
    m_model->setFetchRequest(request);
}

// All the deletions go into a single save, so they succeed or are rolled back together. Items that
// no longer exist are skipped.
void DatabaseView::deleteItems(const QList<store::ObjectID>& ids) {
    store::Context* context = m_persistence->viewContext();
    if (!context || ids.isEmpty()) return;
    for (const store::ObjectID& id : ids)
        if (store::ManagedObject* o = context->existingObject(id)) context->deleteObject(o);
    if (auto error = context->save()) {
        // Nothing stays pending: the rows come back and the user is told.
        context->rollback();
        log().error("Deleting items failed: %{public}s", error->message);
        alert(platform::L10n::tr(QStringLiteral("common.delete")), error->message, false);
    }
}

void DatabaseView::contextMenuEvent(QContextMenuEvent* event) {
    // The viewport's geometry is in the table's coordinates, so the point is mapped to the table
    // here. Clicks on the header, search row or toolbar open no menu.
    if (!m_table->viewport()->geometry().contains(m_table->mapFrom(this, event->pos()))) return;
    QList<store::ObjectID> ids;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // Object IDs are collected before the menu opens, since rows can move while it is showing.
    for (const QModelIndex& row : rows) ids << m_model->objectIDAt(row.row());
    // indexAt expects viewport coordinates, unlike the check above.
    const QModelIndex clicked = m_table->indexAt(m_table->viewport()->mapFrom(this, event->pos()));
    // A click outside the selection acts on the clicked row alone; a click inside it acts on every
    // selected row.
    if (clicked.isValid() && !m_table->selectionModel()->isRowSelected(clicked.row(), {}))
        ids = {m_model->objectIDAt(clicked.row())};
    if (ids.isEmpty()) return;
    QMenu menu(this);
    QAction* remove = menu.addAction(platform::L10n::tr(QStringLiteral("common.delete")));
    if (menu.exec(event->globalPos()) == remove) deleteItems(ids);
}

// ---- export and import

void DatabaseView::showProgress(const QString& title) {
    // Removes an earlier sheet first, because the members can track only one.
    hideProgress();
    auto* sheet = new ProgressSheet(window());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowFlag(Qt::WindowCloseButtonHint, false);
    sheet->setFixedSize(300, 100);
    auto* layout = new QVBoxLayout(sheet);
    auto* heading = new QLabel(title, sheet);
    m_progressBar = new QProgressBar(sheet);
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressLine = new QLabel(percentText(0, 0), sheet);
    m_progressLine->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_progressLine);
    m_progressSheet = sheet;
    sheet->show();
}

void DatabaseView::updateProgress(qint64 counter, qint64 total, const QString& line) {
    // The bar and the line are children of the sheet, so their plain pointers are valid only while
    // the sheet's QPointer is set.
    if (!m_progressSheet) return;
    // The bar runs to 1000, so it shows tenths of a per cent: 1 of 8 sets it to 125 while the text
    // says 12%.
    m_progressBar->setValue(total > 0 ? int(counter * 1000 / total) : 0);
    m_progressLine->setText(line);
}

void DatabaseView::hideProgress() {
    if (m_progressSheet) {
        m_progressSheet->hide();
        // Deletion waits for the event loop, so events already under way for the sheet can finish.
        m_progressSheet->deleteLater();
    }
    m_progressSheet = nullptr;
    m_progressBar = nullptr;
    m_progressLine = nullptr;
}

// With the default hook, finished is emitted while the alert is still on screen.
void DatabaseView::alert(const QString& title, const QString& message, bool ok) {
    if (m_hooks.showAlert) m_hooks.showAlert(title, message);
    emit finished(ok);
}

// Must be called on the GUI thread, where the guarded pointer is made; the returned function is
// then run by the worker.
std::function<void(qint64, qint64)> DatabaseView::progressHandler() {
    QPointer<DatabaseView> self(this);
    // Starts at -1 so that the first report passes even at 0%. It is shared because the handler
    // may be copied, and all copies must compare against the same value.
    auto lastPercent = std::make_shared<qint64>(-1);
    return [self, lastPercent](qint64 counter, qint64 total) {
        const qint64 percent = total > 0 ? counter * 100 / total : 100;
        // With 1000 records, the reports for 1 to 9 all give 0%, so only the first is forwarded;
        // the next goes out at 10.
        if (percent == *lastPercent) return;
        *lastPercent = percent;
        // Posted to the application object because the view may be destroyed while the worker
        // runs. The pointer is tested only on the GUI thread, where the view lives.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, counter, total] {
            if (self) self->updateProgress(counter, total, percentText(counter, total));
        }, Qt::QueuedConnection);
    };
}

void DatabaseView::exportDatabase() {
    if (m_exporting || m_importing) return;
    const QString path = m_hooks.chooseExportFile ? m_hooks.chooseExportFile(backup::exportFileName()) : QString();
    if (path.isEmpty()) return;
    // Set before the task is queued and cleared by its final call. Both flags are touched only on
    // the GUI thread, so they need no lock.
    m_exporting = true;
    showProgress(platform::L10n::tr(QStringLiteral("common.exporting")));
    QPointer<DatabaseView> self(this);
    m_persistence->performBackgroundTask([self, path, progress = progressHandler()](store::Context& context) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // export leaves an existing backup as it was.
        QSaveFile file(path);
        backup::ExportResult result;
        if (!file.open(QIODevice::WriteOnly)) {
            result.error = file.errorString();
        } else {
            // The backup holds the whole history: only its owner may read it.
            ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
            result = backup::exportStore(context, file, progress);
            if (!result.error) {
                // Queued after the last percentage and before the final call, so this text stays
                // up while the commit runs.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                    if (self) self->updateProgress(1, 1, platform::L10n::tr(QStringLiteral("common.almost-done")));
                }, Qt::QueuedConnection);
                // Errors from earlier writes can surface only here, so a successful exportStore
                // alone does not mean the file is in place.
                if (!file.commit()) result.error = file.errorString();
            } else {
                file.cancelWriting();
            }
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, result, path] {
            if (!self) return;
            // Cleared before the alert, so code reacting to finished can start another run at
            // once.
            self->m_exporting = false;
            self->hideProgress();
            if (result.error) {
                log().error("Failed to save file: %{public}s", *result.error);
                self->alert(platform::L10n::tr(QStringLiteral("common.export-failed")), *result.error, false);
                return;
            }
            log().info("Saved to %{public}s", path);
            self->alert(platform::L10n::tr(QStringLiteral("common.export-successful")),
                        platform::L10n::tr(QStringLiteral("common.%d-items-exported"), result.itemsWritten), true);
        }, Qt::QueuedConnection);
    });
}

void DatabaseView::onImport() {
    if (m_exporting || m_importing) return;
    const QString path = m_hooks.chooseImportFile ? m_hooks.chooseImportFile() : QString();
    if (path.isEmpty()) return;
    importDatabase(path);
}

// Can be called directly with a path, without onImport, so it checks the flags itself.
void DatabaseView::importDatabase(const QString& path) {
    if (m_exporting || m_importing) return;
    log().info("Importing content from: %{public}s", path);
    m_importing = true;
    showProgress(platform::L10n::tr(QStringLiteral("common.importing")));
    QPointer<DatabaseView> self(this);
    m_persistence->performBackgroundTask([self, path, progress = progressHandler()](store::Context& context) {
        const backup::ImportResult result = backup::importStore(context, path, progress);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, result] {
            if (!self) return;
            self->m_importing = false;
            self->hideProgress();
            if (result.error) {
                self->alert(platform::L10n::tr(QStringLiteral("common.import-failed")), *result.error, false);
                return;
            }
            // Reports only the newly created items: a document of 120 items, 100 of them already
            // stored, gives 20.
            self->alert(platform::L10n::tr(QStringLiteral("common.import-successful")),
                        platform::L10n::tr(QStringLiteral("common.%d-items-imported"), result.itemsCreated), true);
        }, Qt::QueuedConnection);
    });
}
