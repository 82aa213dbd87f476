/*
 * Builds the About tab in one of two forms and, in the debug form, lets the user delete
 * usage-statistics records. setupHostingView throws away the present content and builds it anew,
 * first in the normal form from viewDidLoad and again in the debug form from viewWillAppear when
 * Alt is held. In the debug form reloadStats fills the list and notes each record's object ID in
 * m_rows, in the same order. A context-menu choice hands the row number to deleteStatsRow, which
 * finds the record through m_rows, asks, deletes, saves and reloads. List and m_rows must
 * therefore change together.
 */
#include "Quillmar/Settings/AboutViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/CrashReport/ReportingClient.h"
#include "Quillmar/Common/AppSettings.h"
#include "QuillmarKit/PasteStats.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const platform::Logger& logger() {
    static const platform::Logger l("About");
    return l;
}
// In the long statistics text the placeholders take their values by position: the date, then
// copies, pastes and items, as reloadStats passes them.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"Quillmar %@", "Quillmar %@"},
    {"about.share-to-friends", "Share to Friends"},
    {"about.more-apps", "More Apps"},
    {"about.homepage", "Homepage"},
    {"common.privacy-policy", "Privacy Policy"},
    {"about.copyright", "Copyright © The Quillmar developers"},
    {"about.copy-link", "Copy Link"},
    {"about.send-by-email", "Send by E-Mail"},
    {"%@: Total Copy Count: %lld, Total Paste Count: %lld,  Total Item Count: %lld",
     "%@: Total Copy Count: %lld, Total Paste Count: %lld,  Total Item Count: %lld"},
    {"Delete %@", "Delete %@"},
    {"about.delete-stats-%@", "Delete the statistics record of %@?"},
    {"about.delete-stats-informative",
     "The record is deleted on every device that syncs with this one. The first-run lists and rules are not made again."},
    {"common.delete", "Delete"},
    {"common.cancel", "Cancel"},
});
QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }
// An invalid date becomes a dash, so a record without a first launch date still gets a readable
// row, menu entry and question.
QString formatted(const QDateTime& d) {
    return d.isValid() ? QLocale().toString(d.toLocalTime(), QLocale::ShortFormat) : QStringLiteral("—");
}
} // namespace

AboutViewController::AboutViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), m_env(environment.resolved()) {}

// The view starts with nothing but an empty layout. setupHostingView relies on that layout being
// there and puts a single content widget into it.
QWidget* AboutViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("AboutView"));
    view->setMinimumSize(770, 320);
    new QVBoxLayout(view);
    return view;
}

void AboutViewController::viewDidLoad() { setupHostingView(false); }

// Alt only switches the debug form on; without it the content stays as it was last built. The
// rebuild also reads the records afresh.
void AboutViewController::viewWillAppear() {
    if (m_env.keyboardModifiers().testFlag(Qt::AltModifier)) setupHostingView(true);
}

// Can be called repeatedly: each call replaces all the content, so the public label and button
// pointers change and must not be kept by callers across a call.
void AboutViewController::setupHostingView(bool debugMode) {
    m_debugMode = debugMode;
    QWidget* v = view();
    QLayout* outer = v->layout();
    // takeAt hands over the layout item, which is deleted here, while its widget goes through
    // deleteLater and lives on until control returns to the event loop.
    while (QLayoutItem* item = outer->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Each form builds just one of these two, so both are cleared first. A null statsList is also
    // how reloadStats knows that there is no list to fill.
    nameLabel = nullptr;
    statsList = nullptr;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignHCenter);
    auto* logo = new QLabel;
    logo->setPixmap(QApplication::windowIcon().pixmap(80, 80));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    if (!debugMode) {
        nameLabel = new QLabel(platform::L10n::tr(QStringLiteral("Quillmar %@"), platform::shortVersionString()));
        QFont f = nameLabel->font();
        // Scales the default font rather than setting a fixed size: 10 points become 16.
        f.setPointSizeF(f.pointSizeF() * 1.6);
        nameLabel->setFont(f);
        nameLabel->setAlignment(Qt::AlignCenter);
        column->addWidget(nameLabel);
    } else {
        statsList = new QListWidget;
        statsList->setObjectName(QStringLiteral("StatsList"));
        statsList->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(statsList, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            // A click on empty space has no item, which gives row -1 and no menu.
            const int row = statsList->row(statsList->itemAt(at));
            if (row < 0) return;
            QMenu menu;
            menu.addAction(platform::L10n::tr(QStringLiteral("Delete %@"), statsList->item(row)->data(Qt::UserRole).toString()),
                           this, [this, row] { deleteStatsRow(row); });
            // The position arrives in viewport coordinates, so the viewport maps it. exec blocks
            // until the menu closes, which lets the menu live on the stack.
            menu.exec(statsList->viewport()->mapToGlobal(at));
        });
        column->addWidget(statsList, 1);
        reloadStats();
    }
    column->addStretch(1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedWidth(200);
    column->addWidget(divider, 0, Qt::AlignHCenter);
    copyrightLabel = new QLabel(localized("about.copyright"));
    copyrightLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(copyrightLabel);
    auto* buttons = new QHBoxLayout;
    shareButton = new QPushButton(localized("about.share-to-friends"));
    moreAppsButton = new QPushButton(localized("about.more-apps"));
    homepageButton = new QPushButton(localized("about.homepage"));
    privacyPolicyButton = new QPushButton(localized("common.privacy-policy"));
    buttons->addWidget(shareButton);
    buttons->addWidget(moreAppsButton);
    buttons->addStretch(1);
    buttons->addWidget(homepageButton);
    buttons->addWidget(privacyPolicyButton);
    column->addLayout(buttons);
    outer->addWidget(content);

    connect(shareButton, &QPushButton::clicked, this, [this] {
        const QUrl page = AppURL::appStorePage();
        QMenu menu;
        menu.addAction(localized("about.copy-link"), [page] { QApplication::clipboard()->setText(page.toString()); });
        menu.addAction(localized("about.send-by-email"), [this, page] {
            // The address is percent-encoded because characters such as & or # would otherwise end
            // the mail body early; & becomes %26.
            open(QUrl(QStringLiteral("mailto:?body=") + QString::fromUtf8(QUrl::toPercentEncoding(page.toString()))), nullptr);
        });
        // Opens the menu at the button's lower left corner.
        menu.exec(shareButton->mapToGlobal(QPoint(0, shareButton->height())));
    });
    connect(moreAppsButton, &QPushButton::clicked, this, [this] { open(AppURL::website(), "More Apps"); });
    connect(homepageButton, &QPushButton::clicked, this, [this] { open(AppURL::homepage(), "Home Page"); });
    connect(privacyPolicyButton, &QPushButton::clicked, this, [this] { open(AppURL::privacyPolicy(), nullptr); });
}

// A null breadcrumb opens the address without leaving a trace in the crash reports, as the mail
// and privacy policy links do. The environment's openURL, when set, takes the place of the
// desktop's handler.
void AboutViewController::open(const QUrl& url, const char* breadcrumb) {
    if (breadcrumb)
        crashreport::ReportingClient::addBreadcrumb({QStringLiteral("About"), {}, {{QStringLiteral("Action"), QString::fromLatin1(breadcrumb)}}});
    if (m_env.openURL) m_env.openURL(url.toString());
    else QDesktopServices::openUrl(url);
}

void AboutViewController::reloadStats() {
    if (!statsList) return;
    // Both are emptied before the context is looked up, so without a context the list is empty and
    // no old ID remains.
    statsList->clear();
    m_rows.clear();
    store::Context* c = m_env.viewContext();
    if (!c) return;
    store::FetchRequest r = PasteStats::fetchRequest();
    r.sortDescriptors = {store::SortDescriptor(QStringLiteral("firstLaunchDate"), true)};
    for (PasteStats* s : c->fetch<PasteStats>(r)) {
        const QString date = formatted(s->firstLaunchDate());
        // Passing statsList to the item's constructor appends it, so the item's row equals the
        // index at which its ID goes into m_rows below.
        auto* row = new QListWidgetItem(platform::L10n::tr(
            QStringLiteral("%@: Total Copy Count: %lld, Total Paste Count: %lld,  Total Item Count: %lld"), date,
            s->totalCopyCount(), s->totalPasteCount(), s->totalItemCount()), statsList);
        // Keeps the bare date for the "Delete" entry of the context menu, which would otherwise
        // have to cut it out of the row's text.
        row->setData(Qt::UserRole, date);
        m_rows << s->objectID();
    }
}

bool AboutViewController::deleteStatsRow(int row) {
    store::Context* c = m_env.viewContext();
    if (!c || row < 0 || row >= m_rows.size()) return false;
    // The record is looked up again by ID because it may have gone since the list was filled; then
    // nothing is asked.
    auto* stats = c->existingObject<PasteStats>(m_rows[row]);
    if (!stats) return false;
    QMessageBox box(QMessageBox::Warning, QString(),
                    platform::L10n::tr(QStringLiteral("about.delete-stats-%@"), formatted(stats->firstLaunchDate())),
                    QMessageBox::NoButton, view()->window());
    box.setInformativeText(localized("about.delete-stats-informative"));
    QPushButton* cancel = box.addButton(localized("common.cancel"), QMessageBox::RejectRole);
    QPushButton* del = box.addButton(localized("common.delete"), QMessageBox::DestructiveRole);
    // Return and Escape both land on Cancel, so deleting takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    m_env.runModal(box);
    // Compares with the Delete button itself, so closing the box in whatever other way counts as a
    // refusal.
    if (box.clickedButton() != del) return false;
    // The first-run flags live in the statistics records: a remaining record keeps them set, so
    // the default lists and rules are never made a second time.
    const bool lists = stats->defaultListCreated(), rules = stats->defaultExcludeRulesCreated();
    c->deleteObject(stats);
    if (lists || rules) {
        PasteStats* keeper = nullptr;
        // Any other record will do as keeper. The one being deleted is passed over, or the flags
        // would be lost with it.
        for (PasteStats* other : c->fetch<PasteStats>(PasteStats::fetchRequest()))
            if (other != stats) {
                keeper = other;
                break;
            }
        // The last record was deleted, so a new one is made to carry the flags. With lists true
        // and rules false, it starts now and gets the list flag alone.
        if (!keeper) {
            keeper = c->insert<PasteStats>();
            keeper->setFirstLaunchDate(QDateTime::currentDateTime());
        }
        // Only set flags are carried over; a false one is not written, so it cannot clear a flag
        // the keeper already has.
        if (lists) keeper->setDefaultListCreated(true);
        if (rules) keeper->setDefaultExcludeRulesCreated(true);
        keeper->markUnsynced();
    }
    // On failure the rollback drops the deletion together with the keeper's changes, and the
    // reload below shows what the context then holds.
    if (auto e = m_env.saveContext(*c)) {
        logger().error("Delete statistics record failed: %{public}s", e->message);
        c->rollback();
    }
    reloadStats();
    return true;
}
