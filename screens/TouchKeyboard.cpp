#include "TouchKeyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

TTouchKeyboard::TTouchKeyboard(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

TTouchKeyboard::~TTouchKeyboard() = default;

void TTouchKeyboard::SetKeys(const QList<TTouchKey> &keys)
{
    for (QPushButton *b : m_buttons)
        b->deleteLater();
    m_buttons.clear();
    m_keys = keys;
    for (int i = 0; i < m_keys.size(); ++i) {
        const TTouchKey &k = m_keys[i];
        auto *b = new QPushButton(k.Caption, this);
        b->setObjectName(QStringLiteral("Key%1").arg(i));
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(k.X, k.Y, k.Width, k.Height);
        if (k.Color.isValid())
            b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; } QPushButton:pressed { background-color: %2; }")
                                 .arg(k.Color.name(), (k.ColorDown.isValid() ? k.ColorDown : k.Color).name()));
        connect(b, &QPushButton::clicked, this, [this, i] { PressKey(i); });
        b->show();
        m_buttons.append(b);
    }
}

void TTouchKeyboard::SetKeyGeometry(int index, int x, int y, int width, int height)
{
    if (index < 0 || index >= m_keys.size())
        return;
    m_keys[index].X = x;
    m_keys[index].Y = y;
    m_keys[index].Width = width;
    m_keys[index].Height = height;
    m_buttons[index]->setGeometry(x, y, width, height);
}

QAbstractButton *TTouchKeyboard::KeyButton(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void TTouchKeyboard::PressKey(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    const TTouchKey key = m_keys[index];
    const QPointer<TTouchKeyboard> self(this);
    Deliver(index, key);
    if (self && OnKeyClick)
        OnKeyClick(this, index);
}

void TTouchKeyboard::Deliver(int, const TTouchKey &key)
{
    if (key.KeyValue == 0)
        return;
    QWidget *target = window() ? window()->focusWidget() : QApplication::focusWidget();
    if (!target)
        return;
    int qtKey = 0;
    QString text;
    switch (key.KeyValue) {
    case -1:
        // Letters show in capitals and type as small ones (Shift comes with the layouts).
        text = key.Caption.size() == 1 ? key.Caption.toLower() : key.Caption;
        qtKey = text.isEmpty() ? 0 : int(text.at(0).toUpper().unicode());
        break;
    case 8: qtKey = Qt::Key_Backspace; break;
    case 9: qtKey = Qt::Key_Tab; text = QStringLiteral("\t"); break;
    case 13: qtKey = Qt::Key_Return; text = QStringLiteral("\r"); break;
    case 32: qtKey = Qt::Key_Space; text = QStringLiteral(" "); break;
    default: return;
    }
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

TTouchKeyboard *TTouchKeyboard::DigitPad(QWidget *parent, const QString &name, bool typeDigits)
{
    constexpr int size = 60;
    QList<TTouchKey> keys;
    auto add = [&](const QString &caption, int value, int x, int y, int w) {
        TTouchKey k;
        k.Caption = caption;
        k.KeyValue = typeDigits ? value : 0;
        k.X = x;
        k.Y = y;
        k.Width = w;
        k.Height = size;
        k.Color = QColor(182, 204, 152);
        k.ColorDown = QColor(109, 122, 91);
        keys.append(k);
    };
    add(QStringLiteral("0"), -1, 0, 3 * size, 2 * size);
    for (int d = 1; d <= 9; ++d)
        add(QString::number(d), -1, ((d - 1) % 3) * size, ((d - 1) / 3) * size, size);
    add(QStringLiteral("<-"), 8, 2 * size, 3 * size, size);
    auto *pad = new TTouchKeyboard(parent);
    pad->setObjectName(name);
    pad->SetKeys(keys);
    pad->resize(3 * size, 4 * size);
    return pad;
}
