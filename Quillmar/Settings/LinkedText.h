#pragma once
// A label whose text holds one link: the whole text in the given font and colour, the first
// occurrence of the link part in the accent colour, not underlined, opening `url` when clicked.
// Text and link are escaped, so neither can add markup of its own.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

void setLinkedText(QLabel* label, const QString& text, const QString& linking, const QString& url, const QFont& font,
                   const QColor& color);
