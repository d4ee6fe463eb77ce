#include "BillOptionsFrame.h"

#include "TouchKeyboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int BackspaceKey = 10;

// Empty text and a number too large for int both make toInt fail, so they read as 0, the same as
// no limit.
int ReadLimit(const QLineEdit *edit)
{
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

QString LimitText(int value)
{
    return QString::number(value < 0 ? 0 : value);
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry, int pointSize)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1StringView(name));
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setGeometry(geometry);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QLatin1StringView(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    QFont font = edit->font();
    font.setPointSize(20);
    edit->setFont(font);
    edit->setGeometry(geometry);
    return edit;
}

// Every key only reports its number: the fields are read-only and the
// frame's handlers do the typing.
TTouchKeyboard *MakePad(QWidget *parent, const char *name, QPoint place)
{
    auto *pad = TTouchKeyboard::DigitPad(parent, QLatin1StringView(name), false);
    pad->move(place);
    return pad;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1StringView(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

TfrmBillOptions::TfrmBillOptions(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmBillOptions"));
    lbl1 = MakeLabel(this, "lbl1", QStringLiteral("Ограничения на прием купюроприемника"), QRect(200, 30, 624, 40), 20);
    lbl1->setAlignment(Qt::AlignCenter);
    lbl2 = MakeLabel(this, "lbl2", QStringLiteral("Максимальное количество купюр"), QRect(60, 110, 420, 30), 14);
    lbl3 = MakeLabel(this, "lbl3", QStringLiteral("Максимальная сумма"), QRect(560, 110, 420, 30), 14);
    lbl4 = MakeLabel(this, "lbl4", QStringLiteral("(0 - не ограничивать)"), QRect(560, 140, 420, 24), 11);

    edtBillLimit = MakeEdit(this, "edtBillLimit", QRect(60, 180, 160, 44));
    edtBillSumLimit = MakeEdit(this, "edtBillSumLimit", QRect(560, 180, 160, 44));

    kbdBillLimit = MakePad(this, "kbdBillLimit", QPoint(240, 180));
    kbdBillLimit->OnKeyClick = [this](TTouchKeyboard *, int key) { kbdBillLimitKeyClick(key); };
    kbdBillSumLimit = MakePad(this, "kbdBillSumLimit", QPoint(740, 180));
    kbdBillSumLimit->OnKeyClick = [this](TTouchKeyboard *, int key) { kbdBillSumLimitKeyClick(key); };

    btn1 = MakeButton(this, "btn1", QStringLiteral("Назад"), QRect(60, 560, 220, 60));
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    btn2 = MakeButton(this, "btn2", QStringLiteral("Сохранить"), QRect(744, 560, 220, 60));
    connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
}

int TfrmBillOptions::BillLimit() const { return ReadLimit(edtBillLimit); }
void TfrmBillOptions::SetBillLimit(int value) { edtBillLimit->setText(LimitText(value)); }
int TfrmBillOptions::BillSumLimit() const { return ReadLimit(edtBillSumLimit); }
void TfrmBillOptions::SetBillSumLimit(int value) { edtBillSumLimit->setText(LimitText(value)); }

void TfrmBillOptions::ShowFrame()
{
    // Without this, digits would be added to the old value: with 500 shown, a first key 2 must
    // give 2, not 5002.
    m_billLimitFirstKey = true;
    m_billSumLimitFirstKey = true;
    TBaseKioskFrame::ShowFrame();
}

void TfrmBillOptions::btn1Click()
{
    FrameResult = -1;
    CloseFrame();
}

void TfrmBillOptions::btn2Click()
{
    FrameResult = 0;
    CloseFrame();
}

void TfrmBillOptions::kbdBillLimitKeyClick(int key)
{
    EnterDigit(edtBillLimit, m_billLimitFirstKey, BillLimitLength, key);
}

void TfrmBillOptions::kbdBillSumLimitKeyClick(int key)
{
    EnterDigit(edtBillSumLimit, m_billSumLimitFirstKey, BillSumLimitLength, key);
}

void TfrmBillOptions::EnterDigit(QLineEdit *edit, bool &firstKey, int maxLength, int key)
{
    QString text = edit->text();
    if (firstKey) {
        text.clear();
        firstKey = false;
    }
    if (key >= 0 && key <= 9) {
        // A digit beyond maxLength is dropped and the text stays as it was.
        if (text.size() < maxLength)
            text += QChar(u'0' + key);
        // Leading zeros go but the last character stays: 0 then 5 gives 05 and then 5, while 0
        // then 0 falls back to 0.
        while (text.size() >= 2 && text.startsWith(u'0'))
            text.remove(0, 1);
    } else if (key == BackspaceKey) {
        // Chopping an empty text does nothing, so backspace as the first key turns the whole old
        // value into 0.
        text.chop(1);
        if (text.isEmpty())
            text = QStringLiteral("0");
    }
    edit->setText(text);
}
