#pragma once
// The list of login items as a whole: every entry of the user's autostart folder, matched to a
// program by the path its Exec line starts (symbolic links resolved).

#include "AutoStartKit/AutostartFolder.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class LoginServiceKit {
public:
    struct Item {
        QString entryPath;    // the .desktop file
        QString resolvedPath; // the program it starts; empty when it does not resolve
    };
    struct Snapshot {
        QString folder;
        std::vector<Item> items; // in file-name order
    };

    // None when the folder is not there (nor can be created).
    static std::optional<Snapshot> loginItemsSnapshot();
    static bool containsLoginItem(const QString& path);
    // False when the program is already in the list or the entry cannot be written.
    static bool insertLoginItem(const QString& path);
    // True when every entry that starts the program was removed (false when there was none); the
    // first failed removal ends the removal.
    static bool deleteLoginItems(const QString& path);

    // The folder the list lives in (tests point it elsewhere; empty: the user's autostart folder).
    static void setFolderForTesting(const QString& folder);
};
