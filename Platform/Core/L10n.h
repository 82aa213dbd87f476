#pragma once
// Localised strings: English tables per resource bundle, keyed by the dotted localisation keys
// ("menu.start-at-login", "common.ok"). A table is registered by a static L10nTable object in
// the source file that uses it:
//
//   static const platform::L10nTable kStrings("SmartListKit_SmartListKit", {
//       {"common.ok", "OK"}, {"rule.count", "%d rules"}});
//
//   QString s = platform::L10n::string("SmartListKit_SmartListKit", "rule.count", 3);
//
// A key that no table holds comes back as the key itself and is logged once.

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

#include "Platform/Core/Logger.h"

namespace platform {

inline constexpr const char* kMainBundle = "Quillmar";

class L10nTable {
public:
    L10nTable(const char* bundle, std::initializer_list<std::pair<const char*, const char*>> entries);
};

namespace L10n {
QString lookup(const QString& bundle, const QString& key);
bool contains(const QString& bundle, const QString& key);

// "%@" takes the next argument as text, "%d", "%ld", "%lld", "%i", "%u" as a number; "%1$@"
// positional forms are understood too; "%%" is a percent sign.
QString formatArgs(const QString& format, const QStringList& args);

template <typename... A> QString string(const QString& bundle, const QString& key, const A&... args) {
    if constexpr (sizeof...(A) == 0) return lookup(bundle, key);
    else return formatArgs(lookup(bundle, key), {logArg(args)...});
}
// The main bundle's table.
template <typename... A> QString tr(const QString& key, const A&... args) {
    return string(QString::fromLatin1(kMainBundle), key, args...);
}

// A text about a number of things, filled with the number: for a count of one the table's
// singular form under "<key>|one" when it has one ({"label.%d-items", "%d items"},
// {"label.%d-items|one", "%d item"}), else the key's own text.
QString countString(const QString& bundle, const QString& key, qint64 count);
inline QString trCount(const QString& key, qint64 count) {
    return countString(QString::fromLatin1(kMainBundle), key, count);
}
} // namespace L10n

} // namespace platform
