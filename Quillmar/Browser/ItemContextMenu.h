#pragma once
// The item context menu: built afresh for every right click from what is selected and what was
// clicked, as a plain description (rows with titles, commands, shown keys, check marks and
// submenus) that tests can read and that becomes a QMenu when shown.
//
//   ItemMenuInput input = itemMenuInput(*clicked, selectedCount, normalLists);
//   QList<ItemMenuRow> rows = buildItemContextMenu(input);
//   QMenu* menu = makeQMenu(rows, [](ItemCommand command, int tag) { ... }, parent);
//
// The shown keys are for reading only: a row's key is written after its title (as Qt shows a
// shortcut), never bound, so Return in the open menu still picks the highlighted row.

#include "Platform/Desktop/RunningApplication.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PasteItem;
class PasteList;
class QMenu;
class QWidget;

// The commands of the item menus and of the window's item actions.
enum class ItemCommand {
    none,
    pasteToFrontmostApp,
    pasteAsPlainText,
    pasteAsOriginal,
    pasteAsPlainTextWithDashBullet,
    pasteAsPlainTextWithStarBullet,
    pasteAsPlainTextWithNumberedBullet,
    pasteAsPlainTextWithoutBullet,
    pasteAsMarkdown,
    copy,
    paste,
    copyAsPlainText,
    copyAsOriginal,
    copyAsPlainTextWithDashBullet,
    copyAsPlainTextWithStarBullet,
    copyAsPlainTextWithNumberedBullet,
    copyAsPlainTextWithoutBullet,
    copyAsMarkdown,
    editText,
    editItem,
    editItemTitle,
    editImage,
    saveImage,
    openItemWithApp,
    showInFinder,
    removeFromList,
    addToList, // the row's tag is the list's index among the normal lists
    inspectItem,
    previewItem,
    deleteSelectedItems,
    undo,
    redo,
};
QString commandName(ItemCommand command);

struct ItemMenuRow {
    enum class Kind { command, separator, submenu, share };
    Kind kind = Kind::command;
    QString title;
    ItemCommand command = ItemCommand::none;
    QKeySequence keys; // shown beside the title; empty: none
    bool checked = false;
    int tag = 0;
    QList<ItemMenuRow> submenu;

    static ItemMenuRow separator() { return {Kind::separator, {}, ItemCommand::none, {}, false, 0, {}}; }
    bool operator==(const ItemMenuRow&) const = default;
};

// Everything the menu depends on, read at the moment of the click.
struct ItemMenuInput {
    int selectedCount = 0;
    // The application the paste rows name: set only when a foreign application would receive
    // the paste and pasting into it is switched on. Its name, or empty for "Unkown".
    std::optional<QString> pasteTargetName;
    qint64 pasteTextOption = 0;
    bool optionHeld = false; // Alt held while the menu opens: Inspect replaces Preview

    // The clicked item.
    bool isImage = false;
    bool conformsToText = false;
    bool conformsToURL = false;
    std::optional<QString> plainText;
    std::optional<QString> openWithTitle;
    std::optional<QString> openFileWithTitle;
    QString titleMenuTitle;

    // The normal lists in their order, and the index of the clicked item's list among them
    // (-1: none, or several items selected).
    QStringList normalListNames;
    int checkedListIndex = -1;
};

// The application that receives a paste from the panel: the window that was active before it
// showed (never one of ours). Tests put their own in.
using FrontmostApplicationProvider = std::function<std::optional<desktop::RunningApplication>()>;
FrontmostApplicationProvider& frontmostApplicationProvider();

// The input for a right click on `clicked` with `selectedCount` items selected: the paste target
// from the provider and the settings pasteToActiveApp and pasteTextOption, Alt from the
// keyboard.
ItemMenuInput itemMenuInput(const PasteItem& clicked, int selectedCount, const QList<PasteList*>& normalLists);

QList<ItemMenuRow> buildItemContextMenu(const ItemMenuInput& input);
// The Add To List row alone ("None", then one row per normal list).
ItemMenuRow makeAddToListMenuItem(const QStringList& normalListNames, int checkedListIndex);

// The commands that other windows carry out: the sharing menu, the image editor and the
// inspector by default; tests put their own in.
struct ItemCommandHooks {
    // The Share row's submenu for the one selected item; unset (or null): no Share row.
    std::function<QMenu*(PasteItem* item, QWidget* parent)> makeShareMenu;
    // Edit Image for the item, from the items controller; unset: the row does nothing.
    std::function<void(PasteItem* item, QWidget* controller)> editImage;
    // Inspect: the inspector for the item, from the items controller; unset: nothing.
    std::function<void(PasteItem* item, QWidget* controller)> inspectItem;
};
ItemCommandHooks& itemCommandHooks();

// The QMenu of `rows`; `perform` gets each triggered row's command and tag. The Share row is
// filled from the Share hook with `shareItem`. The menu belongs to `parent`.
QMenu* makeQMenu(const QList<ItemMenuRow>& rows, const std::function<void(ItemCommand, int tag)>& perform,
                 QWidget* parent, PasteItem* shareItem = nullptr);
