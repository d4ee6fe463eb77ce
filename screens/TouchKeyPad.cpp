/*
 * Builds one push button per key and turns its click into a call of OnKeyClick with the key's
 * index, so a touch and a direct PressKey call take the same path.
 */
#include "TouchKeyPad.h"

#include <QPushButton>

TTouchKeyPad::TTouchKeyPad(QWidget *parent, const QList<TKey> &keys, const QColor &color, const QColor &downColor)
    : QWidget(parent)
{
    const QString style = QStringLiteral("QPushButton { background-color: %1; font-size: 20px; }"
                                         "QPushButton:pressed { background-color: %2; }")
                              .arg(color.name(), downColor.name());
    QRect bounds;
    for (int i = 0; i < keys.size(); ++i) {
        auto *button = new QPushButton(keys[i].Caption, this);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(keys[i].Geometry);
        button->setStyleSheet(style);
        connect(button, &QPushButton::clicked, this, [this, i] { PressKey(i); });
        m_keys.append(button);
        bounds |= keys[i].Geometry;
    }
    // QRect's right and bottom name the last pixel inside, hence the 1; the digit pad comes out
    // 180 by 240.
    resize(bounds.right() + 1, bounds.bottom() + 1);
}

QList<TTouchKeyPad::TKey> TTouchKeyPad::DigitKeys()
{
    constexpr int size = 60;
    QList<TKey> keys;
    keys.append({QStringLiteral("0"), QRect(0, 3 * size, 2 * size, size)});
    // Digit 5 gives column 4 % 3 = 1 and row 4 / 3 = 1, so its corner is at 60, 60.
    for (int digit = 1; digit <= 9; ++digit)
        keys.append({QString::number(digit), QRect(((digit - 1) % 3) * size, ((digit - 1) / 3) * size, size, size)});
    keys.append({QStringLiteral("<-"), QRect(2 * size, 3 * size, size, size)});
    return keys;
}

void TTouchKeyPad::PressKey(int index)
{
    if (index < 0 || index >= m_keys.size() || !OnKeyClick)
        return;
    OnKeyClick(index);
}
