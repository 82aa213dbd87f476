#pragma once
// The application's named images and colours (Qt resources under ":/Quillmar"), the item
// background colour, the reuse identifiers of views, the factories that stand in for nibs, and
// the adapter that tells the launch-at-login kit the login launcher's suffix.
//
//   QIcon icon = appImage("StatusIcon");
//   QColor c = appColor("TitleColor");                 // for the current appearance
//   auto* view = loadNib<HUDContentView>(owner);        // made by the factory "HUDContentView"

#include "AutoStartKit/AutoStart.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <type_traits>

// The names of the images and colours the resources hold.
QStringList appImageNames();
QStringList appColorNames();

// The resource path of an image (":/Quillmar/Images/<name>.svg"); empty when there is none.
QString appImagePath(const QString& name);
// An image by name; a null icon or image when the name is unknown.
QIcon appImage(const QString& name);
QImage appImage(const QString& name, const QSize& size, qreal devicePixelRatio = 1);

// A colour by name for the light or the dark appearance; invalid when the name is unknown.
QColor appColor(const QString& name, bool dark);
// The same for the application's current appearance (the palette's window colour darker than
// its text colour is dark).
QColor appColor(const QString& name);

// Dark appearance: the palette's window colour is darker than its text colour.
bool isDarkAppearance(const QPalette& palette);

// The background of item cells ("ItemContentBackgroundColor"), looked up anew on each use.
QColor itemContentBackgroundColor();

// Views whose type name is their reuse identifier and the name of their factory: the class
// name ("GridCell"), unless the type declares its own `static QString identifier()`.
template <typename T> struct ItemIdentifiable {
    static QString identifier() {
        if constexpr (requires { { T::identifier() } -> std::convertible_to<QString>; }) return T::identifier();
        else return QString::fromLatin1(T::staticMetaObject.className());
    }
};

// Factories in place of nib files: each makes the top-level objects of one "nib" for an owner.
using NibFactory = std::function<QList<QObject*>(QObject* owner)>;
void registerNib(const QString& name, NibFactory factory);
bool hasNib(const QString& name);
// The top-level objects made by the factory of that name (empty when there is none).
QList<QObject*> instantiateNib(const QString& name, QObject* owner);

// The last top-level object of the type's factory that is a T; the other objects are deleted.
// A missing factory or object is a packaging error: the program stops.
template <typename T> T* loadNib(QObject* owner) {
    static_assert(std::is_base_of_v<QObject, T>);
    QList<QObject*> objects = instantiateNib(ItemIdentifiable<T>::identifier(), owner);
    T* found = nullptr;
    for (QObject* o : objects)
        if (auto* t = qobject_cast<T*>(o)) found = t;
    for (QObject* o : objects)
        if (o != found && !o->parent()) delete o;
    Q_ASSERT_X(found, "loadNib", "the factory made no object of the wanted type");
    if (!found) qFatal("No %s in its factory", qPrintable(ItemIdentifiable<T>::identifier()));
    return found;
}

// The application's side of the launch-at-login kit: the login launcher is
// "app.quillmar.Quillmar.Helper".
struct AutoStartHelper : AutoStartProtocol<AutoStartHelper> {
    static QString helperSuffix() { return QStringLiteral("Helper"); }
};
