/*
 * Runs a window for drawing on and cropping a picture, in a scene whose coordinates are the
 * image's own pixels. MarkupView shows a temporary item while the mouse drags, deletes it on
 * release and passes the final geometry to the editor's add methods or setCrop, which record each
 * step for undo. done() renders on the main thread, encodes on a worker and emits finished;
 * startImageMarkup has connected that signal to applyEditedImage, which stores the PNG. m_finished
 * lets just the first of done, cancel and closing decide the outcome.
 */
#include "Quillmar/Browser/ImageMarkup.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Quillmar/Capture/PasteItemPasteboard.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFutureWatcher>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

const platform::Logger logger(QStringLiteral("PasteItemView"));

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"markup.title", "Markup"},
    {"markup.pen", "Pen"},
    {"markup.arrow", "Arrow"},
    {"markup.rectangle", "Rectangle"},
    {"markup.text", "Text"},
    {"markup.crop", "Crop"},
    {"markup.undo", "Undo"},
    {"markup.done", "Done"},
    {"common.cancel", "Cancel"},
    {"markup.enter-text", "Text:"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

QPen markPen(const QColor& color, double width) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Marks scale with the picture so they look alike on small and large ones: 1000 x 600 gives 4,
// while 400 x 300 would give 1.6 and gets the minimum of 2.
double strokeWidth(const QImage& image) { return std::max(2.0, std::max(image.width(), image.height()) / 250.0); }

// The two barbs start at the tip and run back 5 widths, half a radian either side of the shaft.
// From (0,0) to (100,0) at width 4 they end near (82.4, 9.6) and (82.4, -9.6). With equal end
// points atan2 gives 0, so the head points right.
QPainterPath arrowPath(const QPointF& from, const QPointF& to, double width) {
    QPainterPath path(from);
    path.lineTo(to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double head = width * 5;
    for (double side : {-0.5, 0.5}) {
        path.moveTo(to);
        path.lineTo(to - QPointF(std::cos(angle + side) * head, std::sin(angle + side) * head));
    }
    return path;
}

} // namespace

// The view: the mouse draws with the editor's tool.
class MarkupView : public QGraphicsView {
public:
    MarkupView(ImageMarkupEditor* editor, QGraphicsScene* scene) : QGraphicsView(scene), m_editor(editor) {
        setRenderHint(QPainter::Antialiasing);
        setDragMode(QGraphicsView::NoDrag);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QGraphicsView::resizeEvent(e);
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QGraphicsView::mousePressEvent(e);
        m_start = mapToScene(e->position().toPoint());
        m_points = {m_start};
        const double w = strokeWidth(m_editor->m_image);
        switch (m_editor->tool()) {
        // Text has no drag phase: the dialog runs right here and m_preview stays null, so the
        // following move and release go to the base class.
        case ImageMarkupEditor::Tool::text: {
            bool ok = false;
            const QString text = QInputDialog::getText(this, localized("markup.text"), localized("markup.enter-text"), QLineEdit::Normal, {}, &ok);
            if (ok && !text.isEmpty()) m_editor->addText(m_start, text);
            return;
        }
        case ImageMarkupEditor::Tool::crop:
            m_preview = scene()->addRect(QRectF(m_start, m_start), QPen(Qt::white, w / 2, Qt::DashLine));
            break;
        case ImageMarkupEditor::Tool::rectangle:
            m_preview = scene()->addRect(QRectF(m_start, m_start), markPen(m_editor->color(), w));
            break;
        default:
            m_preview = scene()->addPath(QPainterPath(m_start), markPen(m_editor->color(), w));
            break;
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_preview) return QGraphicsView::mouseMoveEvent(e);
        const QPointF p = mapToScene(e->position().toPoint());
        m_points << p;
        const double w = strokeWidth(m_editor->m_image);
        // The item's type tells the gesture: crop and rectangle use a rectangle item, pen and
        // arrow a path. A drag up or left is normalized, so (50,50) to (20,30) becomes a 30 x 20
        // rectangle at (20,30).
        if (auto* r = dynamic_cast<QGraphicsRectItem*>(m_preview)) r->setRect(QRectF(m_start, p).normalized());
        else if (auto* path = dynamic_cast<QGraphicsPathItem*>(m_preview)) {
            if (m_editor->tool() == ImageMarkupEditor::Tool::arrow) path->setPath(arrowPath(m_start, p, w));
            else {
                QPainterPath pp(m_points.first());
                for (const QPointF& q : m_points) pp.lineTo(q);
                path->setPath(pp);
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!m_preview) return QGraphicsView::mouseReleaseEvent(e);
        const QPointF end = mapToScene(e->position().toPoint());
        // The preview has to leave the scene before the real mark goes in, since renderedImage()
        // draws whatever is visible there. Deleting the item also takes it out of the scene.
        delete m_preview;
        m_preview = nullptr;
        switch (m_editor->tool()) {
        case ImageMarkupEditor::Tool::pen: m_points << end; m_editor->addStroke(m_points); break;
        case ImageMarkupEditor::Tool::arrow: m_editor->addArrow(m_start, end); break;
        case ImageMarkupEditor::Tool::rectangle: m_editor->addRectangle(QRectF(m_start, end).normalized()); break;
        case ImageMarkupEditor::Tool::crop: m_editor->setCrop(QRectF(m_start, end).normalized()); break;
        case ImageMarkupEditor::Tool::text: break;
        }
    }

private:
    ImageMarkupEditor* m_editor;
    QGraphicsItem* m_preview = nullptr;
    QPointF m_start;
    QList<QPointF> m_points;
};

ImageMarkupEditor::ImageMarkupEditor(const QImage& image, QWidget* parent)
    : QWidget(parent, Qt::Window), m_image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {
    setObjectName(QStringLiteral("ImageMarkupEditor"));
    setWindowTitle(localized("markup.title"));
    // The window deletes itself on closing, so a pointer to the editor is valid only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    m_scene = new QGraphicsScene(this);
    m_picture = m_scene->addPixmap(QPixmap::fromImage(m_image));
    // A fixed scene rectangle keeps marks that reach past the edge from enlarging the scene;
    // fitting, the crop limits and the test for an active crop rely on it.
    m_scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(m_image.size())));
    m_crop = m_scene->sceneRect();
    m_cropFrame = m_scene->addRect(m_crop, QPen(Qt::NoPen), QBrush(Qt::NoBrush));
    m_cropFrame->setZValue(1000);
    m_cropFrame->hide();
    m_view = new MarkupView(this, m_scene);

    auto* tools = new QHBoxLayout;
    m_tools = new QButtonGroup(this);
    m_tools->setExclusive(true);
    const std::pair<const char*, Tool> kinds[] = {{"markup.pen", Tool::pen}, {"markup.arrow", Tool::arrow},
                                                  {"markup.rectangle", Tool::rectangle}, {"markup.text", Tool::text},
                                                  {"markup.crop", Tool::crop}};
    for (const auto& [key, t] : kinds) {
        auto* b = new QToolButton(this);
        b->setText(localized(key));
        b->setCheckable(true);
        b->setChecked(t == m_tool);
        // The tool's number is the button's id, which lets idClicked turn back into a Tool and
        // setTool() find the button.
        m_tools->addButton(b, int(t));
        tools->addWidget(b);
    }
    connect(m_tools, &QButtonGroup::idClicked, this, [this](int id) { setTool(Tool(id)); });
    auto* undoButton = new QToolButton(this);
    undoButton->setText(localized("markup.undo"));
    undoButton->setShortcut(QKeySequence::Undo);
    connect(undoButton, &QToolButton::clicked, this, &ImageMarkupEditor::undo);
    tools->addWidget(undoButton);
    tools->addStretch(1);
    auto* cancelButton = new QPushButton(localized("common.cancel"), this);
    auto* doneButton = new QPushButton(localized("markup.done"), this);
    doneButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &ImageMarkupEditor::cancel);
    connect(doneButton, &QPushButton::clicked, this, &ImageMarkupEditor::done);
    tools->addWidget(cancelButton);
    tools->addWidget(doneButton);

    auto* column = new QVBoxLayout(this);
    column->addLayout(tools);
    column->addWidget(m_view, 1);
    resize(std::clamp(m_image.width(), 480, 1000), std::clamp(m_image.height() + 60, 360, 800));
}

ImageMarkupEditor::~ImageMarkupEditor() = default;

void ImageMarkupEditor::setTool(Tool tool) {
    m_tool = tool;
    if (auto* b = m_tools->button(int(tool))) b->setChecked(true);
}

void ImageMarkupEditor::push(QGraphicsItem* item) {
    // Later steps lie on top, and the picture stays below at 0. Crops count too: stroke, crop,
    // arrow give the marks 1 and 3.
    item->setZValue(double(m_steps.size() + 1));
    m_steps.push_back({item, m_crop});
}

void ImageMarkupEditor::addStroke(const QList<QPointF>& points) {
    if (points.isEmpty()) return;
    QPainterPath path(points.first());
    for (const QPointF& p : points) path.lineTo(p);
    push(m_scene->addPath(path, markPen(m_color, strokeWidth(m_image))));
}

void ImageMarkupEditor::addArrow(const QPointF& from, const QPointF& to) {
    const double w = strokeWidth(m_image);
    push(m_scene->addPath(arrowPath(from, to, w), markPen(m_color, w)));
}

void ImageMarkupEditor::addRectangle(const QRectF& rect) { push(m_scene->addRect(rect, markPen(m_color, strokeWidth(m_image)))); }

void ImageMarkupEditor::addText(const QPointF& at, const QString& text) {
    auto* item = m_scene->addSimpleText(text);
    QFont f = item->font();
    // A pixel size ties the text to the picture, not the screen's resolution: a stroke width of 4
    // gives 40 pixels.
    f.setPixelSize(int(strokeWidth(m_image) * 10));
    item->setFont(f);
    item->setBrush(m_color);
    item->setPos(at);
    push(item);
}

void ImageMarkupEditor::setCrop(const QRectF& rect) {
    // The limit is the whole picture, not the current crop, so a later crop may be larger again.
    // In an 800 x 600 picture, (700,500) to (900,700) leaves 100 x 100. Less than a pixel, as from
    // a plain click, changes nothing and adds no undo step.
    const QRectF r = rect.normalized().intersected(m_scene->sceneRect());
    if (r.width() < 1 || r.height() < 1) return;
    m_steps.push_back({nullptr, m_crop});
    m_crop = r;
    updateCropShade();
}

void ImageMarkupEditor::undo() {
    if (m_steps.empty()) return;
    Step step = m_steps.back();
    m_steps.pop_back();
    // Steps come off in reverse order, so when a mark is removed m_crop already fits and stays as
    // it is. removeItem hands ownership back, hence the delete.
    if (step.item) {
        m_scene->removeItem(step.item);
        delete step.item;
    } else {
        m_crop = step.previousCrop;
        updateCropShade();
    }
}

void ImageMarkupEditor::updateCropShade() {
    const bool cropped = m_crop != m_scene->sceneRect();
    m_cropFrame->setRect(m_crop);
    m_cropFrame->setPen(QPen(Qt::white, strokeWidth(m_image) / 2, Qt::DashLine));
    m_cropFrame->setVisible(cropped);
}

QImage ImageMarkupEditor::renderedImage() const {
    // Rounded outward to whole pixels: a crop at (10.4,10.6) of 20.3 x 20.1 covers 10 to 31 both
    // ways, giving 21 x 21. Source and target have equal size, so nothing is scaled.
    const QRect target = m_crop.toAlignedRect().intersected(m_image.rect());
    QImage out(target.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const bool frameShown = m_cropFrame->isVisible();
    // The frame is a scene item and would be painted into the result; its visibility is put back
    // afterwards.
    m_cropFrame->setVisible(false);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    m_scene->render(&p, QRectF(QPointF(0, 0), QSizeF(target.size())), QRectF(target));
    p.end();
    m_cropFrame->setVisible(frameShown);
    return out;
}

void ImageMarkupEditor::done() {
    if (m_finished) return;
    m_finished = true;
    const QImage image = renderedImage();
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    QPointer<ImageMarkupEditor> self(this);
    // Connected before setFuture, so a quick encoding can't finish unnoticed. The window stays
    // alive, hidden, until this runs.
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [self, watcher] {
        const QByteArray png = watcher->result();
        watcher->deleteLater();
        if (!self) return;
        emit self->finished(png);
        self->close();
    });
    // The worker gets its own QImage value and touches neither scene nor widgets, which belong to
    // the main thread.
    watcher->setFuture(QtConcurrent::run([image] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }));
    hide();
}

void ImageMarkupEditor::cancel() {
    if (m_finished) return;
    m_finished = true;
    emit cancelled();
    close();
}

void ImageMarkupEditor::closeEvent(QCloseEvent* event) {
    if (!m_finished) {
        m_finished = true;
        emit cancelled();
    }
    QWidget::closeEvent(event);
}

bool applyEditedImage(store::ManagedObjectContext* context, const store::ObjectID& id, const QByteArray& data,
                      const QString& type) {
    // An empty array, as a failed encoding may give, must not replace the picture.
    if (!context || data.isEmpty()) return false;
    auto* item = context->existingObject<PasteItem>(id);
    if (!item || item->isDeleted()) return false;
    updateImage(*item, data, type);
    item->markUnsynced();
    if (PasteItemData* itemData = item->itemData()) itemData->markUnsynced();
    // A failed save is logged, and the result stays true: it tells that the item was found and
    // changed.
    if (auto error = context->save()) logger.error("Save edited image error: %{public}@", error->message);
    return true;
}

ImageMarkupEditor* startImageMarkup(PasteItem* item, QWidget* parent) {
    if (!item) return nullptr;
    const auto image = item->getImage();
    if (!image || image->isNull()) return nullptr;
    Q_UNUSED(parent); // a window of its own: the panel hides while it is open
    auto* editor = new ImageMarkupEditor(*image);
    // The item is held by identity: the result goes to it even when the selection moved on, and
    // nowhere when it was deleted meanwhile.
    QPointer<store::ManagedObjectContext> context(item->managedObjectContext());
    const store::ObjectID id = item->objectID();
    // With the context as receiver, the connection ends when the context is destroyed, and a late
    // result goes nowhere. The type is PNG whatever the picture was before.
    QObject::connect(editor, &ImageMarkupEditor::finished, context.data(), [context, id](const QByteArray& png) {
        applyEditedImage(context, id, png, QString::fromLatin1(pasteboard::types::kPNG));
    });
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}
