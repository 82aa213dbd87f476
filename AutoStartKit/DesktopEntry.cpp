#include "AutoStartKit/DesktopEntry.h"

namespace autostart {

namespace {

QString unescapeString(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar c = v[++i];
        if (c == 's') out += ' ';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c == '\\') out += '\\';
        else {
            out += '\\';
            out += c;
        }
    }
    return out;
}

QString escapeString(const QString& v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == ' ' && i == 0) out += "\\s";
        else out += c;
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text) {
    DesktopEntry entry;
    bool inMain = false, sawMain = false;
    for (const QString& raw : QString::fromUtf8(text).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) return std::nullopt;
            inMain = line == "[Desktop Entry]";
            sawMain |= inMain;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) return std::nullopt;
        if (!inMain) continue;
        const QString key = line.left(eq).trimmed();
        if (!entry.values.contains(key)) entry.values.insert(key, unescapeString(line.mid(eq + 1).trimmed()));
    }
    if (!sawMain) return std::nullopt;
    return entry;
}

QByteArray DesktopEntry::serialize() const {
    QByteArray out = "[Desktop Entry]\n";
    QStringList order = {"Type", "Name", "Exec"};
    for (const QString& k : values.keys())
        if (!order.contains(k)) order << k;
    for (const QString& k : order) {
        if (!values.contains(k)) continue;
        out += k.toUtf8() + "=" + escapeString(values.value(k)).toUtf8() + "\n";
    }
    return out;
}

bool DesktopEntry::boolValue(const QString& key, bool fallback) const {
    if (!values.contains(key)) return fallback;
    const QString v = values.value(key).trimmed().toLower();
    if (v == "true" || v == "1") return true;
    if (v == "false" || v == "0") return false;
    return fallback;
}

std::optional<QStringList> DesktopEntry::execArguments() const {
    if (!values.contains("Exec")) return std::nullopt;
    const QString exec = values.value("Exec");
    QStringList args;
    QString current;
    bool inQuotes = false, have = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\') {
                if (i + 1 == exec.size()) return std::nullopt;
                const QChar n = exec[++i];
                if (n != '"' && n != '`' && n != '$' && n != '\\') return std::nullopt;
                current += n;
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                current += '%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            inQuotes = have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) args << current;
            current.clear();
            have = false;
        } else if (c == '%') {
            if (i + 1 == exec.size()) return std::nullopt;
            const QChar code = exec[++i];
            if (code == '%') {
                current += '%';
                have = true;
            }
            // Field codes (%f, %u, ...) stand for files the entry is opened with: none here.
        } else {
            current += c;
            have = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (have) args << current;
    if (args.isEmpty()) return std::nullopt;
    return args;
}

bool DesktopEntry::startsAtLogin() const {
    if (value("Type") != "Application") return false;
    if (boolValue("Hidden", false)) return false;
    if (!boolValue("X-GNOME-Autostart-enabled", true)) return false;
    return execArguments().has_value();
}

std::optional<QString> quoteExecArgument(const QString& argument) {
    QString out = "\"";
    for (const QChar c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

} // namespace autostart
