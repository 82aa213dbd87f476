#pragma once
// The command line of quillmar-cloudd.

#include "Platform/Cloud/Engine.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cloudd {

// Runs the command (the arguments with the program's name first); answers the exit status.
int runCommand(const QStringList& arguments);

// The engine over the data folder's SQLite file, or over the PostgreSQL database when a
// postgresql:// address is given. Null and a reason when it cannot be opened.
std::shared_ptr<ck::Engine> openEngine(const QString& dataDir, const QString& databaseURL, QString* why);

extern const char* const kUsage;

} // namespace cloudd
