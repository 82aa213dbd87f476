#include "Quillmar/Settings/ApplicationPicker.h"

#include "Platform/Core/L10n.h"
#include "Platform/Desktop/RunningApplication.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"exclusion-rules.choose-applications", "Choose Applications"},
    {"exclusion-rules.search-applications", "Search"},
    {"exclusion-rules.other-application", "Other…"},
    {"exclusion-rules.desktop-entries", "Desktop entries (*.desktop)"},
    {"common.add", "Add"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

constexpr int kPathRole = Qt::UserRole + 1;

} // namespace

ApplicationPicker::ApplicationPicker(std::vector<desktop::DesktopEntry> entries, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget), m_filter(new QLineEdit) {
    setObjectName(QStringLiteral("ApplicationPicker"));
    setWindowTitle(localized("exclusion-rules.choose-applications"));
    m_filter->setPlaceholderText(localized("exclusion-rules.search-applications"));
    m_filter->setClearButtonEnabled(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(32, 32));

    std::erase_if(entries, [](const desktop::DesktopEntry& e) {
        return e.type != QLatin1String("Application") || e.hidden || e.noDisplay || e.name.isEmpty();
    });
    std::sort(entries.begin(), entries.end(), [](const desktop::DesktopEntry& a, const desktop::DesktopEntry& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    for (const desktop::DesktopEntry& e : entries) {
        auto* row = new QListWidgetItem(e.name, m_list);
        row->setData(kPathRole, e.path);
        row->setToolTip(e.comment);
        QPixmap icon;
        if (icon.loadFromData(desktop::iconPNGForEntry(e, 64))) row->setIcon(QIcon(icon));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(localized("common.add"));
    QPushButton* other = buttons->addButton(localized("exclusion-rules.other-application"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(other, &QPushButton::clicked, this, &ApplicationPicker::browse);
    connect(m_filter, &QLineEdit::textChanged, this, &ApplicationPicker::applyFilter);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(420, 480);
}

QStringList ApplicationPicker::selectedPaths() const {
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        if (row->isSelected() && !row->isHidden()) out << row->data(kPathRole).toString();
    }
    return out + m_browsed;
}

void ApplicationPicker::applyFilter(const QString& text) {
    const QString needle = text.trimmed();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        row->setHidden(!needle.isEmpty() && !row->text().contains(needle, Qt::CaseInsensitive));
    }
}

void ApplicationPicker::browse() {
    const QStringList folders = desktop::applicationFolders();
    QString start = QStringLiteral("/usr/share/applications");
    for (const QString& f : folders)
        if (QFileInfo(f).isDir()) {
            start = f;
            break;
        }
    const QStringList files =
        QFileDialog::getOpenFileNames(this, localized("exclusion-rules.choose-applications"), start,
                                      localized("exclusion-rules.desktop-entries"));
    if (files.isEmpty()) return;
    m_browsed = files;
    accept();
}

void ApplicationPicker::choose(QWidget* window, std::function<void(const QStringList&)> done) {
    QPointer<ApplicationPicker> picker = new ApplicationPicker(desktop::DesktopEntryIndex::shared().all(), window);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    connect(picker, &QDialog::accepted, picker, [picker, done] {
        if (picker && done) done(picker->selectedPaths());
    });
    picker->open();
}
