#pragma once
// Fonts of the screens' layouts, given in pixels of the design size so that
// the scaling to the configured screen size takes them along.
#include <QFont>

inline QFont PixelFont(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
