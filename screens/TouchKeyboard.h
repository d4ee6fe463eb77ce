#pragma once
// The kiosk's on-screen keyboard: a panel of touch keys that types into the
// focused widget of its window as Qt key events, so an edit (or a web page)
// cannot tell it from a real keyboard. Keys never take the focus themselves.
//
// What a key does, in this order:
//  - Shift, Caps Lock and AltGr keys switch their state (the captions follow)
//    and send nothing;
//  - a key value of -1 types the key's shown caption; 0 sends nothing (the
//    owner handles such keys through OnKeyClick, as the language key);
//    any other value is the Windows virtual-key code sent (Back 8, Enter 13...);
//    with Shift or AltGr on, a Shift or AltGr key value above 0 replaces it;
//  - Shift and AltGr fall back after one key; Caps Lock stays.
// Then OnKeyClick hears the key's number, whatever the key did.
#include "KeyboardLayoutFormat.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;

struct TTouchKey {
    QString Caption;
    QString ShiftCaption;
    QString AltGrCaption;
    qint32 KeyValue = -1;
    qint32 ShiftKeyValue = -1;
    qint32 AltGrKeyValue = -1;
    TSpecialKey SpecialKey = skNone;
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

    /// Replaces every key. Safe from inside a key's own OnKeyClick: the
    /// pressed key's button lives on until its click has returned.
    void SetKeys(const QList<TTouchKey> &keys);
    int KeyCount() const { return m_keys.size(); }
    /// The key numbered Index; Index must be below KeyCount.
    const TTouchKey &Key(int index) const { return m_keys.at(index); }
    /// Moves and resizes one key.
    void SetKeyGeometry(int index, int x, int y, int width, int height);
    /// The button of key Index (object name "Key" + Index), for tests and owners.
    QAbstractButton *KeyButton(int index) const;

    /// Captions of one character, the big font; longer captions, the small one.
    void SetKeyFont(const QFont &font);
    void SetSmallFont(const QFont &font);
    QFont KeyFont() const { return m_font; }
    QFont SmallFont() const { return m_smallFont; }

    /// The caption key Index shows now: AltGr or Shift caption when that state
    /// is on and the key has one; a single letter follows Shift and Caps Lock.
    QString ShownCaption(int index) const;
    bool ShiftDown() const { return m_shift; }
    bool CapsLock() const { return m_capsLock; }
    bool AltGrDown() const { return m_altGr; }

    /// Presses key Index as a touch would; numbers off the list do nothing.
    void PressKey(int index);

    /// The owner's mark: the layout loader sets 409 for English, 419 for Russian.
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    TKeyClickEvent OnKeyClick;

    /// A digit pad of 180 x 240 pixels: keys 1-9 carry their digit (three rows
    /// of three), key 0 is "0" at double width and key 10 "<-" beside it.
    /// TypeDigits false: the keys send nothing and only OnKeyClick hears them;
    /// true: they type their digit and "<-" is Backspace. Keys in the
    /// design's colours 10013878, pressed 5995117 (Windows RGB).
    static TTouchKeyboard *DigitPad(QWidget *parent, const QString &name, bool typeDigits);

private:
    class TKeyButton;

    void Recaption();
    void Deliver(int index, const TTouchKey &key);
    bool IsLatched(const TTouchKey &key) const;

    QList<TTouchKey> m_keys;
    QList<TKeyButton *> m_buttons;
    QFont m_font;
    QFont m_smallFont;
    bool m_shift = false;
    bool m_capsLock = false;
    bool m_altGr = false;
    int m_tag = 0;
};

/// The Qt key of a Windows virtual-key code (0 when there is none) and the text it types.
int QtKeyFromVirtualKey(int virtualKey, bool shift, QString *text);
