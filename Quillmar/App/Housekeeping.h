#pragma once
// Tidying up after the program: the hourly clean task removes files of the private temporary
// folder that were not read for more than a day.

#include <QDateTime>
#include <QString>

struct TemporaryFolderCleaning {
    int removedFiles = 0; // every selected file, also one whose removal failed
    qint64 bytes = 0;     // their sizes
};

// Removes every regular file under `folder` (recursively) last read (or written) more than 86400
// seconds before `now`. Hidden files, directories and links are left alone; a link is never
// followed, a `folder` that is itself a link is not cleaned, and a file is removed only while
// it still lies inside the folder, so nothing outside it is touched. Failures are logged and the
// cleaning goes on.
TemporaryFolderCleaning cleanTemporaryFolder(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());
// The same for the program's private temporary folder, on a thread of its own.
void cleanTemporaryFolderInBackground();
