#pragma once
// Chooses the main form the INI file asks for, then opens the day log.
// Never shown itself; lives until the program ends.
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class TfrmSelector : public QObject {
    Q_OBJECT
public:
    enum class TMainFormKind { None, Main, Alternate };

    /// Creates the main form of a kind; the owner of the program sets it.
    /// Without one, or when it makes none, the chosen kind is only logged and the program ends.
    using TFormFactory = std::function<QWidget *(TMainFormKind)>;

    /// Runs the creation handler at once: INI file, form choice, day log.
    TfrmSelector(const QString &iniFileName, const QString &logFolder, TFormFactory factory = {});
    ~TfrmSelector() override;

    TMainFormKind Chosen() const { return m_chosen; }
    QWidget *MainForm() const { return m_form; }
    /// False when the program is to end once the event loop starts.
    bool KeepRunning() const { return m_keepRunning; }

    /// "MAIN"/"ALT" in any case; anything else is None.
    static TMainFormKind KindOf(const QString &terminal);
    static QString KindName(TMainFormKind kind);
    /// <folder>/logs/<yyyymmdd>.log of Day, whatever the regional settings.
    static QString DayLogName(const QString &folder, const QDate &day);

private:
    void FormCreate(const QString &iniFileName, const QString &logFolder);

    TFormFactory m_factory;
    TMainFormKind m_chosen = TMainFormKind::None;
    QWidget *m_form = nullptr;
    bool m_keepRunning = false;
};
