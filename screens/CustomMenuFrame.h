#pragma once
// A menu of large touch buttons built from a section family of menu.ini. The
// frame builds, lays out and reports the click; its owner carries the command
// out in OnFrameClose, reading Command and the Command* texts.
#include "ButtonsParams.h"
#include "KioskFrame.h"

#include <vector>

class QLabel;
class QPushButton;

class TfrmCustomMenu : public TBaseKioskFrame {
    Q_OBJECT
public:
    TfrmCustomMenu(QWidget *owner, bool assignPicture, const QPixmap &picture);
    ~TfrmCustomMenu() override;

    /// Reads the buttons of sections Prefix* of FileName afresh and builds
    /// them; without any, the frame shows a notice naming the file and the menu.
    void Load(const QString &fileName, const QString &prefix);
    /// Lays the buttons out on the frame's present size, then shows it.
    void ShowFrame() override;

    /// Of the last clicked button.
    TButtonCommand Command() const { return m_command; }
    QString CommandURL() const { return m_lastItem.Target; }
    QString CommandParams() const { return m_lastItem.Params; }
    /// The parameters as an argument list for starting the program (no shell).
    QStringList CommandArguments() const { return m_lastItem.Arguments(); }
    QString CommandDirectory() const { return m_lastItem.Directory; }
    const TButtonListItem &LastItem() const { return m_lastItem; }

    /// The click of every menu button (its "Tag" property is its item's index):
    /// commands close the frame with 0, ReloadMenu reloads it from the event
    /// loop and leaves it open, an unknown command does nothing.
    void ButtonClick(QPushButton *sender);

    int ButtonCount() const { return int(m_buttons.size()); }
    /// The created button of item Index ("MenuButton" + Index), or null.
    QPushButton *Buttons(int index) const;
    const TButtonsParams &Params() const { return m_params; }
    /// The notice shown while the menu has no buttons; null before the first such load.
    QLabel *Notice() const { return m_notice; }

    /// One grid axis: Count items of Size in a container of Length. A negative
    /// Offset or Pitch is worked out (centred, gaps equal), halves to even.
    static void CenterGridAxis(int count, int size, int length, int &offset, int &pitch);

private:
    void BuildButtons();
    void ClearButtons();
    void LayoutButtons();
    void WMReloadMenu();
    void ShowNotice();

    TButtonsParams m_params;
    std::vector<QPushButton *> m_buttons;
    TButtonCommand m_command = bcNone;
    TButtonListItem m_lastItem;
    QString m_fileName;
    QString m_prefix;
    QLabel *m_notice = nullptr;
};
