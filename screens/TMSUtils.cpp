#include "TMSUtils.h"

#include "KioskFrame.h"
#include "TouchKeyboard.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The resource sets live in a static library; naming them keeps the linker from dropping them.
static void RegisterKeyboardResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(tervane_files);
        return true;
    }();
    (void)once;
}

void TAdvKeyboardLayout::ReadKey(QIODevice &stream, TLayoutKeyRecord &key)
{
    key = KeyboardLayoutFormat::ReadKey(stream);
}

void TAdvKeyboardLayout::LoadFromStream(TTouchKeyboard *keyboard, QIODevice &stream)
{
    const TKeyboardLayoutData layout = KeyboardLayoutFormat::Read(stream);
    keyboard->resize(layout.Width, layout.Height);
    QFont font(layout.FontName);
    font.setPointSize(layout.FontSize);
    keyboard->SetKeyFont(font);
    QFont smallFont(layout.SmallFontName);
    smallFont.setPointSize(layout.SmallFontSize);
    keyboard->SetSmallFont(smallFont);
    QList<TTouchKey> keys;
    keys.reserve(layout.Keys.size());
    for (const TLayoutKeyRecord &record : layout.Keys) {
        TTouchKey key;
        key.Caption = record.Caption;
        key.ShiftCaption = record.ShiftCaption;
        key.AltGrCaption = record.AltGrCaption;
        key.KeyValue = record.KeyValue;
        key.ShiftKeyValue = record.ShiftKeyValue;
        key.AltGrKeyValue = record.AltGrKeyValue;
        key.SpecialKey = TSpecialKey(record.SpecialKey);
        key.Color = ColorFromBgr(record.Color);
        key.ColorDown = ColorFromBgr(record.ColorDown);
        key.TextColor = ColorFromBgr(record.TextColor);
        key.TextColorDown = ColorFromBgr(record.TextColorDown);
        key.Width = record.Width;
        key.Height = record.Height;
        key.X = record.X;
        key.Y = record.Y;
        keys.append(key);
    }
    keyboard->SetKeys(keys);
}

void TAdvKeyboardLayout::Scale(TTouchKeyboard *keyboard, double scaleX, double scaleY)
{
    keyboard->resize(RoundHalfEven(keyboard->width() * scaleX), RoundHalfEven(keyboard->height() * scaleY));
    // Keys are cut, not rounded, so a row never grows past the board.
    const auto cut = [](double value) { return int(qBound(double(INT_MIN), value, double(INT_MAX))); };
    for (int i = 0; i < keyboard->KeyCount(); ++i) {
        const TTouchKey &key = keyboard->Key(i);
        keyboard->SetKeyGeometry(i, cut(key.X * scaleX), cut(key.Y * scaleY), cut(key.Width * scaleX),
                                 cut(key.Height * scaleY));
    }
}

void TRusEngKeyLayout::Load(TTouchKeyboard *keyboard, int language)
{
    RegisterKeyboardResources();
    const bool english = language == English;
    const QString name = english ? QStringLiteral("KEYLTENG") : QStringLiteral("KEYLTRUS");
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
    TAdvKeyboardLayout::LoadFromStream(keyboard, resource);
    keyboard->SetTag(english ? EnglishTag : RussianTag);
}

namespace {

void ScaleFont(QWidget *widget, double scaleY)
{
    QFont font = widget->font();
    if (font.pointSize() > 0)
        font.setPointSize(qMax(1, RoundHalfEven(font.pointSize() * scaleY)));
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, RoundHalfEven(font.pixelSize() * scaleY)));
    widget->setFont(font);
}

} // namespace

void TControlsUtil::ScaleControls(QWidget *control, double scaleX, double scaleY)
{
    // A copy: nothing below adds or removes children, but the list is the control's.
    const QObjectList children = control->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        // Windows of their own (dialogs held by a form) are not part of its layout.
        if (!widget || widget->isWindow())
            continue;
        const QRect g = widget->geometry();
        auto *keyboard = qobject_cast<TTouchKeyboard *>(widget);
        if (keyboard) {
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
