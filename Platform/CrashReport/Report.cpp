/*
 * Converts reports to their stored text and back, strips private data from free text, and builds
 * the JSON body for the upload. formatReport and parseReport are a pair: the marks one writes for
 * a field, a section and a section's end are those the other looks for, so they must change
 * together. Backtrace and module lines can sit in a file unscrubbed; reportToJson runs scrubText
 * over them as it builds the body.
 */
#include "Platform/CrashReport/Report.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include "Platform/Core/Logger.h"

namespace crashreport {

// A missing key and an empty value both give an empty string. If a parsed text repeats a key, the
// first one wins.
QString Report::field(const QString& key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return {};
}

// Replacing in place keeps a key at the position where it was first set.
void Report::setField(const QString& key, const QString& value) {
    for (auto& [k, v] : fields)
        if (k == key) {
            v = value;
            return;
        }
    fields.append({key, value});
}

QStringList Report::section(const QString& name) const {
    for (const auto& [n, lines] : sections)
        if (n == name) return lines;
    return {};
}

void Report::setSection(const QString& name, const QStringList& lines) {
    for (auto& [n, l] : sections)
        if (n == name) {
            l = lines;
            return;
        }
    sections.append({name, lines});
}

namespace {
// A value must stay on its line, and a section line must never be empty (that ends it).
QString oneLine(QString s) {
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}
} // namespace

QByteArray formatReport(const Report& report) {
    QByteArray out = QByteArray(kReportMagic) + '\n';
    // The space after the colon also keeps an empty value a field: in "Thread: " the colon is at 6
    // and the last character at 7, so parseReport does not take it for a section opening. Keys are
    // written as given and must hold no colon or line break.
    for (const auto& [k, v] : report.fields) out += (k + QStringLiteral(": ") + oneLine(v)).toUtf8() + '\n';
    for (const auto& [name, lines] : report.sections) {
        out += (name + QLatin1Char(':')).toUtf8() + '\n';
        for (const QString& line : lines) {
            const QString l = oneLine(line);
            out += (l.isEmpty() ? QStringLiteral(" ") : l).toUtf8() + '\n';
        }
        out += '\n';
    }
    return out;
}

std::optional<Report> parseReport(const QByteArray& text) {
    // split keeps the empty piece after a final newline, so a text ending in "\n" closes its last
    // section in the loop.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kReportMagic) return std::nullopt;
    Report report;
    QString openSection;
    QStringList sectionLines;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        // Inside a section a colon has no meaning, so a module line with "08:01" in it stays
        // whole.
        if (!openSection.isEmpty()) {
            if (line.isEmpty()) {
                report.sections.append({openSection, sectionLines});
                openSection.clear();
                sectionLines.clear();
            } else {
                sectionLines.append(line);
            }
            continue;
        }
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue; // not a line of ours: skip it rather than lose the report
        if (colon == line.size() - 1) {
            openSection = line.left(colon);
            continue;
        }
        const QString value = line.mid(colon + 1);
        report.fields.append({line.left(colon), value.startsWith(QLatin1Char(' ')) ? value.mid(1) : value});
    }
    // A report cut short by the end of the process still keeps what it has.
    if (!openSection.isEmpty()) report.sections.append({openSection, sectionLines});
    return report;
}

QString scrubText(const QString& text) {
    static const QRegularExpression link(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    static const QRegularExpression credential(
        QStringLiteral(R"(\b(password|passwd|pwd|secret|token|api[_-]?key|access[_-]?key|private[_-]?key|)"
                       R"(authorization|auth|cookie|session|sig|signature)(\s*[=:]\s*)([^\s&;,]+))"),
        QRegularExpression::CaseInsensitiveOption);

    QString out;
    qsizetype last = 0;
    auto it = link.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += platform::redactedURL(QUrl(m.captured()));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // Runs after the links are done. The name and separator are kept, and the value ends at a
    // space, "&", ";" or ",": "token: abc, next" becomes "token: <redacted>, next".
    out.replace(credential, QStringLiteral("\\1\\2<redacted>"));
    const QString home = QDir::homePath();
    // With a home of "/" every slash in the text would turn into "~".
    if (home.size() > 1) out.replace(home, QStringLiteral("~"));
    return out;
}

// The fragment may stand anywhere in the name and in either case, so "apiKey" matches and so does
// "keyboard".
bool looksLikeCredentialName(const QString& name) {
    static const QRegularExpression credential(
        QStringLiteral("pass|pwd|secret|token|key|auth|cookie|session|signature|credential"),
        QRegularExpression::CaseInsensitiveOption);
    return credential.match(name).hasMatch();
}

namespace {
// A stored Level wins; without one the kind decides, and a hang falls through to "error".
QString levelFor(const Report& r) {
    const QString level = r.field(QStringLiteral("Level"));
    if (!level.isEmpty()) return level;
    const QString kind = r.kind();
    if (kind == QLatin1String("crash")) return QStringLiteral("fatal");
    if (kind == QLatin1String("message")) return QStringLiteral("info");
    return QStringLiteral("error");
}

QJsonArray scrubbedLines(const QStringList& lines) {
    QJsonArray a;
    for (const QString& l : lines) a.append(scrubText(l));
    return a;
}
} // namespace

QJsonObject reportToJson(const Report& r) {
    // Fields with their own place in the body; the others go to "extra". A new field that gets its
    // own place belongs here too, or it is sent twice.
    static const QStringList known = {"Kind", "Event", "Time", "Release", "OS", "User", "Reason", "Level"};
    QJsonObject o;
    o.insert("event_id", r.field("Event"));
    o.insert("timestamp", r.field("Time").toLongLong());
    o.insert("platform", "native");
    o.insert("logger", r.kind());
    o.insert("level", levelFor(r));
    o.insert("release", r.field("Release"));
    if (!r.field("User").isEmpty()) o.insert("user", QJsonObject{{"id", r.field("User")}});
    o.insert("contexts", QJsonObject{{"os", QJsonObject{{"name", r.field("OS")}}}});
    // A reason that was scrubbed when stored passes through unchanged: "pwd=<redacted>" gives
    // itself again.
    o.insert("message", QJsonObject{{"formatted", scrubText(r.field("Reason"))}});
    QJsonObject extra;
    for (const auto& [k, v] : r.fields)
        if (!known.contains(k)) extra.insert(k, scrubText(v));
    if (!extra.isEmpty()) o.insert("extra", extra);
    if (const auto bt = r.section("Backtrace"); !bt.isEmpty())
        o.insert("threads", QJsonArray{QJsonObject{{"crashed", r.kind() == "crash"},
                                                   {"thread", scrubText(r.field("Thread"))},
                                                   {"frames", scrubbedLines(bt)}}});
    if (const auto mods = r.section("Modules"); !mods.isEmpty()) o.insert("modules", scrubbedLines(mods));
    QJsonArray crumbs;
    for (const QString& l : r.section("Breadcrumbs")) crumbs.append(QJsonObject{{"message", scrubText(l)}});
    if (!crumbs.isEmpty()) o.insert("breadcrumbs", QJsonObject{{"values", crumbs}});
    return o;
}

} // namespace crashreport
