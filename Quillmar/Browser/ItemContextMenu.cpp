/*
 * Turns a right click on an item into a menu in three steps that hand plain values along.
 * itemMenuInput reads the settings, the keyboard, the frontmost application and the clicked item
 * into an ItemMenuInput; buildItemContextMenu derives the rows from that alone, without going back
 * to those sources; makeQMenu walks the rows through fill and connects each command row to the
 * caller's callback. The first and last steps also consult process-wide, replaceable function
 * holders: the paste target provider and the command hooks. The rows are a snapshot, so a changed
 * selection or setting shows only in a newly built menu.
 */
#include "Quillmar/Browser/ItemContextMenu.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Paths.h"
#include "Platform/Desktop/Workspace.h"
#include "Quillmar/Browser/ImageMarkup.h"
#include "Quillmar/Browser/ItemInspector.h"
#include "Quillmar/Browser/ItemSharing.h"
#include "Quillmar/Capture/ItemOperations.h"
#include "Quillmar/Capture/TextForms.h"
#include "Quillmar/Common/SettingsKey.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include <QApplication>
#include <QMenu>

namespace {

// In these texts %d takes a number and %@ a text. "menu.paste-%@-to-%@" gets the finished count
// text first and the application name second, so 3 items and an application called Editor give:
// Paste 3 Items to "Editor".
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"menu.%d-items", "%d Items"},
    {"menu.paste-to-%@", "Paste to \"%@\""},
    {"menu.paste-%@-to-%@", "Paste %@ to \"%@\""},
    {"paste-item.unkown", "Unkown"},
    {"menu.paste-as", "Paste As"},
    {"menu.original-text", "Original Text"},
    {"menu.plain-text", "Plain Text"},
    {"menu.plain-text-without-bullet", "Plain Text without Bullet"},
    {"menu.plain-text-with-dash-bullet", "Plain Text with Dash Bullet"},
    {"menu.plain-text-with-star-bullet", "Plain Text with Star Bullet"},
    {"menu.plain-text-with-number-bullet", "Plain Text with Number Bullet"},
    {"common.copy", "Copy"},
    {"menu.copy-%@", "Copy %@"},
    {"menu.copy-as", "Copy As"},
    {"menu.edit-image", "Edit Image"},
    {"menu.save-image", "Save Image"},
    // The desktop's file manager shows the files (there is no single file manager to name).
    {"menu.show-in-finder", "Show in File Manager"},
    {"menu.edit-text", "Edit Text"},
    {"menu.add-to-list", "Add To List"},
    {"common.none", "None"},
    {"common.delete", "Delete"},
    {"menu.delete-%@", "Delete %@"},
    {"common.inspect", "Inspect"},
    {"preview", "Preview"},
    {"menu.share", "Share"},
});

using Row = ItemMenuRow;
using K = ItemMenuRow::Kind;

QString tr(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

// Both helpers fill ItemMenuRow by position (kind, title, command, keys, checked, tag, submenu),
// so a field added or moved in the struct has to be matched here and in the other brace lists.
Row row(const QString& title, ItemCommand command, QKeySequence keys = {}) { return {K::command, title, command, keys, false, 0, {}}; }
Row submenu(const QString& title, QList<Row> rows) { return {K::submenu, title, ItemCommand::none, {}, false, 0, std::move(rows)}; }

const QKeySequence kReturn(Qt::Key_Return);

// The Paste As and Copy As submenus: the first row by pasteTextOption, then for one item
// Markdown (links) and the bullet rows.
QList<Row> textFormRows(const ItemMenuInput& in, bool paste) {
    QList<Row> rows;
    // Option 1 puts the original text first; every other value, the struct's default 0 included,
    // puts plain text first.
    const bool original = in.pasteTextOption == 1;
    // Alt+Return is shown on the first paste row, whichever form that is; the copy rows show no
    // key.
    const QKeySequence firstKeys = paste ? QKeySequence(Qt::AltModifier | Qt::Key_Return) : QKeySequence();
    if (original) rows << row(tr("menu.original-text"), paste ? ItemCommand::pasteAsOriginal : ItemCommand::copyAsOriginal, firstKeys);
    else rows << row(tr("menu.plain-text"), paste ? ItemCommand::pasteAsPlainText : ItemCommand::copyAsPlainText, firstKeys);
    // Markdown and bullets are offered for exactly one item, so a larger selection gets a submenu
    // of a single row.
    if (in.selectedCount != 1) return rows;
    if (in.conformsToURL) rows << row(QStringLiteral("Markdown"), paste ? ItemCommand::pasteAsMarkdown : ItemCommand::copyAsMarkdown);
    rows << Row::separator();
    // Text that already has list markers is offered their removal, other text three ways of adding
    // them; an item without plain text also takes the second branch. A URL item without markers
    // thus gets six rows: the first form, Markdown, a separator, then dash, star and number.
    if (in.plainText && textforms::hasListMarkers(*in.plainText)) {
        rows << row(tr("menu.plain-text-without-bullet"),
                    paste ? ItemCommand::pasteAsPlainTextWithoutBullet : ItemCommand::copyAsPlainTextWithoutBullet);
    } else {
        rows << row(tr("menu.plain-text-with-dash-bullet"),
                    paste ? ItemCommand::pasteAsPlainTextWithDashBullet : ItemCommand::copyAsPlainTextWithDashBullet)
             << row(tr("menu.plain-text-with-star-bullet"),
                    paste ? ItemCommand::pasteAsPlainTextWithStarBullet : ItemCommand::copyAsPlainTextWithStarBullet)
             << row(tr("menu.plain-text-with-number-bullet"),
                    paste ? ItemCommand::pasteAsPlainTextWithNumberedBullet : ItemCommand::copyAsPlainTextWithNumberedBullet);
    }
    return rows;
}

} // namespace

// The enumerator's number is the index into the array, so the names must keep the order and length
// of ItemCommand: copy has the value 9 and reads names[9]. A command inserted in only one of the
// two shifts the names after it, which fill sets as the object names of the actions.
QString commandName(ItemCommand command) {
    static const char* names[] = {
        "none", "pasteToFrontmostApp", "pasteAsPlainText", "pasteAsOriginal", "pasteAsPlainTextWithDashBullet",
        "pasteAsPlainTextWithStarBullet", "pasteAsPlainTextWithNumberedBullet", "pasteAsPlainTextWithoutBullet",
        "pasteAsMarkdown", "copy", "paste", "copyAsPlainText", "copyAsOriginal", "copyAsPlainTextWithDashBullet",
        "copyAsPlainTextWithStarBullet", "copyAsPlainTextWithNumberedBullet", "copyAsPlainTextWithoutBullet",
        "copyAsMarkdown", "editText", "editItem", "editItemTitle", "editImage", "saveImage", "openItemWithApp",
        "showInFinder", "removeFromList", "addToList", "inspectItem", "previewItem", "deleteSelectedItems", "undo", "redo",
    };
    return QString::fromLatin1(names[int(command)]);
}

// Hands out the holder by reference, so an assignment to the result replaces the provider for
// later calls. The default asks the workspace anew each time instead of remembering an
// application.
FrontmostApplicationProvider& frontmostApplicationProvider() {
    static FrontmostApplicationProvider provider = [] { return desktop::Workspace::shared().frontmostApplication(); };
    return provider;
}

ItemCommandHooks& itemCommandHooks() {
    // The defaults are set once, at the first call; a hook assigned later through the returned
    // reference stays in force.
    static ItemCommandHooks hooks = [] {
        ItemCommandHooks h;
        h.makeShareMenu = [](PasteItem* item, QWidget* parent) { return makeShareMenu({item}, parent); };
        h.editImage = [](PasteItem* item, QWidget* controller) { startImageMarkup(item, controller); };
        h.inspectItem = [](PasteItem* item, QWidget* controller) {
            // The content that holds the collection presents the inspector.
            showItemInspector(item, controller && controller->parentWidget() ? controller->parentWidget() : controller);
        };
        return h;
    }();
    return hooks;
}

ItemMenuInput itemMenuInput(const PasteItem& clicked, int selectedCount, const QList<PasteList*>& normalLists) {
    ItemMenuInput in;
    in.selectedCount = selectedCount;
    const auto& defaults = sharedDefaults();
    // The provider is tested before it is called because calling an empty std::function throws;
    // without one there is no paste target.
    if (defaults.boolValue(SettingsKey::pasteToActiveApp) && frontmostApplicationProvider()) {
        // With no application, an invalid one or this application itself, pasteTargetName stays
        // unset and the paste rows disappear. A valid application with an empty name still sets
        // it, and the menu then shows a substitute name.
        const auto app = frontmostApplicationProvider()();
        if (app && app->isValid() && app->bundleIdentifier != QLatin1String(platform::kBundleIdentifier))
            in.pasteTargetName = app->localizedName;
    }
    in.pasteTextOption = defaults.integer(SettingsKey::pasteTextOption);
    // Asks for the keys held at this moment; keyboardModifiers() would give the state as of the
    // last event Qt received.
    in.optionHeld = QApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    in.isImage = clicked.isBaseTypeConformToImage();
    in.conformsToText = clicked.isBaseTypeConformToText();
    in.conformsToURL = clicked.isBaseTypeConformURL();
    in.plainText = clicked.getPlainText();
    in.openWithTitle = openWithTitle(clicked);
    // The file title is looked up only when there is no open-with title, since the menu shows one
    // or the other.
    if (!in.openWithTitle) in.openFileWithTitle = openFileWithTitle(clicked);
    in.titleMenuTitle = titleMenuTitle(clicked);
    for (int i = 0; i < normalLists.size(); ++i) {
        PasteList* list = normalLists[i];
        // A null or unnamed list still adds an entry, so position i keeps meaning the i-th normal
        // list; skipping it would shift the tags of the Add To List rows after it.
        in.normalListNames << (list && !list->name().isNull() ? list->name() : QString());
        if (selectedCount < 2 && list && clicked.list() == list) in.checkedListIndex = i;
    }
    return in;
}

// Each list row carries its index as the tag: for the names Work and Home with index 1 checked,
// Home gets tag 1 and the check mark, and choosing it reports addToList with 1. The None row also
// has tag 0 and is told from the first list by its command. An index of -1 checks no row.
ItemMenuRow makeAddToListMenuItem(const QStringList& names, int checkedListIndex) {
    QList<Row> rows;
    rows << row(tr("common.none"), ItemCommand::removeFromList);
    if (!names.isEmpty()) rows << Row::separator();
    for (int i = 0; i < names.size(); ++i) {
        Row r = row(names[i], ItemCommand::addToList);
        r.tag = i;
        r.checked = i == checkedListIndex;
        rows << r;
    }
    return submenu(tr("menu.add-to-list"), rows);
}

// Appends the rows in display order. One selected item gets the full menu; with two or more the
// titles carry the count, such as "Copy 3 Items", and the rows that act on a single item are left
// out. A count of 0 gets the uncounted titles, also without those single-item rows.
QList<ItemMenuRow> buildItemContextMenu(const ItemMenuInput& in) {
    QList<Row> rows;
    const int n = in.selectedCount;
    const QString count = platform::L10n::tr(QStringLiteral("menu.%d-items"), n);

    if (in.pasteTargetName) {
        const QString name = in.pasteTargetName->isEmpty() ? tr("paste-item.unkown") : *in.pasteTargetName;
        rows << row(n < 2 ? platform::L10n::tr(QStringLiteral("menu.paste-to-%@"), name)
                          : platform::L10n::tr(QStringLiteral("menu.paste-%@-to-%@"), count, name),
                    ItemCommand::pasteToFrontmostApp, kReturn);
        rows << submenu(tr("menu.paste-as"), textFormRows(in, true));
    }
    rows << row(n >= 2 ? platform::L10n::tr(QStringLiteral("menu.copy-%@"), count) : tr("common.copy"), ItemCommand::copy,
                QKeySequence(Qt::ControlModifier | Qt::Key_C));
    if (n == 1) rows << submenu(tr("menu.copy-as"), textFormRows(in, false));
    rows << Row::separator();

    if (in.isImage) {
        rows << row(tr("menu.edit-image"), ItemCommand::editImage, QKeySequence(Qt::ControlModifier | Qt::Key_E))
             << row(tr("menu.save-image"), ItemCommand::saveImage) << Row::separator();
    }
    const QKeySequence openKeys(Qt::ControlModifier | Qt::Key_O);
    if (in.openWithTitle) {
        rows << row(*in.openWithTitle, ItemCommand::openItemWithApp, openKeys) << Row::separator();
    } else if (in.openFileWithTitle) {
        rows << row(tr("menu.show-in-finder"), ItemCommand::showInFinder)
             << row(*in.openFileWithTitle, ItemCommand::openItemWithApp, openKeys) << Row::separator();
    }
    if (n == 1) {
        rows << row(in.titleMenuTitle, ItemCommand::editItemTitle, QKeySequence(Qt::ControlModifier | Qt::Key_T));
        if (in.conformsToText || in.conformsToURL)
            rows << row(tr("menu.edit-text"), ItemCommand::editText, QKeySequence(Qt::ControlModifier | Qt::Key_E));
    }
    // The index is dropped again for several items, so no list is checked even if the input names
    // one.
    rows << makeAddToListMenuItem(in.normalListNames, n < 2 ? in.checkedListIndex : -1) << Row::separator();
    rows << row(n >= 2 ? platform::L10n::tr(QStringLiteral("menu.delete-%@"), count) : tr("common.delete"),
                ItemCommand::deleteSelectedItems, QKeySequence(Qt::Key_Delete));
    if (n == 1) {
        rows << Row::separator();
        // Alt swaps the command in the same place; the two rows never appear together.
        if (in.optionHeld) rows << row(tr("common.inspect"), ItemCommand::inspectItem);
        else rows << row(tr("preview"), ItemCommand::previewItem, QKeySequence(Qt::Key_Space));
        // Only a marker with a title: the submenu is a widget, which fill fetches from the hook,
        // so the rows stay plain values that can be compared.
        rows << Row{K::share, tr("menu.share"), ItemCommand::none, {}, false, 0, {}};
    }
    return rows;
}

namespace {

// Adds the rows to the menu in order and calls itself for submenus with the same callback, so a
// row at any depth reports to one place.
void fill(QMenu* menu, const QList<Row>& rows, const std::function<void(ItemCommand, int)>& perform, PasteItem* shareItem) {
    for (const Row& r : rows) {
        switch (r.kind) {
        case K::separator: menu->addSeparator(); break;
        case K::submenu: {
            QMenu* sub = menu->addMenu(r.title);
            fill(sub, r.submenu, perform, shareItem);
            break;
        }
        case K::share: {
            const auto& provider = itemCommandHooks().makeShareMenu;
            // Without a hook or an item the row is dropped; the break leaves only the switch, and
            // the rows after it are still added.
            if (!provider || !shareItem) break;
            // QMenu::addMenu does not take ownership of a menu passed to it, so the hook is given
            // the enclosing menu as the parent.
            if (QMenu* sub = provider(shareItem, menu)) {
                sub->setTitle(r.title);
                menu->addMenu(sub);
            }
            break;
        }
        case K::command: {
            QString text = r.title;
            // Qt reads a single & as the mark of a mnemonic, so a list named "R&D" must be passed
            // as "R&&D" to appear as typed.
            text.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // QMenu puts the text after a tab into its shortcut column.
            if (!r.keys.isEmpty()) text += QLatin1Char('\t') + r.keys.toString(QKeySequence::NativeText);
            QAction* action = menu->addAction(text);
            action->setObjectName(commandName(r.command));
            // Only the checked row is made checkable; the others remain ordinary actions.
            if (r.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            const ItemCommand command = r.command;
            const int tag = r.tag;
            // Captures copies, because the menu outlives this call while the rows and the callback
            // are references to the caller's objects. An empty callback makes the click do
            // nothing.
            QObject::connect(action, &QAction::triggered, menu, [perform, command, tag] {
                if (perform) perform(command, tag);
            });
            break;
        }
        }
    }
}

} // namespace

QMenu* makeQMenu(const QList<ItemMenuRow>& rows, const std::function<void(ItemCommand, int)>& perform, QWidget* parent,
                 PasteItem* shareItem) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    fill(menu, rows, perform, shareItem);
    return menu;
}
