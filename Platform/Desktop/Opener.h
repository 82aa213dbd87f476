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

// Shows the files selected together in the file manager (one request); opens the first one's
// folder when no file manager takes it. Nothing happens for an empty list.
void revealFiles(const QStringList& paths, std::function<void(bool shownByFileManager)> done = {});

// What opening an item's link or file may do. Only web pages, mail links and local files are
// opened; a file that would run (a program, a script, a desktop entry, a library) is shown in
// the file manager instead; anything else (other schemes, remote or missing files) is refused.
enum class OpenDecision { open, reveal, refuse };
OpenDecision openDecision(const QUrl& url);
// Carries the decision out. False when nothing was opened or shown.
bool openSafely(const QUrl& url);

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
