// The updater's dialogs.
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "Platform/Core/L10n.h"
#include "Platform/Core/Paths.h"
#include "Platform/Updater/Updater.h"

namespace updater {

namespace {
// text() looks strings up under this same table name, so the two must change together. Callers
// pass their arguments in the order of the %@ marks: app name, offered version and own version for
// updater.update-available.message.
const platform::L10nTable kStrings("Updater_Updater", {
    {"updater.update-available.title", "A new version of %@ is available!"},
    {"updater.update-available.message", "%@ %@ is now available — you have %@. Would you like to install it now?"},
    {"updater.release-notes", "Release Notes:"},
    {"updater.install", "Install Update"},
    {"updater.later", "Remind Me Later"},
    {"updater.up-to-date.title", "You’re up to date!"},
    {"updater.up-to-date.message", "%@ %@ is currently the newest version available."},
    {"updater.error.title", "Update Error!"},
    {"updater.install-started.title", "The update is ready"},
    {"updater.install-started.message", "%@ %@ has been handed to the software installer. Restart %@ once it is installed."},
});

QString text(const char* key) { return platform::L10n::string("Updater_Updater", key); }
// Calls without arguments pick the plain overload above, since a non-template wins an equal match.
template <typename... A> QString text(const char* key, const A&... a) { return platform::L10n::string("Updater_Updater", key, a...); }

// With two or more releases each gets a heading, so the result is empty only for an empty list or
// a single release without notes; showUpdateFound then leaves out the notes section.
QString notesHtml(const QList<AppcastItem>& items) {
    QString html;
    for (const AppcastItem& item : items) {
        if (items.size() > 1) html += QStringLiteral("<h3>%1</h3>").arg(item.displayVersionString().toHtmlEscaped());
        // Inline notes are HTML already and win over the link. The link is plain text, so it is
        // escaped.
        if (!item.itemDescription.isEmpty()) html += item.itemDescription;
        else if (item.releaseNotesURL.isValid() && item.releaseNotesURL.scheme() == QLatin1String("https"))
            html += QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(item.releaseNotesURL.toString().toHtmlEscaped());
    }
    return html;
}
} // namespace

void StandardUserDriver::showUpdateFound(const AppcastItem& update, const QList<AppcastItem>& newer, bool,
                                         std::function<void(UpdateChoice)> reply) {
    // Without a delegate only the offered release's notes are shown, though newer holds all the
    // newer releases.
    const bool history = m_delegate && m_delegate->standardUserDriverShouldShowVersionHistory(update);
    const QList<AppcastItem> notes = history ? newer : QList<AppcastItem>{update};

    // The dialog has no parent and show() returns at once, so the answer arrives later through
    // reply; WA_DeleteOnClose frees the dialog.
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(platform::kAppName);
    auto* layout = new QVBoxLayout(dialog);
    // The title is wrapped in markup, so the text inside it is escaped.
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(text("updater.update-available.title", platform::kAppName).toHtmlEscaped()));
    layout->addWidget(title);
    layout->addWidget(new QLabel(text("updater.update-available.message", platform::kAppName,
                                      update.displayVersionString(), platform::shortVersionString())));
    const QString html = notesHtml(notes);
    if (!html.isEmpty()) {
        layout->addWidget(new QLabel(text("updater.release-notes")));
        auto* browser = new QTextBrowser;
        // Web links open in the browser; the notes never load or open anything else.
        browser->setOpenLinks(false);
        QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [](const QUrl& url) {
            if (url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
        });
        browser->setHtml(html);
        browser->setMinimumSize(480, 240);
        layout->addWidget(browser);
    }
    auto* buttons = new QDialogButtonBox;
    QPushButton* install = buttons->addButton(text("updater.install"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text("updater.later"), QDialogButtonBox::RejectRole);
    install->setDefault(true);
    layout->addWidget(buttons);
    // Shared by the copies of answer held in the two connections, so the first answer counts and
    // reply runs once.
    auto answered = std::make_shared<bool>(false);
    auto answer = [reply, answered](UpdateChoice c) {
        if (*answered) return;
        *answered = true;
        reply(c);
    };
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, answer] {
        // The answer comes before the close: closing destroys the dialog, and the destroyed
        // handler would otherwise report later first.
        answer(UpdateChoice::install);
        dialog->close();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    // Covers closing without installing, by the button, Escape or the window's close control.
    // After Install the flag is already set and this does nothing.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(UpdateChoice::later); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void StandardUserDriver::showUpdateNotFound() {
    // show() does not block: the update session ends while the box is still open, and the box
    // deletes itself on closing.
    auto* box = new QMessageBox(QMessageBox::Information, platform::kAppName, text("updater.up-to-date.title"));
    box->setInformativeText(text("updater.up-to-date.message", platform::kAppName, platform::shortVersionString()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void StandardUserDriver::showUpdaterError(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, platform::kAppName, text("updater.error.title"));
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void StandardUserDriver::showInstallStarted(const AppcastItem& update) {
    auto* box = new QMessageBox(QMessageBox::Information, platform::kAppName, text("updater.install-started.title"));
    // The app name is passed twice because the text names it twice.
    box->setInformativeText(text("updater.install-started.message", platform::kAppName, update.displayVersionString(),
                                 platform::kAppName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace updater
