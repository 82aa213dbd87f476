/*
 * Keeps string tables in one process-wide registry and fills their format texts with arguments.
 * Table objects add entries as they are constructed; lookups then search by bundle and key under
 * the same mutex. Counted texts choose a key first, then go through the ordinary lookup and
 * formatter.
 */
#include "Platform/Core/L10n.h"

#include <QHash>
#include <QSet>

#include <mutex>

namespace platform {
namespace {
struct Registry {
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> tables;
    QSet<QString> reported;
};
Registry& registry() {
    // Created on first use, so static tables in any source file can register whatever the
    // initialisation order, and never destroyed, so lookups during exit still find it.
    static auto* r = new Registry;
    return *r;
}
const Logger& log() {
    static const Logger l("L10n");
    return l;
}
} // namespace

L10nTable::L10nTable(const char* bundle, std::initializer_list<std::pair<const char*, const char*>> entries) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Several tables may name the same bundle: their entries merge, and a key registered again
    // takes the later text.
    auto& table = r.tables[QString::fromUtf8(bundle)];
    for (const auto& [k, v] : entries) table.insert(QString::fromUtf8(k), QString::fromUtf8(v));
}

namespace L10n {

bool contains(const QString& bundle, const QString& key) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto t = r.tables.constFind(bundle);
    return t != r.tables.cend() && t->contains(key);
}

QString lookup(const QString& bundle, const QString& key) {
    auto& r = registry();
    bool report = false;
    {
        std::lock_guard lock(r.mutex);
        auto t = r.tables.constFind(bundle);
        if (t != r.tables.cend()) {
            auto v = t->constFind(key);
            if (v != t->cend()) return *v;
        }
        const QString id = bundle + "/" + key;
        if (!r.reported.contains(id)) {
            r.reported.insert(id);
            report = true;
        }
    }
    // Logged after the lock is released, so slow logging does not hold up other lookups and a
    // lookup made while logging cannot deadlock.
    if (report) log().error("Missing localised string %{public}s in %{public}s", key, bundle);
    return key;
}

QString countString(const QString& bundle, const QString& key, qint64 count) {
    const QString singular = key + QStringLiteral("|one");
    // Asking contains() first keeps an absent singular form from being reported as missing.
    const QString& chosen = count == 1 && contains(bundle, singular) ? singular : key;
    return formatArgs(lookup(bundle, chosen), {QString::number(count)});
}

QString formatArgs(const QString& format, const QStringList& args) {
    QString out;
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < n && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int position = -1;
        qsizetype k = j;
        while (k < n && format[k].isDigit()) ++k;
        if (k > j && k < n && format[k] == '$') {
            position = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        while (j < n && QStringLiteral("hlqLz").contains(format[j])) ++j;
        if (j < n && QStringLiteral("@diuDsf").contains(format[j])) {
            // Positional forms leave the running index alone: "%2$@ %@" with a, b gives "b a". An
            // index past the arguments yields empty text.
            const int idx = position >= 0 ? position : next++;
            out += idx >= 0 && idx < args.size() ? args[idx] : QString();
            i = j;
        } else {
            // Unrecognised forms are copied as they stand, so "%5d" stays "%5d" and a lone "%" at
            // the end survives.
            out += format.mid(i, j - i + 1);
            i = j;
        }
    }
    return out;
}

} // namespace L10n
} // namespace platform
