#include "Quillmar/App/SyncStatusCommand.h"

#include "Platform/Cloud/Error.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "Quillmar/Sync/SyncViewModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"open-system-settings", "Open System Settings"},
    {"common.cancel", "Cancel"},
    {"common.delete", "Delete"},
    {"common.ok", "OK"},
    {"common.report-issue", "Report Issue"},
    {"sync.next-action", "Next Action"},
    {"sync.after-enabling-icloud-driver-click-sync-now", "After enabling iCloud Drive, click the \"Sync Now\" button."},
});

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

} // namespace

SyncStatusCommand::SyncStatusCommand(Hooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.syncStatus) m_hooks.syncStatus = [] { return CloudKitManager::shared().syncStatus(); };
}

bool SyncStatusCommand::handle(const QString& text) {
    log().debug("handleGetURLEvent");
    // Only the program's own scheme; within it the command may stand anywhere in the address.
    if (QUrl(text).scheme().compare(QLatin1String("quillmar"), Qt::CaseInsensitive) != 0 || !text.contains(kCommand)) {
        log().info("Refused an address that is no command of the program");
        return false;
    }
    const SyncStatus status = m_hooks.syncStatus();
    if (status.kind != SyncStatus::Kind::stop || !status.error) return true;
    log().debug("show-sync-status");
    if (m_hooks.activate) m_hooks.activate();

    const ck::Error error = *status.error;
    const SyncErrorDetail detail(error);
    using Type = SyncErrorDetail::ErrorType;
    if (detail.errorType == Type::userDeletedZone) {
        if (m_hooks.showICloudPurgeOptions) m_hooks.showICloudPurgeOptions();
        return true;
    }

    auto* box = new QMessageBox;
    box->setObjectName(QStringLiteral("SyncStatusAlert"));
    box->setWindowTitle(QStringLiteral("Quillmar"));
    box->setText(detail.title);
    box->setInformativeText(detail.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    Hooks hooks = m_hooks;
    switch (detail.errorType) {
    case Type::notAuthenticated:
    case Type::quotaExceeded:
    case Type::accountTemporarilyUnavailable: {
        box->setIcon(QMessageBox::Warning);
        QPushButton* open = box->addButton(localized("open-system-settings"), QMessageBox::AcceptRole);
        QPushButton* cancel = box->addButton(localized("common.cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        box->setEscapeButton(cancel);
        const bool nextAction = detail.errorType == Type::notAuthenticated;
        QObject::connect(box, &QMessageBox::buttonClicked, box, [open, hooks, nextAction](QAbstractButton* b) {
            if (b != open) return;
            if (hooks.openAccountSettings) hooks.openAccountSettings();
            if (nextAction) showNextAction(hooks);
        });
        break;
    }
    case Type::limitExceeded: {
        box->setIcon(QMessageBox::Information);
        QPushButton* remove = box->addButton(localized("common.delete"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(localized("common.cancel"), QMessageBox::RejectRole);
        box->setEscapeButton(cancel);
        // Only the items the server found too large are deleted, not everything not yet uploaded.
        QStringList tooLarge;
        for (const auto& [item, e] : error.partialErrorsByItemID())
            if (e.is(ck::ErrorCode::LimitExceeded) && item.kind == ck::ItemID::Kind::Record) tooLarge << item.recordID.recordName;
        QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, tooLarge, hooks](QAbstractButton* b) {
            if (b != remove) return;
            if (tooLarge.isEmpty()) {
                log().info("The failure names no item that was too large: nothing is deleted");
                return;
            }
            if (hooks.deleteItems) hooks.deleteItems(tooLarge);
        });
        break;
    }
    case Type::userDeletedZone: // handled above
    case Type::other: {
        box->setIcon(QMessageBox::Critical);
        QPushButton* ok = box->addButton(localized("common.ok"), QMessageBox::AcceptRole);
        QPushButton* report = box->addButton(localized("common.report-issue"), QMessageBox::ActionRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        const QString body = detail.message;
        QObject::connect(box, &QMessageBox::buttonClicked, box, [report, body, hooks](QAbstractButton* b) {
            if (b == report && hooks.sendFeedbackMail) hooks.sendFeedbackMail(QStringLiteral("Sync Failed"), body);
        });
        break;
    }
    }
    show(m_hooks, box);
    return true;
}

void SyncStatusCommand::showNextAction(const Hooks& hooks) {
    auto* box = new QMessageBox;
    box->setObjectName(QStringLiteral("SyncNextActionAlert"));
    box->setWindowTitle(QStringLiteral("Quillmar"));
    box->setIcon(QMessageBox::Information);
    box->setText(localized("sync.next-action"));
    box->setInformativeText(localized("sync.after-enabling-icloud-driver-click-sync-now"));
    box->addButton(localized("common.ok"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    show(hooks, box);
}

void SyncStatusCommand::show(const Hooks& hooks, QMessageBox* box) {
    // A sheet on the settings window while it is open; else modal for the whole program.
    QWidget* parent = hooks.settingsWindow ? hooks.settingsWindow() : nullptr;
    if (parent) {
        box->setParent(parent, box->windowFlags());
        box->setWindowModality(Qt::WindowModal);
    } else {
        box->setWindowModality(Qt::ApplicationModal);
    }
    if (hooks.present) {
        hooks.present(box);
        return;
    }
    box->open();
    box->raise();
    box->activateWindow();
}
