#pragma once
// Handing things to other programs: opening URLs and files (xdg-open), showing a file in the
// file manager (org.freedesktop.FileManager1), composing mail (xdg-email). Programs are started
// with argument lists, never through a shell, so no text can become a command.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace desktop {

// Opens the URL with the user's preferred application. False when it is not a URL with a
// scheme, or xdg-open is missing or could not be started.
bool openURL(const QUrl& url);
bool openFile(const QString& path);

// Shows the file selected in the file manager; opens its folder when no file manager takes
// the request. `done` (main thread) is told whether the file manager took it.
void revealFile(const QString& path, std::function<void(bool shownByFileManager)> done = {});

struct MailDraft {
    QStringList to;
    QString subject;
    QString body;
    QStringList attachments; // existing files
};
// Opens a new message in the user's mail program. False when a recipient is malformed, an
// attachment is not a readable file, or xdg-email could not be started.
bool composeMail(const MailDraft& draft);

} // namespace desktop
