#pragma once
// The pasteboard model: a pasteboard holds items; each item holds an ordered list of
// (type identifier, data) representations. The system clipboard (X11Clipboard) and the
// in-process pasteboards (MemoryPasteboard) share this interface.
//
// All pasteboards are used from the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <functional>
#include <optional>
#include <vector>

namespace pasteboard {

struct Representation {
    QString type;
    QByteArray data;
    bool operator==(const Representation&) const = default;
};

// One item as it is written, or as it was read in full.
class PasteboardItem {
public:
    PasteboardItem() = default;
    explicit PasteboardItem(std::vector<Representation> representations);

    QStringList types() const;
    bool hasType(const QString& type) const;
    // The data of the first representation of `type`.
    std::optional<QByteArray> data(const QString& type) const;
    // That data as UTF-8 text; none when absent or not valid UTF-8.
    std::optional<QString> string(const QString& type) const;

    // Replaces the data of `type` when the item has it, appends it otherwise.
    void setData(const QByteArray& data, const QString& type);
    void setString(const QString& text, const QString& type);

    const std::vector<Representation>& representations() const { return m_representations; }
    bool isEmpty() const { return m_representations.empty(); }
    bool operator==(const PasteboardItem&) const = default;

private:
    std::vector<Representation> m_representations;
};

// UTF-8 text of `data`, or none when it is not valid UTF-8.
std::optional<QString> decodeUTF8(const QByteArray& data);

class Pasteboard {
public:
    virtual ~Pasteboard();

    virtual QString name() const = 0;

    // Rises whenever the contents change: on every clear and write of ours (synchronously,
    // inside the call) and on every change made by another program.
    virtual qint64 changeCount() = 0;

    // The items' types, each once, in the owner's order.
    virtual QStringList types();
    virtual int itemCount() = 0;
    // The types of item `index` in its own order (empty for an index out of range).
    virtual QStringList types(int index) = 0;
    // The data of `type` of item `index`; none when the item does not offer it or it cannot be
    // read (lastError() then says why).
    virtual std::optional<QByteArray> data(int index, const QString& type) = 0;

    // Calls `ready` on this (the main) thread once what the current contents offer can be read
    // without waiting on their owner: at once for contents in this process, later for another
    // program's, whose data is then read off the main thread. Reads made before `ready` may
    // block. The default calls `ready` at once.
    virtual void prepareForReading(std::function<void()> ready);
    // Lets go of what was read of another program's current contents, once the reader has what
    // it needs: a large copy's bytes are not held until the next change. A later read of the
    // same contents asks their owner again. Contents in this process are kept. The default
    // keeps everything.
    virtual void discardReadData();

    // The data of the first item that offers `type`.
    std::optional<QByteArray> data(const QString& type);
    // That data as UTF-8 text.
    std::optional<QString> string(const QString& type);
    // The first of `candidates` (in the candidates' order) that any item offers.
    std::optional<QString> availableType(const QStringList& candidates);
    // Every item with every type it offers that could be read.
    std::vector<PasteboardItem> readItems();

    // Empties the pasteboard and makes us its owner; returns the new change count.
    virtual qint64 clearContents() = 0;
    // Adds items after those already written since the last clear. Returns false when the
    // pasteboard could not take them (lastError() says why).
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    bool writeItem(const PasteboardItem& item) { return writeItems({item}); }

    // Why the last read or write failed; empty after success.
    QString lastError() const { return m_lastError; }

    // The name of the system clipboard.
    static constexpr const char* kGeneralName = "general";

    // The system clipboard: the X11 CLIPBOARD selection when the program runs on an X display,
    // otherwise an in-process pasteboard (offscreen tests). Made on first use after the
    // application object exists.
    static Pasteboard& general();
    // The pasteboard called `name`, private to this process, made on first use and kept for
    // the life of the process. kGeneralName gives general().
    static Pasteboard& withName(const QString& name);
    // Lets tests put a pasteboard of their own in place of the system clipboard (nullptr
    // restores the usual one). The caller keeps ownership.
    static void setGeneralForTesting(Pasteboard* pasteboard);

protected:
    void setLastError(const QString& error) { m_lastError = error; }

private:
    QString m_lastError;
};

} // namespace pasteboard
