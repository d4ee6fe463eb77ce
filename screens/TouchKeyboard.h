#pragma once
// The kiosk's on-screen keyboard: a panel of touch keys that types into the
// focused widget of its window as Qt key events. Keys never take the focus.
// A key value of -1 types the key's caption, 0 sends nothing (the owner
// handles such keys through OnKeyClick), any other value is the Windows
// virtual-key code sent (Back 8, Tab 9, Enter 13, space 32). Then OnKeyClick
// hears the key's number, whatever the key did.
//
// Interim version: the full keyboard with Shift and Caps Lock comes with the
// keyboard layouts; this one has the same interface for the forms.
#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QPushButton;

struct TTouchKey {
    QString Caption;
    QString ShiftCaption;
    QString AltGrCaption;
    qint32 KeyValue = -1;
    qint32 ShiftKeyValue = -1;
    qint32 AltGrKeyValue = -1;
    QColor Color;
    QColor ColorDown;
    QColor TextColor;
    QColor TextColorDown;
    int Width = 0;
    int Height = 0;
    int X = 0;
    int Y = 0;
};

class TTouchKeyboard : public QWidget {
    Q_OBJECT
public:
    using TKeyClickEvent = std::function<void(TTouchKeyboard *sender, int key)>;

    explicit TTouchKeyboard(QWidget *parent = nullptr);
    ~TTouchKeyboard() override;

    void SetKeys(const QList<TTouchKey> &keys);
    int KeyCount() const { return m_keys.size(); }
    const TTouchKey &Key(int index) const { return m_keys.at(index); }
    void SetKeyGeometry(int index, int x, int y, int width, int height);
    /// The button of key Index (object name "Key" + Index).
    QAbstractButton *KeyButton(int index) const;

    /// Presses key Index as a touch would; numbers off the list do nothing.
    void PressKey(int index);

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    TKeyClickEvent OnKeyClick;

    /// A digit pad of 180 x 240 pixels: keys 1-9 carry their digit, key 0 is
    /// "0" at double width and key 10 "<-" beside it. TypeDigits false: only
    /// OnKeyClick hears the keys.
    static TTouchKeyboard *DigitPad(QWidget *parent, const QString &name, bool typeDigits);

private:
    void Deliver(int index, const TTouchKey &key);

    QList<TTouchKey> m_keys;
    QList<QPushButton *> m_buttons;
    int m_tag = 0;
};
