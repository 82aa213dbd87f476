/*
 * Shows one item's stored values as text in a dialog and offers that text, or the item's binary
 * data, for use elsewhere. showItemInspector creates the dialog, whose constructor fills the text
 * view from itemDump, which formats each value through describe. The two buttons reach the
 * clipboard monitor and the mail through the shared itemInspectorHooks, and an unset hook is
 * skipped.
 */
#include "Quillmar/Browser/ItemInspector.h"

#include "Platform/Core/L10n.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/Model.h"
#include "QuillmarKit/PasteItem.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"inspect.title", "Inspect"},
    {"inspect.copy-as-base64", "Copy as Base64 String"},
    {"inspect.feedback", "Send Feedback"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

// Gives a value in one short form by its type. Binary data appears only as its size, such as "2048
// bytes", so that a picture does not flood the dump.
QString describe(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QStringLiteral("nil");
    // ObjectID is a custom type whose type number is assigned at run time, so it cannot be a case
    // label and is handled before the switch.
    if (v.canConvert<store::ObjectID>() && v.metaType() == QMetaType::fromType<store::ObjectID>())
        return v.value<store::ObjectID>().toString();
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: return QStringLiteral("%1 bytes").arg(v.toByteArray().size());
    case QMetaType::QDateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QUuid: return v.toUuid().toString(QUuid::WithoutBraces).toUpper();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantList: {
        QStringList parts;
        // Elements go through the same formatting, so nested lists work and an empty list gives
        // "()".
        for (const QVariant& e : v.toList()) parts << describe(e);
        return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    default: return v.toString();
    }
}

} // namespace

ItemInspectorHooks& itemInspectorHooks() {
    static ItemInspectorHooks hooks;
    return hooks;
}

QString itemDump(const PasteItem& item) {
    // The two-argument form of arg replaces both markers in one pass, so a percent sign inside the
    // name is not taken for a marker.
    QString out = QStringLiteral("<%1: %2> (entity: %1; id: %2)")
                      .arg(item.entity().name(), item.objectID().toString());
    out += QStringLiteral("\n\n\n");
    out += QStringLiteral("Base Attributes:\n\n");
    // The model's entity drives the loop, so an attribute added to the model appears here without
    // a change to this code.
    for (const store::Attribute& a : item.entity().attributes())
        out += a.name + QStringLiteral(" = ") + describe(item.value(a.name)) + QStringLiteral("\n");
    out += QStringLiteral("\n\nRelation Attributes:\n\n");
    for (const store::Relationship& r : item.entity().relationships())
        out += r.name + QStringLiteral(" = ") + describe(item.value(r.name)) + QStringLiteral("\n");
    return out;
}

PasteItemDebugViewController::PasteItemDebugViewController(PasteItem* item, QWidget* parent)
    : QDialog(parent), m_item(item), m_textView(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("PasteItemDebugView"));
    setWindowTitle(localized("inspect.title"));
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_textView->setFont(mono);
    auto* copy = new QPushButton(localized("inspect.copy-as-base64"), this);
    copy->setObjectName(QStringLiteral("copyAsBase64Button"));
    auto* feedback = new QPushButton(localized("inspect.feedback"), this);
    feedback->setObjectName(QStringLiteral("feedbackButton"));
    connect(copy, &QPushButton::clicked, this, [this] { copyAsBase64String(); });
    connect(feedback, &QPushButton::clicked, this, &PasteItemDebugViewController::onFeedback);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(feedback);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_textView, 1);
    column->addLayout(buttons);
    resize(640, 520);
    // The text is made once, so later changes to the item do not show in an open window.
    if (m_item) m_textView->setPlainText(itemDump(*m_item));
}

bool PasteItemDebugViewController::copyAsBase64String() {
    if (!m_item) return false;
    // The data is read from the item at the click, not from the text made at opening. The fallback
    // depends on null rather than empty: RTF data that is present with zero bytes still wins over
    // the thumbnail.
    QByteArray data = m_item->rtfData();
    if (data.isNull()) data = m_item->thumbnailImage();
    // Checked before the clipboard is cleared, so an item with neither kind of data leaves the
    // user's clipboard as it was.
    if (data.isNull()) return false;
    pasteboard::Pasteboard& board = pasteboard::Pasteboard::general();
    board.clearContents();
    pasteboard::PasteboardItem text;
    text.setString(QString::fromLatin1(data.toBase64()), QString::fromLatin1(pasteboard::types::kString));
    // The change count must be read after this write to cover it; it is recorded even when the
    // write fails.
    const bool written = board.writeItem(text);
    // Our own write: the monitor skips it, so the dump never becomes an item.
    if (const auto& record = itemInspectorHooks().recordChangeCount) record(board.changeCount());
    if (!written) m_log.error("Copy as Base64 failed: %{public}s", board.lastError());
    return written;
}

// Sends the text as displayed, so the mail matches what the user saw even if the item has changed
// since.
void PasteItemDebugViewController::onFeedback() {
    if (const auto& send = itemInspectorHooks().sendFeedbackMail) send(QStringLiteral("Inspect"), m_textView->toPlainText());
}

void showItemInspector(PasteItem* item, QWidget* presenter) {
    if (!item) return;
    Q_UNUSED(presenter); // a window of its own: the panel hides once it loses the focus
    // Created without a parent, so no other widget deletes it; WA_DeleteOnClose frees it when the
    // user closes it.
    auto* dialog = new PasteItemDebugViewController(item);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
