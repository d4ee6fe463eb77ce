#pragma once
// A pad of touch keys that reports the number of the key pressed, by its
// place in the key list; what a key means is the owner's business.
#include <QWidget>

#include <functional>

class TTouchKeyPad : public QWidget {
    Q_OBJECT
public:
    struct TKey {
        QString Caption;
        QRect Geometry;
    };

    TTouchKeyPad(QWidget *parent, const QList<TKey> &keys, const QColor &color, const QColor &downColor);

    /// Keys 1-9 carry their digit, key 0 is "0" at double width, key 10 "<-".
    static QList<TKey> DigitKeys();

    int KeyCount() const { return m_keys.size(); }
    /// Presses a key as a touch would; numbers off the list do nothing.
    void PressKey(int index);

    std::function<void(int index)> OnKeyClick;

private:
    QList<QWidget *> m_keys;
};
