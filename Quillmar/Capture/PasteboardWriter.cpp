/*
 * Turns a copy-or-paste request into pasteboard items and puts them on a pasteboard. `write`
 * drives the rest: it picks the receiver's rules, has `pasteboardItems` build what each item
 * contributes, drops empty results, and only then clears and fills the pasteboard.
 * `pasteboardItems` settles the text form and goes on to either the as-copied or the plain-text
 * builder. Settings and held modifier keys are read at the moment a form has to be resolved, not
 * when the request was made.
 */
#include "Quillmar/Capture/PasteboardWriter.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/PasteItemPasteboard.h"
#include "Quillmar/Capture/TextForms.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"

#include <QGuiApplication>

namespace pastewriter {

namespace {

const platform::Logger& itemLog() {
    static const platform::Logger l("PasteItem+NSPasteboard");
    return l;
}

const platform::Logger& actionLog() {
    static const platform::Logger l("CopyPasteAction");
    return l;
}

bool isTarget(const TargetApplication& target, const char* bundleIdentifier) {
    return target && target->bundleIdentifier == QLatin1String(bundleIdentifier);
}

} // namespace

// Comparing with the whole mask demands every bit but tolerates extra modifiers: with mask 6, held
// flags 7 give 7 & 6 = 6 and count, while held flags 2 give 2 and do not. A mask of 0 therefore
// counts as held. The final `!=` makes the keys flip the default: holding them yields the original
// text with option 1 and plain text with any other option.
bool shouldPastePlainText(input::ModifierFlags heldModifiers, qint64 plainTextMode, qint64 pasteTextOption) {
    Q_ASSERT(plainTextMode >= 0);
    const bool held = plainTextMode >= 0 && (heldModifiers & input::ModifierFlags(plainTextMode)) ==
                                                input::ModifierFlags(plainTextMode);
    return held != (pasteTextOption == 1);
}

bool shouldPastePlainText() {
    const auto& settings = sharedDefaults();
    const input::ModifierFlags held = input::flagsFromQt(QGuiApplication::queryKeyboardModifiers());
    return shouldPastePlainText(held, settings.integer(SettingsKey::plainTextMode),
                                settings.integer(SettingsKey::pasteTextOption));
}

QList<CopyPasteAction> splitByItem(const CopyPasteAction& action) {
    QList<CopyPasteAction> parts;
    for (PasteItem* item : action.pasteItems) {
        // Copying the whole action carries over every field but the item list. The parts point to
        // the same PasteItem objects, which must stay alive while the parts are used.
        CopyPasteAction one = action;
        one.pasteItems = {item};
        parts.append(one);
    }
    return parts;
}

pasteboard::PasteboardItem plainTextPasteboardItem(const PasteItem& item, CopyPasteAction::PreferTextType form) {
    const auto text = textforms::plainTextForForm(item.content(false), form,
                                                  sharedDefaults().boolValue(SettingsKey::enableDynamicText));
    if (!text) return makePasteboardItem(item);
    pasteboard::PasteboardItem out;
    out.setString(*text, QString(pasteboard::types::kString));
    itemLog().debug("Create palin text pasteboard items");
    return out;
}

std::vector<pasteboard::PasteboardItem> asCopiedPasteboardItems(const PasteItem& item, const TargetApplication& target) {
    if (isTarget(target, kWordBundleIdentifier)) {
        const PasteItemData* stored = item.itemData();
        if (!stored) return {};
        pasteboard::PasteboardItem out;
        for (const auto& entry : stored->getPasteItemDataArray())
            if (!entry.type.startsWith(QLatin1String(kOLETypePrefix))) out.setData(entry.data, entry.type);
        if (out.isEmpty()) return {};
        return {out};
    }
    return {makePasteboardItem(item)};
}

std::vector<pasteboard::PasteboardItem> pasteboardItems(const PasteItem& item, CopyPasteAction::PreferTextType form,
                                                        const TargetApplication& target) {
    using T = CopyPasteAction::PreferTextType;
    itemLog().info("Copy to pasteboard with prefer textType: %s", rawValue(form));
    // Resolved per call, so a request with several items queries the modifier keys again for each
    // one. After this line any form other than `originText` is written as text.
    if (form == T::userDefaults) form = shouldPastePlainText() ? T::plainText : T::originText;
    if (form == T::originText) return asCopiedPasteboardItems(item, target);
    return {plainTextPasteboardItem(item, form)};
}

qint64 write(const CopyPasteAction& action, pasteboard::Pasteboard& pasteboard, const TargetApplication& target,
             bool* written) {
    if (written) *written = false;
    // Everything is built first and written in one go, so the pasteboard changes once.
    std::vector<pasteboard::PasteboardItem> items;
    if (isTarget(target, kFinderBundleIdentifier)) {
        long number = 0;
        for (PasteItem* item : action.pasteItems) {
            actionLog().info("Write to pasteboard item for Finder %ld", ++number);
            items.push_back(makePasteboardItem(*item));
        }
    } else {
        const QString receiver = target && target->hasBundleIdentifier() ? target->bundleIdentifier : QStringLiteral("Unknown");
        long number = 0;
        for (PasteItem* item : action.pasteItems) {
            // This local hides the `written` parameter inside the loop; the caller's flag is set
            // only after the write below.
            auto written = pasteboardItems(*item, action.preferTextType, target);
            items.insert(items.end(), written.begin(), written.end());
            actionLog().info("Write to pasteboard item %ld for %{public}s", ++number, receiver);
        }
    }
    // Items without any data add nothing.
    std::erase_if(items, [](const pasteboard::PasteboardItem& i) { return i.isEmpty(); });

    // Runs even when no item is left, so such a request still empties the pasteboard.
    qint64 count = pasteboard.clearContents();
    if (!items.empty()) {
        const bool ok = pasteboard.writeItems(items);
        if (!ok)
            actionLog().error("Writing %ld items to the pasteboard failed: %{public}s", long(items.size()),
                              pasteboard.lastError());
        if (written) *written = ok;
        // Read again because writing may move the count past the one clearing returned; a failed
        // write comes through here too.
        count = pasteboard.changeCount();
    }
    return count;
}

} // namespace pastewriter
