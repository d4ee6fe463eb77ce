#pragma once
// The operator's entry of the bill acceptor's limits: a note count and a sum,
// typed on two digit pads; 0 means no limit.
#include "KioskFrame.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TTouchKeyboard;

class TfrmBillOptions : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmBillOptions(QWidget *owner, bool assignPicture, const QPixmap &picture);

    static constexpr int BillLimitLength = 4;
    static constexpr int BillSumLimitLength = 6;

    /// The shown value; text that is no number, or a negative one, reads as 0.
    int BillLimit() const;
    void SetBillLimit(int value);
    int BillSumLimit() const;
    void SetBillSumLimit(int value);

    /// Re-arms the replacement of the shown values by the first key.
    void ShowFrame() override;

    void btn1Click();
    void btn2Click();
    void kbdBillLimitKeyClick(int key);
    void kbdBillSumLimitKeyClick(int key);

    QLabel *lbl1, *lbl2, *lbl3, *lbl4;
    QLineEdit *edtBillLimit, *edtBillSumLimit;
    TTouchKeyboard *kbdBillLimit, *kbdBillSumLimit;
    QPushButton *btn1, *btn2;

private:
    static void EnterDigit(QLineEdit *edit, bool &firstKey, int maxLength, int key);

    bool m_billLimitFirstKey = true;
    bool m_billSumLimitFirstKey = true;
};
