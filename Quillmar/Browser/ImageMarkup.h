#pragma once
// Image markup: an editor window in which the user draws over an image item's picture (pen,
// arrow, rectangle, text), crops it and undoes steps; Done hands back the result as PNG, which
// is written into the item the editor was opened for (never into whatever is selected by then),
// then marked for sync and saved.
//
//   startImageMarkup(item, parentWindow);   // nothing happens for an item without a picture

#include "Platform/Store/Types.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class PasteItem;
class QGraphicsScene;
class QGraphicsPixmapItem;
class QGraphicsItem;
class QGraphicsRectItem;
class QButtonGroup;

namespace store {
class ManagedObjectContext;
}

class MarkupView;

class ImageMarkupEditor : public QWidget {
    Q_OBJECT
public:
    enum class Tool { pen, arrow, rectangle, text, crop };

    explicit ImageMarkupEditor(const QImage& image, QWidget* parent = nullptr);
    ~ImageMarkupEditor() override;

    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

    // The steps, in image coordinates (what the mouse does goes through these too).
    void addStroke(const QList<QPointF>& points);
    void addArrow(const QPointF& from, const QPointF& to);
    void addRectangle(const QRectF& rect);
    void addText(const QPointF& at, const QString& text);
    void setCrop(const QRectF& rect);
    void undo();
    bool canUndo() const { return !m_steps.empty(); }
    int stepCount() const { return int(m_steps.size()); }
    QRectF cropRect() const { return m_crop; }

    // The picture with the marks, cut to the crop, at the image's own resolution.
    QImage renderedImage() const;

    // Done: the PNG is encoded off the main thread and `finished` comes on the main thread.
    void done();
    void cancel();

signals:
    void finished(const QByteArray& png);
    void cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class MarkupView;
    struct Step {
        QGraphicsItem* item = nullptr; // a mark, or null for a crop step
        QRectF previousCrop;
    };
    void push(QGraphicsItem* item);
    void updateCropShade();

    QImage m_image;
    Tool m_tool = Tool::pen;
    QColor m_color = QColor(230, 40, 40);
    QGraphicsScene* m_scene = nullptr;
    QGraphicsPixmapItem* m_picture = nullptr;
    QGraphicsRectItem* m_cropFrame = nullptr;
    MarkupView* m_view = nullptr;
    QButtonGroup* m_tools = nullptr;
    std::vector<Step> m_steps;
    QRectF m_crop;
    bool m_finished = false;
};

// Writes edited image data into the item `id` of `context`: the picture, thumbnail and checksum
// (see updateImage), the item and its data marked unsynced, then one save. False when the item
// is gone (nothing is written then).
bool applyEditedImage(store::ManagedObjectContext* context, const store::ObjectID& id, const QByteArray& data,
                      const QString& type);

// Opens the editor for the item's picture; null (and no window) when it has none. The result goes
// into that item when the user is done.
ImageMarkupEditor* startImageMarkup(PasteItem* item, QWidget* parent = nullptr);
