#include "TouchKeyboard.h"

#include "KioskFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

class TTouchKeyboard::TKeyButton : public QAbstractButton {
public:
    TKeyButton(TTouchKeyboard *board, int index) : QAbstractButton(board), m_board(board), m_index(index)
    {
        setObjectName(QStringLiteral("Key%1").arg(index));
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QAbstractButton::clicked, this, [this] { m_board->PressKey(m_index); });
    }

    void Show(const TTouchKey &key, const QString &caption, bool latched, const QFont &font)
    {
        m_color = key.Color;
        m_colorDown = key.ColorDown;
        m_textColor = key.TextColor;
        m_textColorDown = key.TextColorDown;
        m_latched = latched;
        setFont(font);
        setText(caption);
        setGeometry(key.X, key.Y, key.Width, key.Height);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool down = isDown() || m_latched;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor fill = down ? m_colorDown : m_color;
        painter.setPen(QPen(fill.darker(150), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(down ? m_textColorDown : m_textColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    TTouchKeyboard *m_board;
    int m_index;
    QColor m_color, m_colorDown, m_textColor, m_textColorDown;
    bool m_latched = false;
};

TTouchKeyboard::TTouchKeyboard(QWidget *parent) : QWidget(parent)
{
    // Touching the board must not move the focus off the edit it types into.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE6, 0xE6, 0xE6));
    setPalette(pal);
}

TTouchKeyboard::~TTouchKeyboard() = default;

void TTouchKeyboard::SetKeys(const QList<TTouchKey> &keys)
{
    m_keys = keys;
    // Buttons are kept where the count allows; the surplus goes once the
    // event loop is back, as one of them may be the key being handled.
    while (m_buttons.size() > m_keys.size()) {
        TKeyButton *button = m_buttons.takeLast();
        button->hide();
        button->deleteLater();
    }
    while (m_buttons.size() < m_keys.size()) {
        auto *button = new TKeyButton(this, int(m_buttons.size()));
        button->show();
        m_buttons.append(button);
    }
    Recaption();
}

void TTouchKeyboard::SetKeyGeometry(int index, int x, int y, int width, int height)
{
    if (index < 0 || index >= m_keys.size())
        return;
    TTouchKey &key = m_keys[index];
    key.X = x;
    key.Y = y;
    key.Width = width;
    key.Height = height;
    m_buttons[index]->setGeometry(x, y, width, height);
}

QAbstractButton *TTouchKeyboard::KeyButton(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void TTouchKeyboard::SetKeyFont(const QFont &font)
{
    m_font = font;
    Recaption();
}

void TTouchKeyboard::SetSmallFont(const QFont &font)
{
    m_smallFont = font;
    Recaption();
}

QString TTouchKeyboard::ShownCaption(int index) const
{
    if (index < 0 || index >= m_keys.size())
        return {};
    const TTouchKey &key = m_keys[index];
    if (m_altGr && !key.AltGrCaption.isEmpty())
        return key.AltGrCaption;
    if (m_shift && !key.ShiftCaption.isEmpty())
        return key.ShiftCaption;
    if (key.Caption.size() == 1 && key.Caption[0].isLetter())
        return m_shift != m_capsLock ? key.Caption.toUpper() : key.Caption.toLower();
    return key.Caption;
}

bool TTouchKeyboard::IsLatched(const TTouchKey &key) const
{
    return (key.SpecialKey == skShift && m_shift) || (key.SpecialKey == skCapsLock && m_capsLock) ||
           (key.SpecialKey == skAltGr && m_altGr);
}

void TTouchKeyboard::Recaption()
{
    for (int i = 0; i < m_keys.size(); ++i) {
        const QString caption = ShownCaption(i);
        m_buttons[i]->Show(m_keys[i], caption, IsLatched(m_keys[i]), caption.size() > 1 ? m_smallFont : m_font);
    }
}

void TTouchKeyboard::PressKey(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    // A copy: the owner's callback may load other keys into this board.
    const TTouchKey key = m_keys[index];
    switch (key.SpecialKey) {
    case skShift:
        m_shift = !m_shift;
        Recaption();
        break;
    case skCapsLock:
        m_capsLock = !m_capsLock;
        Recaption();
        break;
    case skAltGr:
        m_altGr = !m_altGr;
        Recaption();
        break;
    default:
        Deliver(index, key);
        if (m_shift || m_altGr) {
            m_shift = false;
            m_altGr = false;
            Recaption();
        }
        break;
    }
    // Last: the owner may load other keys into this board from here.
    if (OnKeyClick)
        OnKeyClick(this, index);
}

void TTouchKeyboard::Deliver(int index, const TTouchKey &key)
{
    qint32 value = key.KeyValue;
    if (m_altGr && key.AltGrKeyValue > 0)
        value = key.AltGrKeyValue;
    else if (m_shift && key.ShiftKeyValue > 0)
        value = key.ShiftKeyValue;
    if (value == 0)
        return;

    QString text;
    int qtKey = 0;
    if (value == -1) {
        // A touch types what the key shows.
        text = ShownCaption(index);
        if (text.isEmpty())
            return;
        qtKey = int(text[0].toUpper().unicode());
    } else {
        qtKey = QtKeyFromVirtualKey(value, m_shift, &text);
        if (qtKey == 0)
            return;
    }
    QWidget *target = window() ? window()->focusWidget() : nullptr;
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        return;
    const Qt::KeyboardModifiers modifiers = m_shift ? Qt::ShiftModifier : Qt::NoModifier;
    QPointer<QWidget> alive(target);
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    if (!alive)
        return;
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

int QtKeyFromVirtualKey(int vk, bool shift, QString *text)
{
    QString typed;
    int key = 0;
    switch (vk) {
    case 0x08: key = Qt::Key_Backspace; break;
    case 0x09: key = shift ? Qt::Key_Backtab : Qt::Key_Tab; typed = QStringLiteral("\t"); break;
    case 0x0D: key = Qt::Key_Return; typed = QStringLiteral("\r"); break;
    case 0x1B: key = Qt::Key_Escape; break;
    case 0x20: key = Qt::Key_Space; typed = QStringLiteral(" "); break;
    case 0x21: key = Qt::Key_PageUp; break;
    case 0x22: key = Qt::Key_PageDown; break;
    case 0x23: key = Qt::Key_End; break;
    case 0x24: key = Qt::Key_Home; break;
    case 0x25: key = Qt::Key_Left; break;
    case 0x26: key = Qt::Key_Up; break;
    case 0x27: key = Qt::Key_Right; break;
    case 0x28: key = Qt::Key_Down; break;
    case 0x2D: key = Qt::Key_Insert; break;
    case 0x2E: key = Qt::Key_Delete; break;
    case 0x6A: key = Qt::Key_Asterisk; typed = QStringLiteral("*"); break;
    case 0x6B: key = Qt::Key_Plus; typed = QStringLiteral("+"); break;
    case 0x6D: key = Qt::Key_Minus; typed = QStringLiteral("-"); break;
    case 0x6E: key = Qt::Key_Period; typed = QStringLiteral("."); break;
    case 0x6F: key = Qt::Key_Slash; typed = QStringLiteral("/"); break;
    default:
        if (vk >= 0x30 && vk <= 0x39) {
            key = Qt::Key_0 + (vk - 0x30);
            typed = QChar(u'0' + (vk - 0x30));
        } else if (vk >= 0x60 && vk <= 0x69) {
            key = Qt::Key_0 + (vk - 0x60);
            typed = QChar(u'0' + (vk - 0x60));
        } else if (vk >= 0x41 && vk <= 0x5A) {
            key = Qt::Key_A + (vk - 0x41);
            typed = QChar(char16_t((shift ? u'A' : u'a') + (vk - 0x41)));
        } else if (vk >= 0x70 && vk <= 0x87) {
            key = Qt::Key_F1 + (vk - 0x70);
        }
        break;
    }
    if (text)
        *text = typed;
    return key;
}

TTouchKeyboard *TTouchKeyboard::DigitPad(QWidget *parent, const QString &name, bool typeDigits)
{
    constexpr int size = 60;
    const QColor color = ColorFromBgr(10013878);
    const QColor downColor = ColorFromBgr(5995117);
    QList<TTouchKey> keys;
    auto add = [&](const QString &caption, int x, int y, int width) {
        TTouchKey key;
        key.Caption = caption;
        key.KeyValue = typeDigits ? -1 : 0;
        key.Color = color;
        key.ColorDown = downColor;
        key.TextColor = key.TextColorDown = Qt::black;
        key.X = x;
        key.Y = y;
        key.Width = width;
        key.Height = size;
        keys.append(key);
    };
    add(QStringLiteral("0"), 0, 3 * size, 2 * size);
    for (int digit = 1; digit <= 9; ++digit)
        add(QString::number(digit), ((digit - 1) % 3) * size, ((digit - 1) / 3) * size, size);
    add(QStringLiteral("<-"), 2 * size, 3 * size, size);
    keys.last().SpecialKey = skBackSpace;
    if (typeDigits)
        keys.last().KeyValue = 0x08;

    auto *pad = new TTouchKeyboard(parent);
    pad->setObjectName(name);
    QFont font = pad->font();
    font.setPointSize(16);
    pad->SetKeyFont(font);
    pad->SetSmallFont(font);
    pad->SetKeys(keys);
    pad->resize(3 * size, 4 * size);
    return pad;
}
