#include "TMSUtils.h"

#include "TouchKeyboard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

int RoundHalfEven(double v)
{
    return int(std::nearbyint(v));
}

void ScaleFont(QWidget *w, double factor)
{
    QFont f = w->font();
    if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, RoundHalfEven(f.pixelSize() * factor)));
    else if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    w->setFont(f);
}

struct TRow {
    const char16_t *English;
    const char16_t *EnglishShift;
    const char16_t *Russian;
    const char16_t *RussianShift;
    int X, Y, W, Value;
};

// Keys by number: captions (English, Shift; Russian, Shift), place, width and value.
const TRow kKeys[54] = {
    {u"->", u"<-", u"->", u"<-", 20, 20, 50, 9},
    {u"Q", u"", u"Й", u"", 70, 20, 50, -1},   {u"W", u"", u"Ц", u"", 120, 20, 50, -1},
    {u"E", u"", u"У", u"", 170, 20, 50, -1},  {u"R", u"", u"К", u"", 220, 20, 50, -1},
    {u"T", u"", u"Е", u"", 270, 20, 50, -1},  {u"Y", u"", u"Н", u"", 320, 20, 50, -1},
    {u"U", u"", u"Г", u"", 370, 20, 50, -1},  {u"I", u"", u"Ш", u"", 420, 20, 50, -1},
    {u"O", u"", u"Щ", u"", 470, 20, 50, -1},  {u"P", u"", u"З", u"", 520, 20, 50, -1},
    {u"[", u"{", u"Х", u"", 570, 20, 50, -1}, {u"]", u"}", u"Ъ", u"", 620, 20, 50, -1},
    {u"`", u"~", u"Ё", u"", 754, 20, 50, -1},
    {u"1", u"!", u"1", u"!", 754, 70, 50, -1}, {u"2", u"@", u"2", u"\"", 804, 70, 50, -1},
    {u"3", u"#", u"3", u"№", 854, 70, 50, -1}, {u"4", u"$", u"4", u";", 904, 70, 50, -1},
    {u"5", u"%", u"5", u"%", 954, 70, 50, -1},
    {u"6", u"^", u"6", u":", 754, 120, 50, -1}, {u"7", u"&", u"7", u"?", 804, 120, 50, -1},
    {u"8", u"*", u"8", u"*", 854, 120, 50, -1}, {u"9", u"(", u"9", u"(", 904, 120, 50, -1},
    {u"0", u")", u"0", u")", 954, 120, 50, -1},
    {u"-", u"_", u"-", u"_", 804, 20, 50, -1}, {u"=", u"+", u"=", u"+", 854, 20, 50, -1},
    {u"\\", u"|", u"\\", u"|", 904, 20, 50, -1},
    {u"Back", u"", u"Back", u"", 670, 20, 50, 8},
    {u"Enter", u"", u"Enter", u"", 645, 70, 75, 13},
    {u"Caps Lock", u"", u"Caps Lock", u"", 20, 70, 75, 20},
    {u"A", u"", u"Ф", u"", 95, 70, 50, -1},  {u"S", u"", u"Ы", u"", 145, 70, 50, -1},
    {u"D", u"", u"В", u"", 195, 70, 50, -1}, {u"F", u"", u"А", u"", 245, 70, 50, -1},
    {u"G", u"", u"П", u"", 295, 70, 50, -1}, {u"H", u"", u"Р", u"", 345, 70, 50, -1},
    {u"J", u"", u"О", u"", 395, 70, 50, -1}, {u"K", u"", u"Л", u"", 445, 70, 50, -1},
    {u"L", u"", u"Д", u"", 495, 70, 50, -1},
    {u";", u":", u"Ж", u"", 545, 70, 50, -1}, {u",", u"\"", u"Э", u"", 595, 70, 50, -1},
    {u"Z", u"", u"Я", u"", 120, 120, 50, -1}, {u"X", u"", u"Ч", u"", 170, 120, 50, -1},
    {u"C", u"", u"С", u"", 220, 120, 50, -1}, {u"V", u"", u"М", u"", 270, 120, 50, -1},
    {u"B", u"", u"И", u"", 320, 120, 50, -1}, {u"N", u"", u"Т", u"", 370, 120, 50, -1},
    {u"M", u"", u"Ь", u"", 420, 120, 50, -1},
    {u",", u"<", u"Б", u"", 470, 120, 50, -1}, {u".", u">", u"Ю", u"", 520, 120, 50, -1},
    {u"/", u"?", u".", u",", 570, 120, 50, -1},
    {u"Shift", u"", u"Shift", u"", 620, 120, 100, 161},
    {u"", u"", u"", u"", 20, 120, 100, 32},
    {u"RUS", u"", u"ЛАТ", u"", 954, 20, 50, 0},
};

} // namespace

void TAdvKeyboardLayout::Scale(TTouchKeyboard *keyboard, double scaleX, double scaleY)
{
    keyboard->resize(RoundHalfEven(keyboard->width() * scaleX), RoundHalfEven(keyboard->height() * scaleY));
    for (int i = 0; i < keyboard->KeyCount(); ++i) {
        const TTouchKey &k = keyboard->Key(i);
        keyboard->SetKeyGeometry(i, int(k.X * scaleX), int(k.Y * scaleY), int(k.Width * scaleX),
                                 int(k.Height * scaleY));
    }
}

void TRusEngKeyLayout::Load(TTouchKeyboard *keyboard, int language)
{
    const bool english = language == English;
    QList<TTouchKey> keys;
    for (const TRow &row : kKeys) {
        TTouchKey k;
        k.Caption = QString::fromUtf16(english ? row.English : row.Russian);
        k.ShiftCaption = QString::fromUtf16(english ? row.EnglishShift : row.RussianShift);
        k.KeyValue = row.Value;
        k.X = row.X;
        k.Y = row.Y;
        k.Width = row.W;
        k.Height = 50;
        const bool special = row.Value > 0 && row.Value != 32;
        k.Color = special ? QColor(146, 162, 122) : QColor(182, 204, 152);
        k.ColorDown = QColor(109, 122, 91);
        keys.append(k);
    }
    keyboard->SetKeys(keys);
    keyboard->resize(1024, 190);
    keyboard->SetTag(english ? EnglishTag : RussianTag);
}

void TControlsUtil::ScaleControls(QWidget *control, double scaleX, double scaleY)
{
    const QObjectList children = control->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow())
            continue;
        const QRect g = widget->geometry();
        if (qobject_cast<TTouchKeyboard *>(widget)) {
            widget->move(RoundHalfEven(g.x() * scaleX), RoundHalfEven(g.y() * scaleY));
        } else {
            widget->setGeometry(RoundHalfEven(g.x() * scaleX), RoundHalfEven(g.y() * scaleY),
                                RoundHalfEven(g.width() * scaleX), RoundHalfEven(g.height() * scaleY));
            ScaleControls(widget, scaleX, scaleY);
        }
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (!label->pixmap().isNull())
                label->setScaledContents(true);
            else
                ScaleFont(label, scaleY);
        } else if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QPushButton *>(widget)) {
            ScaleFont(widget, scaleY);
        }
    }
}
