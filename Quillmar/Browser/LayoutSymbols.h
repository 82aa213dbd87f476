#pragma once
// The small symbols of the item browser, drawn in the palette's text colour: the three layout
// symbols ("list.dash", "text.badge.star", "square.grid.2x2") and "questionmark".

#include <QIcon>
#include <QPalette>
#include <QString>

QIcon layoutSymbolIcon(const QString& name, int pointSize, const QPalette& palette);
