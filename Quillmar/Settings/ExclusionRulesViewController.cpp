/*
 * Runs the settings tab that decides which clipboard data gets ignored: a list of excluded
 * applications, plus switches and a size limit that go straight to the settings store. The list is
 * a view of a fetched results controller over the exclusion rules, where table row n stands for
 * fetched object n. Adding, by the chooser or by dropping desktop entries, and removing change
 * objects in the shared context and then go through one save step that undoes everything on
 * failure. Holding Alt while the tab appears switches to a debug mode that also lists disabled
 * rules and lets rules be deleted for good. The widgets must be built by loadView before
 * viewDidLoad fills in their texts and values.
 */
#include "Quillmar/Settings/ExclusionRulesViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Store/Predicate.h"
#include "Quillmar/Capture/SourceApplication.h"
#include "Quillmar/Common/SettingsKey.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace {

// A function-local static is built on first use, so the logger does not depend on the order in
// which globals of other translation units are set up.
const platform::Logger& logger() {
    static const platform::Logger l("ExclusionRules");
    return l;
}

// The keys are looked up as plain strings, so a key must be spelled the same here and at its call,
// "concealled" included. Where a text holds %@, the call passes the application name as a further
// argument.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"exclusion-rules.quillmar.description", "Quillmar will ignore the copy operation if the app in the \"Exclusion Rules\" list."},
    {"exclusion-rules.by-apps", "By Apps"},
    {"exclusion-rules.other-rules", "Other Rules"},
    {"exclusion-rules.ignore-remote-clipboard-data", "Ignore clipboard data from iOS devices"},
    {"exclusion-rules.ignore-concealled-clipboard-data", "Ignore clipboard data marked as Concealled"},
    {"exclusion-rules.ignore-auto-generated-clipboard-data", "Ignore clipboard data marked as Auto Generated"},
    {"exclusion-rules.ignore-blank-or-empty-lines-clipboard-data", "Ignore clipboard data with blank or empty lines"},
    {"exclusion-rules.only-save-plain-text-for-excel-content-over-100k", "When content from Excel is over 100 KB, only save as plain text"},
    {"exclusion-rules.ignore-clipboard-data-larger-than", "Ignore clipboard data larger than"},
    {"exclusion-rules.ignore-clipboard-data-larger-than-message", "Set to zero if you don't want to ignore by size"},
    {"exclusion-rules.disabled-suffix", " (Disabled)"},
    {"exclusion-rules.add-application", "Add Application"},
    {"exclusion-rules.remove-application", "Remove Application"},
    {"exclusion-rules.save-failed", "The exclusion rules could not be saved."},
    {"exclusion-rules.delete-application-%@", "Delete the application record of \"%@\"?"},
    {"exclusion-rules.delete-rule-%@", "Delete the exclusion rule of \"%@\"?"},
    {"exclusion-rules.delete-informative",
     "The record is deleted from this computer and from every device that syncs with it. This cannot be undone."},
    {"common.delete", "Delete"},
    {"common.cancel", "Cancel"},
    {"common.ok", "OK"},
});

// For texts without a placeholder. The two deletion questions call tr directly because they need
// the name filled in.
QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

} // namespace

// --- the list ---------------------------------------------------------------------------------

ExclusionRulesTable::ExclusionRulesTable(ExclusionRulesViewController* owner) : m_owner(owner) {
    // The events arrive at the viewport of a scroll area, not at the table frame. DropOnly keeps
    // the rows themselves from being dragged out.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

// Replaces the base handler without calling it: QTableWidget would judge the drag by the MIME
// types of its own model, which do not cover files from a file manager.
void ExclusionRulesTable::dragEnterEvent(QDragEnterEvent* event) {
    const Qt::DropAction a = m_owner->validateDrop(event->mimeData());
    if (a == Qt::IgnoreAction) return event->ignore();
    // The action is set to copy explicitly instead of taking the proposed one. A file manager may
    // propose a move, and accepting that could make it remove the desktop entry at its source.
    event->setDropAction(a);
    event->accept();
}

// Qt asks again while the pointer moves, so the answer has to be the same as on entering, or the
// drop would be refused halfway.
void ExclusionRulesTable::dragMoveEvent(QDragMoveEvent* event) {
    const Qt::DropAction a = m_owner->validateDrop(event->mimeData());
    if (a == Qt::IgnoreAction) return event->ignore();
    event->setDropAction(a);
    event->accept();
}

void ExclusionRulesTable::dropEvent(QDropEvent* event) {
    if (m_owner->acceptDrop(event->mimeData())) {
        // Reported as a copy for the same reason as in dragEnterEvent: the source keeps its file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// --- the tab ----------------------------------------------------------------------------------

ExclusionRulesViewController::ExclusionRulesViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), m_env(environment.resolved()), m_context(m_env.viewContext()) {}

ExclusionRulesViewController::~ExclusionRulesViewController() = default;

// Creates the widgets without texts and wires their signals; viewDidLoad adds the texts. Widgets
// made without a parent get one from the layout or tab widget they are put into, and all end up
// below the returned view.
QWidget* ExclusionRulesViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ExclusionRulesView"));
    tabView = new QTabWidget;
    tabView->setObjectName(QStringLiteral("ExclusionRulesTabs"));

    // By Apps.
    auto* byApps = new QWidget;
    descriptionLabel = new QLabel;
    descriptionLabel->setWordWrap(true);
    tableView = new ExclusionRulesTable(this);
    tableView->setObjectName(QStringLiteral("ExclusionRulesTable"));
    tableView->setColumnCount(1);
    tableView->horizontalHeader()->hide();
    // Stretching the last section makes the single column as wide as the table, even though the
    // header is hidden.
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    // Fixed sections keep each row at kRowHeight, whatever the icon or text would ask for.
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setIconSize(QSize(32, 32));
    tableView->setShowGrid(false);
    tableView->setMinimumSize(420, 220);
    addButton = new QToolButton;
    addButton->setObjectName(QStringLiteral("AddApplicationButton"));
    addButton->setText(QStringLiteral("+"));
    removeButton = new QToolButton;
    removeButton->setObjectName(QStringLiteral("RemoveApplicationButton"));
    removeButton->setText(QStringLiteral("−"));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(addButton);
    segments->addWidget(removeButton);
    segments->addStretch(1);
    auto* byAppsLayout = new QVBoxLayout(byApps);
    byAppsLayout->addWidget(descriptionLabel);
    byAppsLayout->addWidget(tableView, 1);
    byAppsLayout->addLayout(segments);

    // Other Rules.
    auto* other = new QWidget;
    ignoreRemoteClipboardDataButton = new QCheckBox;
    ignoreConcealledClipboardDataButton = new QCheckBox;
    ignoreAutoGeneratedClipboardDataButton = new QCheckBox;
    ignoreBlankOrEmptyLinesClipboardDataButton = new QCheckBox;
    savePlainTextOnlyForExcelContentOver1000Lines = new QCheckBox;
    ignoreClipboardDataLargerThanLabel = new QLabel;
    ignoreClipboardDataLargerThanTextField = new QLineEdit;
    ignoreClipboardDataLargerThanTextField->setObjectName(QStringLiteral("SizeLimitField"));
    ignoreClipboardDataLargerThanTextField->setMaximumWidth(90);
    ignoreClipboardDataLargerThanMessageLabel = new QLabel;
    {
        QFont f = ignoreClipboardDataLargerThanMessageLabel->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        ignoreClipboardDataLargerThanMessageLabel->setFont(f);
    }
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(ignoreClipboardDataLargerThanLabel);
    sizeRow->addWidget(ignoreClipboardDataLargerThanTextField);
    sizeRow->addWidget(new QLabel(QStringLiteral("MB")));
    sizeRow->addStretch(1);
    auto* otherLayout = new QVBoxLayout(other);
    for (QCheckBox* b : {ignoreRemoteClipboardDataButton, ignoreConcealledClipboardDataButton,
                         ignoreAutoGeneratedClipboardDataButton, ignoreBlankOrEmptyLinesClipboardDataButton,
                         savePlainTextOnlyForExcelContentOver1000Lines})
        otherLayout->addWidget(b);
    otherLayout->addSpacing(8);
    otherLayout->addLayout(sizeRow);
    otherLayout->addWidget(ignoreClipboardDataLargerThanMessageLabel);
    otherLayout->addStretch(1);

    // The titles stay empty until viewDidLoad, which finds the pages again by these stored
    // indexes.
    byAppsTabIndex = tabView->addTab(byApps, QString());
    otherRulesTabIndex = tabView->addTab(other, QString());
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->addWidget(tabView);

    // The switches use clicked, which a user's action emits but setChecked does not. Filling the
    // boxes from the store in viewDidLoad therefore writes nothing back.
    connect(ignoreRemoteClipboardDataButton, &QCheckBox::clicked, this, [this] { onIgnoreRemoteClipboardDataButton(); });
    connect(ignoreConcealledClipboardDataButton, &QCheckBox::clicked, this, [this] { onIgnoreConcealledClipboardDataButton(); });
    connect(ignoreAutoGeneratedClipboardDataButton, &QCheckBox::clicked, this, [this] { onIgnoreAutoGeneratedClipboardDataButton(); });
    connect(ignoreBlankOrEmptyLinesClipboardDataButton, &QCheckBox::clicked, this,
            [this] { onIgnoreBlankOrEmptyLinesClipboardDataButton(); });
    connect(savePlainTextOnlyForExcelContentOver1000Lines, &QCheckBox::clicked, this,
            [this] { onSavePlainTextOnlyForExcelContentOver100K(); });
    // textEdited, unlike textChanged, stays silent on setText, so showing the stored limit does
    // not store it again.
    connect(ignoreClipboardDataLargerThanTextField, &QLineEdit::textEdited, this,
            [this](const QString& text) { controlTextDidChange(text); });
    // The two buttons act as segments 0 and 1 of one control: 0 adds, 1 removes.
    connect(addButton, &QToolButton::clicked, this, [this] { onAddRemoveSegmentedControl(0); });
    connect(removeButton, &QToolButton::clicked, this, [this] { onAddRemoveSegmentedControl(1); });
    connect(tableView, &QTableWidget::itemSelectionChanged, this, [this] { updateRemoveSegmentState(); });
    return view;
}

// Needs the widgets and tab indexes from loadView. The rows are not loaded here but in
// viewWillAppear, because which rules are listed depends on the Alt key at that moment.
void ExclusionRulesViewController::viewDidLoad() {
    descriptionLabel->setText(localized("exclusion-rules.quillmar.description"));
    tabView->setTabText(byAppsTabIndex, localized("exclusion-rules.by-apps"));
    tabView->setTabText(otherRulesTabIndex, localized("exclusion-rules.other-rules"));
    ignoreRemoteClipboardDataButton->setText(localized("exclusion-rules.ignore-remote-clipboard-data"));
    ignoreConcealledClipboardDataButton->setText(localized("exclusion-rules.ignore-concealled-clipboard-data"));
    ignoreAutoGeneratedClipboardDataButton->setText(localized("exclusion-rules.ignore-auto-generated-clipboard-data"));
    ignoreBlankOrEmptyLinesClipboardDataButton->setText(localized("exclusion-rules.ignore-blank-or-empty-lines-clipboard-data"));
    savePlainTextOnlyForExcelContentOver1000Lines->setText(
        localized("exclusion-rules.only-save-plain-text-for-excel-content-over-100k"));
    ignoreClipboardDataLargerThanLabel->setText(localized("exclusion-rules.ignore-clipboard-data-larger-than"));
    ignoreClipboardDataLargerThanMessageLabel->setText(localized("exclusion-rules.ignore-clipboard-data-larger-than-message"));
    addButton->setToolTip(localized("exclusion-rules.add-application"));
    removeButton->setToolTip(localized("exclusion-rules.remove-application"));

    auto& s = m_env.settingsStore();
    ignoreRemoteClipboardDataButton->setChecked(s.boolValue(SettingsKey::ignoreRemoteClipboardData));
    ignoreConcealledClipboardDataButton->setChecked(s.boolValue(SettingsKey::ignoreConcealledClipboardData));
    ignoreAutoGeneratedClipboardDataButton->setChecked(s.boolValue(SettingsKey::ignoreAutoGeneratedClipboardData));
    ignoreBlankOrEmptyLinesClipboardDataButton->setChecked(s.boolValue(SettingsKey::ignoreBlankOrEmptyLinesClipboardData));
    savePlainTextOnlyForExcelContentOver1000Lines->setChecked(s.boolValue(SettingsKey::savePlainTextForExcelContentOver100K));
    // The limit is stored as a double but narrowed to float before it is shown. A typed 0.1 is
    // stored as about 0.100000001490116; as a float its shortest text is "0.1" again, as a double
    // it would show all those digits.
    ignoreClipboardDataLargerThanTextField->setText(
        floatDescription(float(s.doubleValue(SettingsKey::ignoreClipboardDataLargerThan))));
    updateRemoveSegmentState();
}

// The Alt key is read just once per appearance, so the mode holds until the tab appears again even
// if the key is released. The query depends on the mode, hence the rebuild before the reload.
void ExclusionRulesViewController::viewWillAppear() {
    m_debugMode = m_env.keyboardModifiers().testFlag(Qt::AltModifier);
    buildFetchedResultsController();
    reloadData();
}

// Drops the old controller first, and with it its connection to reloadData. Without a context
// m_frc stays null, which reloadData shows as an empty table.
void ExclusionRulesViewController::buildFetchedResultsController() {
    m_frc.reset();
    if (!m_context) return;
    store::FetchRequest request = ExcludeRule::fetchRequest();
    request.sortDescriptors = {store::SortDescriptor(QStringLiteral("updateDate"), true)};
    // Outside debug mode a disabled rule does not match the query. That is how removeSelectedRule
    // makes a row vanish by only clearing the flag.
    if (!m_debugMode) request.predicate = store::Key(QStringLiteral("enabled")) == QVariant(true);
    m_frc = std::make_unique<store::FetchedResultsController>(request, m_context);
    // A failed fetch is logged and the tab goes on with whatever rows the controller reports.
    if (auto error = m_frc->performFetch()) logger().error("Fetch exclusion rules failed: %{public}s", error->message);
    // Later changes to the rules reload the table through this signal. The first fill does not
    // rely on it, since viewWillAppear calls reloadData itself.
    connect(m_frc.get(), &store::FetchedResultsController::didChangeContent, this, [this] {
        reloadData();
    });
}

// Maps a table row to its rule. Gives null for -1, which currentRow returns when there is no
// current cell, for a row past the end, and before the controller exists.
ExcludeRule* ExclusionRulesViewController::ruleAt(int row) const {
    if (!m_frc || row < 0 || row >= m_frc->count()) return nullptr;
    return m_frc->objectAt<ExcludeRule>(row);
}

// Rebuilds all rows instead of patching single ones, so row numbers and fetched indexes stay
// equal. Does nothing before loadView has made the table.
void ExclusionRulesViewController::reloadData() {
    if (!tableView) return;
    const int rows = m_frc ? m_frc->count() : 0;
    tableView->clearContents();
    tableView->setRowCount(rows);
    for (int row = 0; row < rows; ++row) fillRow(row);
    updateRemoveSegmentState();
}

// A rule without an application still gets an empty cell. Leaving the row out would shift the
// later ones against the fetched objects, and ruleAt would then return the wrong rule.
void ExclusionRulesViewController::fillRow(int row) {
    auto* cell = new QTableWidgetItem;
    ExcludeRule* rule = ruleAt(row);
    if (Application* app = rule ? rule->app() : nullptr) {
        QPixmap icon;
        // Missing or undecodable icon data just leaves the cell without an icon.
        if (!app->icon().isEmpty() && icon.loadFromData(app->icon())) cell->setIcon(QIcon(icon));
        QString text = app->name();
        // The suffix tells the disabled rules apart when debug mode lists them next to the enabled
        // ones.
        if (!rule->enabled()) text += localized("exclusion-rules.disabled-suffix");
        cell->setText(text);
    }
    // setItem hands the cell over to the table, which deletes it on the next clearContents.
    tableView->setItem(row, 0, cell);
}

// Checks both the current row and the selection because Qt keeps them apart: a cell can stay
// current after its selection was cleared, and then there is nothing to remove.
void ExclusionRulesViewController::updateRemoveSegmentState() {
    if (!removeButton || !tableView) return;
    removeButton->setEnabled(tableView->currentRow() >= 0 && !tableView->selectedItems().isEmpty());
}

// --- switches and the size limit --------------------------------------------------------------

void ExclusionRulesViewController::onIgnoreRemoteClipboardDataButton() {
    // clicked comes after the box has flipped, so isChecked is already the new state. The same
    // goes for the four handlers below.
    m_env.settingsStore().set(SettingsKey::ignoreRemoteClipboardData, ignoreRemoteClipboardDataButton->isChecked());
}
void ExclusionRulesViewController::onIgnoreConcealledClipboardDataButton() {
    m_env.settingsStore().set(SettingsKey::ignoreConcealledClipboardData, ignoreConcealledClipboardDataButton->isChecked());
}
void ExclusionRulesViewController::onIgnoreAutoGeneratedClipboardDataButton() {
    m_env.settingsStore().set(SettingsKey::ignoreAutoGeneratedClipboardData,
                              ignoreAutoGeneratedClipboardDataButton->isChecked());
}
void ExclusionRulesViewController::onIgnoreBlankOrEmptyLinesClipboardDataButton() {
    m_env.settingsStore().set(SettingsKey::ignoreBlankOrEmptyLinesClipboardData,
                              ignoreBlankOrEmptyLinesClipboardDataButton->isChecked());
}
void ExclusionRulesViewController::onSavePlainTextOnlyForExcelContentOver100K() {
    m_env.settingsStore().set(SettingsKey::savePlainTextForExcelContentOver100K,
                              savePlainTextOnlyForExcelContentOver1000Lines->isChecked());
}

// Stores on every edit, with no separate confirm step. Text that is no number is stored as 0,
// which the message below the field describes as no limit: typing "1" stores 1, going on to "1x"
// stores 0. The field itself is left as typed.
void ExclusionRulesViewController::controlTextDidChange(const QString& text) {
    const float value = parseSizeLimit(text).value_or(0.0f);
    m_env.settingsStore().set(SettingsKey::ignoreClipboardDataLargerThan, double(value));
}

// Reads the whole text as a float in the C locale: "12.5" gives 12.5, while "12,5", "12 " and the
// empty text give none. The checks on the first and last character need a non-empty text, so the
// empty case is tested first.
std::optional<float> ExclusionRulesViewController::parseSizeLimit(const QString& text) {
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return std::nullopt;
    bool ok = false;
    const float v = text.toFloat(&ok);
    // The settings file cannot hold infinities or NaN.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Turns the value into the shortest text that reads back as the same float, with a point as
// decimal sign, so parseSizeLimit accepts what is shown here.
QString ExclusionRulesViewController::floatDescription(float value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    // Whole numbers get a decimal part: 10 becomes "10.0", while 2.5 is left alone. An exponent
    // form such as "1e+05" must stay as it is, since "1e+05.0" would not parse; the "n" catches
    // "inf" and "nan".
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
        s += QStringLiteral(".0");
    return s;
}

// --- adding and removing ----------------------------------------------------------------------

void ExclusionRulesViewController::onAddRemoveSegmentedControl(int segment) {
    if (segment == 0) {
        QWidget* window = view() ? view()->window() : nullptr;
        if (!window) return;
        // The chooser may answer after this controller is gone. The guarded pointer is null by
        // then and the chosen paths are dropped.
        QPointer<ExclusionRulesViewController> self(this);
        m_env.chooseApplications(window, [self](const QStringList& paths) {
            if (self) self->addApplications(paths);
        });
    } else if (segment == 1) {
        removeSelectedRule();
        updateRemoveSegmentState();
    }
}

// Returns whether saving worked, not whether a rule was added: with only skipped paths and nothing
// to save it is still true. It is false at once without a context or paths.
bool ExclusionRulesViewController::addApplications(const QStringList& paths) {
    if (!m_context || paths.isEmpty()) return false;
    bool ok = true;
    // performAndWait returns only after the block has run, so capturing the locals by reference is
    // fine.
    m_context->performAndWait([&] {
        for (const QString& path : paths) {
            Application* app = SourceApplication::getOrCreate(path, *m_context);
            if (!app || app->bundleID().isEmpty()) {
                logger().info("Skipped a file that is no application entry");
                continue;
            }
            // Looks for an existing rule first. An application removed earlier normally still has
            // its disabled rule, and that one is switched on again below instead of a second one
            // being inserted.
            ExcludeRule* rule = SourceApplication::findExcludeRule(app->bundleID(), *m_context);
            if (!rule) {
                rule = m_context->insert<ExcludeRule>();
                rule->setEnabled(true);
                rule->setApp(app);
                rule->markUnsynced();
            }
            // Reached by new and found rules alike; for a found one this is the step that
            // re-enables it.
            rule->setEnabled(true);
            rule->markUnsynced();
            // The application is marked along with its rule, so both count as unsynced.
            if (Application* a = rule->app()) a->markUnsynced();
        }
        // One save for the whole batch: if it fails, none of the paths given in this call is kept.
        ok = saveOrUndo();
    });
    return ok;
}

// In normal mode the rule is only disabled; in debug mode it is deleted after a question. Returns
// false when no row is selected, when the user cancels, and when saving fails.
bool ExclusionRulesViewController::removeSelectedRule() {
    if (!m_context || !tableView) return false;
    const int row = tableView->currentRow();
    // Relies on table rows and fetched objects having the same order, which reloadData provides.
    ExcludeRule* rule = tableView->selectedItems().isEmpty() ? nullptr : ruleAt(row);
    if (!rule) return false;
    bool removed = false;
    m_context->performAndWait([&] {
        Application* app = rule->app();
        if (m_debugMode && app) {
            // An application that still has paste items must stay for them. With three items only
            // the rule is deleted; with none the application goes too, and the question names the
            // application record instead of the rule.
            const bool deletesApplication = app->items().isEmpty();
            // This leaves only the block, before anything was changed; removed stays false.
            if (!confirmDeletion(app->name(), deletesApplication)) return;
            if (deletesApplication) {
                // The rule goes with its application: a rule without one matches nothing and
                // would only leave an empty row.
                m_context->deleteObject(rule);
                m_context->deleteObject(app);
            } else {
                m_context->deleteObject(rule);
            }
        } else {
            // Also taken in debug mode for a rule without an application, which has no name to ask
            // about. The object stays stored, so adding the application again finds it.
            rule->setEnabled(false);
            rule->markUnsynced();
        }
        removed = saveOrUndo();
    });
    return removed;
}

// Asks before a deletion and returns true only for a click on Delete. The text depends on whether
// the application record goes as well.
bool ExclusionRulesViewController::confirmDeletion(const QString& name, bool deletesApplication) {
    QMessageBox box(QMessageBox::Warning, QString(),
                    platform::L10n::tr(QString::fromLatin1(deletesApplication ? "exclusion-rules.delete-application-%@"
                                                                               : "exclusion-rules.delete-rule-%@"),
                                       name),
                    QMessageBox::NoButton, view() ? view()->window() : nullptr);
    box.setInformativeText(localized("exclusion-rules.delete-informative"));
    QPushButton* cancel = box.addButton(localized("common.cancel"), QMessageBox::RejectRole);
    QPushButton* del = box.addButton(localized("common.delete"), QMessageBox::DestructiveRole);
    // Cancel answers both Enter and Escape, so a stray key press cannot delete anything.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    m_env.runModal(box);
    return box.clickedButton() == del;
}

// The common end of adding and removing. True means the store matches memory, also when there was
// nothing to save; false means the change was undone and the user has been told.
bool ExclusionRulesViewController::saveOrUndo() {
    if (!m_context->hasChanges()) return true;
    auto error = m_env.saveContext(*m_context);
    if (!error) return true;
    logger().error("Save exclusion rules failed: %{public}s", error->message);
    // Nothing of the failed change stays in memory: the list shows what is stored.
    m_context->rollback();
    // Reloads before the message opens, so the list behind it already shows the stored state.
    reloadData();
    QMessageBox box(QMessageBox::Warning, QString(), localized("exclusion-rules.save-failed"), QMessageBox::NoButton,
                    view() ? view()->window() : nullptr);
    box.setInformativeText(error->message);
    box.addButton(localized("common.ok"), QMessageBox::AcceptRole);
    m_env.runModal(box);
    return false;
}

// --- drag and drop ----------------------------------------------------------------------------

QStringList ExclusionRulesViewController::desktopEntryFiles(const QMimeData* data) {
    // Collects the local paths whose file name ends in ".desktop"; web links and other files are
    // left out. For "org.example.App.desktop" suffix() gives the part after the last dot,
    // "desktop". The comparison is case-sensitive, and only the name is examined, not the file's
    // content.
    QStringList out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix() == QLatin1String("desktop")) out << path;
    }
    return out;
}

// One desktop entry among the dragged files is enough to accept the drag; acceptDrop then ignores
// the others.
Qt::DropAction ExclusionRulesViewController::validateDrop(const QMimeData* data) const {
    return desktopEntryFiles(data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

// True means the drop was handled, not that a rule was added: the result of addApplications is not
// passed on, since a failed save shows its own message.
bool ExclusionRulesViewController::acceptDrop(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QStringList files = desktopEntryFiles(data);
    if (!files.isEmpty()) addApplications(files);
    return true;
}
