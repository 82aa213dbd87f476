#pragma once
// Writing copy-or-paste requests to a pasteboard: the text form that the settings and the held
// modifier keys call for, the form each item is written in, and the special cases of the
// receiving application (a file manager takes the data as copied, a word processor leaves out
// its own embedded-object data).

#include "Platform/Desktop/RunningApplication.h"
#include "Platform/Input/KeyCodes.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Common/CopyPasteAction.h"

#include <QList>

#include <optional>
#include <vector>

class PasteItem;

namespace pastewriter {

// The application that receives a paste; none for a plain copy.
using TargetApplication = std::optional<desktop::RunningApplication>;

// Receivers with rules of their own.
inline constexpr char kFinderBundleIdentifier[] = "com.apple.finder";
inline constexpr char kWordBundleIdentifier[] = "com.microsoft.Word";
// Representations of this prefix are left out of what is written for the word processor.
inline constexpr char kOLETypePrefix[] = "com.microsoft.ole";

// Whether a `userDefaults` request is written as plain text: the modifier mask `plainTextMode`
// is held (every one of its bits among `heldModifiers`), exclusive-or plain text is the
// default (`pasteTextOption` 1). A negative mask is never held.
bool shouldPastePlainText(input::ModifierFlags heldModifiers, qint64 plainTextMode, qint64 pasteTextOption);
// The same with the settings and the modifier keys held right now.
bool shouldPastePlainText();

// One request per item, each with the same action and text form; empty for no items.
QList<CopyPasteAction> splitByItem(const CopyPasteAction& action);

// The item as one plain-text pasteboard item in `form`, or its data as copied when it has no
// text to convert or is a file item.
pasteboard::PasteboardItem plainTextPasteboardItem(const PasteItem& item, CopyPasteAction::PreferTextType form);
// The item's data as copied, for `target`: for the word processor its stored representations
// without the embedded-object ones (nothing without stored data), otherwise its pasteboard item.
std::vector<pasteboard::PasteboardItem> asCopiedPasteboardItems(const PasteItem& item, const TargetApplication& target);
// What one item adds to the pasteboard in `form` (userDefaults resolved now).
std::vector<pasteboard::PasteboardItem> pasteboardItems(const PasteItem& item, CopyPasteAction::PreferTextType form,
                                                        const TargetApplication& target);

// Clears `pasteboard` and writes the request's items for `target` in one write, each item after
// the earlier ones; a file manager gets every item as copied whatever the form. Returns the
// pasteboard's change count after writing (after clearing when nothing was written). `written`,
// when given, tells whether the items are on the pasteboard now (false when the write failed or
// there was nothing to write).
qint64 write(const CopyPasteAction& action, pasteboard::Pasteboard& pasteboard, const TargetApplication& target,
             bool* written = nullptr);

} // namespace pastewriter
