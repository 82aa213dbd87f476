/*
 * Looks up bundled images and colours by name and keeps a registry of factories that build objects
 * by name. Image names are checked against a fixed list, and colours come from a JSON table loaded
 * on first use. An unknown name gives an empty result, not an error. The registry can change while
 * the program runs and is guarded by a mutex; the other two tables stay constant once built.
 */
#include "Quillmar/Common/AppResources.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace {
const QStringList kImageNames = {
    "AppLogo", "IconPlainText", "IconRichText", "IconSave", "PinButton",
    "PinnedButton", "RemoteDeviceIcon", "StatusIcon", "WelcomeWindowBackground",
};

struct ColorPair {
    QColor light, dark;
};

// Read once from the colour table of the resources.
const QHash<QString, ColorPair>& colorTable() {
    static const QHash<QString, ColorPair> table = [] {
        QHash<QString, ColorPair> t;
        QFile f(":/Quillmar/Colors/Colors.json");
        // The static is filled once, so a file that cannot be opened leaves the table empty for
        // the rest of the run.
        if (!f.open(QIODevice::ReadOnly)) return t;
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            t.insert(it.key(), {QColor(o.value("light").toString()), QColor(o.value("dark").toString())});
        }
        return t;
    }();
    return table;
}

struct NibRegistry {
    QMutex mutex;
    QHash<QString, NibFactory> factories;
};
NibRegistry& nibs() {
    static NibRegistry r;
    return r;
}

} // namespace

QStringList appImageNames() { return kImageNames; }
QStringList appColorNames() {
    QStringList names = colorTable().keys();
    // QHash has no fixed key order; sorting makes the list repeatable.
    names.sort();
    return names;
}

QString appImagePath(const QString& name) {
    if (!kImageNames.contains(name)) return {};
    return QStringLiteral(":/Quillmar/Images/%1.svg").arg(name);
}

QIcon appImage(const QString& name) {
    const QString path = appImagePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QImage appImage(const QString& name, const QSize& size, qreal devicePixelRatio) {
    const QString path = appImagePath(name);
    if (path.isEmpty() || size.isEmpty()) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    // A size of 16x16 at ratio 2 gives 32x32 pixels. The ratio is set before the painter starts,
    // so drawing uses logical units and the target rectangle stays 16x16.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QColor appColor(const QString& name, bool dark) {
    auto it = colorTable().constFind(name);
    if (it == colorTable().cend()) return {};
    return dark ? it->dark : it->light;
}

QColor appColor(const QString& name) {
    // Without a QApplication there is no widget palette to ask, and the light colour is used.
    const bool dark = qobject_cast<QApplication*>(QCoreApplication::instance()) && isDarkAppearance(QApplication::palette());
    return appColor(name, dark);
}

QColor itemContentBackgroundColor() { return appColor(QStringLiteral("ItemContentBackgroundColor")); }

void registerNib(const QString& name, NibFactory factory) {
    QMutexLocker lock(&nibs().mutex);
    // A second registration under the same name replaces the first.
    nibs().factories.insert(name, std::move(factory));
}

bool hasNib(const QString& name) {
    QMutexLocker lock(&nibs().mutex);
    return nibs().factories.contains(name);
}

QList<QObject*> instantiateNib(const QString& name, QObject* owner) {
    NibFactory f;
    {
        QMutexLocker lock(&nibs().mutex);
        // The factory is copied under the lock and called after its release. QMutex is not
        // recursive, so a factory that used the registry itself would otherwise deadlock.
        f = nibs().factories.value(name);
    }
    return f ? f(owner) : QList<QObject*>();
}

bool isDarkAppearance(const QPalette& palette) {
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}
