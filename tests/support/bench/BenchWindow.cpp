#include "BenchWindow.h"

#include "BenchControl.h"
#include "KioskBench.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

TBenchWindow::TBenchWindow(TKioskBench &bench, TBenchControl &control, QWidget *parent)
    : QWidget(parent), m_bench(bench), m_control(control)
{
    setObjectName(QStringLiteral("frmBench"));
    setWindowTitle(QStringLiteral("tervane bench"));
    auto *top = new QVBoxLayout(this);

    auto *validator = new QGroupBox(QStringLiteral("Bill validator"), this);
    auto *v = new QGridLayout(validator);
    m_note = new QComboBox(validator);
    m_note->setObjectName(QStringLiteral("cmbNote"));
    for (int value : bench.Devices().NoteValues())
        m_note->addItem(QString::number(value), value);
    m_note->setCurrentIndex(m_note->findData(100));
    auto *insert = new QPushButton(QStringLiteral("Insert note"), validator);
    insert->setObjectName(QStringLiteral("btnInsert"));
    connect(insert, &QPushButton::clicked, this, [this] { Run(QStringLiteral("insert ") + m_note->currentText()); });
    v->addWidget(m_note, 0, 0);
    v->addWidget(insert, 0, 1);
    v->addWidget(Button(QStringLiteral("btnReject"), QStringLiteral("Insert an unknown note"), QStringLiteral("reject")), 1, 0);
    v->addWidget(Toggle(QStringLiteral("btnJam"), QStringLiteral("Jam"), QStringLiteral("Clear the jam"),
                        QStringLiteral("jam"), QStringLiteral("unjam"), QStringLiteral("jam"), QStringLiteral("yes")), 1, 1);
    v->addWidget(Toggle(QStringLiteral("btnCashbox"), QStringLiteral("Remove the cashbox"), QStringLiteral("Replace the cashbox"),
                        QStringLiteral("cashbox remove"), QStringLiteral("cashbox replace"), QStringLiteral("cashbox"),
                        QStringLiteral("out")), 2, 0, 1, 2);
    top->addWidget(validator);

    auto *dispenser = new QGroupBox(QStringLiteral("Dispenser"), this);
    auto *d = new QGridLayout(dispenser);
    for (int k = 1; k <= bench.Devices().CassetteCount(); ++k) {
        d->addWidget(Button(QStringLiteral("btnEmptyCassette%1").arg(k), QStringLiteral("Empty cassette %1").arg(k),
                            QStringLiteral("cassette empty %1").arg(k)), k - 1, 0);
        d->addWidget(Button(QStringLiteral("btnLoadCassette%1").arg(k), QStringLiteral("Refill cassette %1").arg(k),
                            QStringLiteral("cassette load %1").arg(k)), k - 1, 1);
    }
    top->addWidget(dispenser);

    auto *server = new QGroupBox(QStringLiteral("Back-office server and kiosk"), this);
    auto *s = new QGridLayout(server);
    s->addWidget(Toggle(QStringLiteral("btnLink"), QStringLiteral("Drop the server link"), QStringLiteral("Restore the server link"),
                        QStringLiteral("link drop"), QStringLiteral("link restore"), QStringLiteral("link"),
                        QStringLiteral("dropped")), 0, 0);
    s->addWidget(Button(QStringLiteral("btnKioskStart"), QStringLiteral("Start the kiosk"), QStringLiteral("kiosk start")), 0, 1);
    m_players = new QLabel(server);
    m_players->setObjectName(QStringLiteral("lblPlayers"));
    m_players->setWordWrap(true);
    s->addWidget(m_players, 1, 0, 1, 2);
    top->addWidget(server);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_status);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("memLog"));
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(2000);
    m_log->setMinimumSize(560, 200);
    top->addWidget(m_log, 1);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(500);
    connect(m_refresh, &QTimer::timeout, this, &TBenchWindow::Refresh);
    m_refresh->start();
    Refresh();
}

QPushButton *TBenchWindow::Button(const QString &name, const QString &text, const QString &command)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, command] { Run(command); });
    return b;
}

QPushButton *TBenchWindow::Toggle(const QString &name, const QString &offText, const QString &onText,
                                  const QString &onCommand, const QString &offCommand, const QString &key,
                                  const QString &onValue)
{
    auto *b = new QPushButton(offText, this);
    b->setObjectName(name);
    b->setCheckable(true);
    connect(b, &QPushButton::toggled, this, [this, b, offText, onText, onCommand, offCommand](bool on) {
        b->setText(on ? onText : offText);
        Run(on ? onCommand : offCommand);
    });
    m_toggles.append({b, offText, onText, key, onValue});
    return b;
}

QString TBenchWindow::Run(const QString &command)
{
    const QString reply = m_control.Execute(command);
    AddLine(QStringLiteral("> %1: %2").arg(command, reply));
    Refresh();
    return reply;
}

void TBenchWindow::AddLine(const QString &line) { m_log->appendPlainText(line); }

void TBenchWindow::Refresh()
{
    const QString status = m_control.Execute(QStringLiteral("status"));
    const QString items = status.mid(status.indexOf(u' ') + 1);
    m_status->setText(items);
    const QStringList list = items.split(u' ');
    for (const TToggle &t : m_toggles) {
        const bool on = list.contains(t.Key + u'=' + t.OnValue);
        if (t.Button->isChecked() == on)
            continue;
        const QSignalBlocker quiet(t.Button);
        t.Button->setChecked(on);
        t.Button->setText(on ? t.OnText : t.OffText);
    }
    const QString players = m_control.Execute(QStringLiteral("accounts"));
    m_players->setText(QStringLiteral("Players (login/password/balance): ") + players.mid(players.indexOf(u' ') + 1));
}
