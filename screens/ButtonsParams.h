#pragma once
// The buttons of one menu as menu.ini describes them: a grid template, a
// default style and one section per button, each with a command that the
// menu's owner carries out.
#include <QList>
#include <QString>
#include <QStringList>

class TMemIniFile;

/// What a menu button asks its owner to do; menu.ini names them in any case.
enum TButtonCommand : quint8 {
    bcNone = 0,       // anything not named below
    bcOpenUrl = 1,    // "OpenUrl": Target in the browser frame
    bcExecFile = 2,   // "ExecFile": the program Target with Params in Directory
    bcRunGame = 3,    // "RunGame"
    bcGoOffice = 4,   // "GoOffice"
    bcGoMainMenu = 5, // "GoMainMenu"
    bcGoSuppMenu = 6, // "GoSuppMenu"
    bcNoService = 7,  // "NoService"
    bcReloadMenu = 8, // "ReloadMenu": handled by the menu itself
    bcOpenNetStore = 9, // "OpenNetStore": Target with the player's login posted
};

struct TButtonListItem {
    /// The texts marked short hold at most ShortStringLength characters.
    static constexpr int ShortStringLength = 255;

    QString Caption; // short
    quint32 Color = 0; // Windows RGB (0x00BBGGRR), as all colours here
    bool Bevel = false;
    quint32 BevelColor = 0;
    QString FontName;
    qint32 FontSize = 0;
    quint32 FontColor = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    QString Image; // short; a picture file, empty for none
    TButtonCommand Command = bcNone;
    QString Target;    // short; the URL, or the program file
    QString Params;    // short; the program's parameters as menu.ini writes them
    QString Directory; // short; the program's working folder

    /// Params as the program's argument list, split the way a Windows command
    /// line is (blanks part arguments, double quotes group them). A program is
    /// started with this list, never through a shell.
    QStringList Arguments() const;
};

class TButtonsParams {
public:
    /// Empties the list and fills it from the file (a missing file reads as empty).
    void LoadFromIni(const QString &fileName, const QString &prefix);
    /// The same from an INI file already in memory.
    void LoadFromIni(const TMemIniFile &ini, const QString &prefix);

    int Count() const { return m_items.size(); }
    /// False, leaving Item as it was, for an index off the list.
    bool GetItem(int index, TButtonListItem &item) const;
    void Add(const TButtonListItem &item);
    void Clear() { m_items.clear(); }

    /// The style of section <prefix>Buttons; only its style fields and Image count.
    const TButtonListItem &Default() const { return m_default; }

    static constexpr int MaxColumns = 65535;
    /// The grid template; -1 means worked out by the layout.
    qint32 XOffset = -1;
    qint32 YOffset = -1;
    qint32 Columns = 1; // 1 to MaxColumns
    qint32 HorSpacing = -1;
    qint32 VertSpacing = -1;

    /// The code of a command text, compared without regard to case; bcNone for any other.
    static TButtonCommand CommandFromText(const QString &text);

private:
    QList<TButtonListItem> m_items;
    TButtonListItem m_default;
};
