/*
 * Builds the label's rich text from separately escaped pieces: the text before the link, the
 * anchor and the text after it.
 */
#include "Quillmar/Settings/LinkedText.h"

#include <QLabel>
#include <QPalette>

void setLinkedText(QLabel* label, const QString& text, const QString& linking, const QString& url, const QFont& font,
                   const QColor& color) {
    if (!label) return;
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    label->setAutoFillBackground(false);
    const QString accent = label->palette().color(QPalette::Link).name();
    // An empty link part is ruled out first, since indexOf would find it at 0 and produce an empty
    // anchor. With "Write to us" and "us", at is 9, left(9) gives "Write to " and mid(11) is
    // empty.
    const qsizetype at = linking.isEmpty() ? -1 : text.indexOf(linking);
    QString html;
    if (at < 0) {
        html = text.toHtmlEscaped();
    } else {
        html = text.left(at).toHtmlEscaped() +
               QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                   .arg(url.toHtmlEscaped(), accent, linking.toHtmlEscaped()) +
               text.mid(at + linking.size()).toHtmlEscaped();
    }
    // Passing both values to one arg call replaces them in a single pass, so a "%1" inside the
    // text stays as it is.
    label->setText(QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), html));
}
