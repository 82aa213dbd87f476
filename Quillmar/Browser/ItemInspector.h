#pragma once
// The item inspector: a read-only dump of everything stored for one item (its attributes in the
// model's declaration order, then its relationships), a button that copies the item's RTF data
// (else its thumbnail) as Base64 text, and one that sends the dump with the feedback mail.
//
//   showItemInspector(item, presentingWidget);   // Inspect, with Alt held, in the item menu

#include "Platform/Core/Logger.h"

#include <QDialog>

#include <functional>

class PasteItem;
class QPlainTextEdit;
class QPushButton;

// What the inspector needs of the shell; set once at start-up.
struct ItemInspectorHooks {
    // The clipboard's change count after our own write, so the monitor does not store the
    // Base64 text as a new item.
    std::function<void(qint64 changeCount)> recordChangeCount;
    // The feedback mail with a topic and a body.
    std::function<void(const QString& topic, const QString& body)> sendFeedbackMail;
};
ItemInspectorHooks& itemInspectorHooks();

// The dump of an item: its description, then "Base Attributes:" and "Relation Attributes:" with
// one "name = value" line each ("nil" without a value).
QString itemDump(const PasteItem& item);

class PasteItemDebugViewController : public QDialog {
    Q_OBJECT
public:
    explicit PasteItemDebugViewController(PasteItem* item, QWidget* parent = nullptr);

    PasteItem* pasteItem() const { return m_item; }
    QPlainTextEdit* textView() const { return m_textView; }

    // Clears the clipboard and writes the Base64 text of the RTF data, else of the thumbnail;
    // does nothing when the item has neither. False when nothing was written.
    bool copyAsBase64String();
    void onFeedback();

private:
    platform::Logger m_log{QStringLiteral("PasteItemDebugView")};
    PasteItem* m_item;
    QPlainTextEdit* m_textView;
};

// Opens an inspector window for the item (it deletes itself when closed).
void showItemInspector(PasteItem* item, QWidget* presenter);
