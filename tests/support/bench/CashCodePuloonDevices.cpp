#include "CashCodePuloonDevices.h"

namespace {

// CCNET device states as the validator reports them.
QString CcnetStateName(quint8 state)
{
    switch (state) {
    case 0x10: return QStringLiteral("power-up");
    case 0x13: return QStringLiteral("initialising");
    case 0x14: return QStringLiteral("idling");
    case 0x15: return QStringLiteral("accepting");
    case 0x17: return QStringLiteral("stacking");
    case 0x18: return QStringLiteral("returning");
    case 0x19: return QStringLiteral("disabled");
    case 0x1C: return QStringLiteral("rejecting");
    case 0x80: return QStringLiteral("escrow");
    case 0x81: return QStringLiteral("stacked");
    case 0x82: return QStringLiteral("returned");
    default: return QStringLiteral("0x%1").arg(state, 2, 16, QLatin1Char('0'));
    }
}

constexpr int kNominals[2] = {100, 500};

/// The value of a bill type in a CCNET bill table (digit x 10^power); 0 for an empty entry.
int NoteValue(const QByteArray &table, int type)
{
    const char *e = table.constData() + type * 5;
    int value = quint8(e[0]);
    for (int p = 0; p < quint8(e[4]); ++p)
        value *= 10;
    return value;
}

constexpr int kBillTypes = 24;

} // namespace

TCashCodePuloonDevices::TCashCodePuloonDevices()
    : m_dispenser(TPuloonSimulator::Model::LCDM2000), m_frames([this] {
          const qsizetype n = m_validator.Received.size();
          m_validator.Received.clear();
          return n;
      })
{
    for (int k = 0; k < 2; ++k) {
        m_dispenser.Cassettes[size_t(k)].Nominal = kNominals[k];
        m_dispenser.Cassettes[size_t(k)].Notes = kStartNotes;
    }
}

bool TCashCodePuloonDevices::IsOpen() const { return m_validator.IsOpen() && !m_dispenser.PortPath().isEmpty(); }

TBenchDeviceSetup TCashCodePuloonDevices::Setup() const
{
    TBenchDeviceSetup s;
    s.BillValidator = QStringLiteral("cashcode");
    s.BillCom = kBillCom;
    s.Dispenser = QStringLiteral("LCDM2000");
    s.DispCom = kDispCom;
    s.Ports[kBillCom] = m_validator.PortName();
    s.Ports[kDispCom] = m_dispenser.PortPath();
    s.Description << QStringLiteral("bill validator: CashCode (CCNET) on %1 (COM%2), notes %3")
                         .arg(m_validator.PortName())
                         .arg(kBillCom)
                         .arg(ValueList(NoteValues()));
    s.Description << QStringLiteral("dispenser: Puloon LCDM-2000 on %1 (COM%2), cassette 1: %3 notes of %4, "
                                    "cassette 2: %5 notes of %6")
                         .arg(m_dispenser.PortPath())
                         .arg(kDispCom)
                         .arg(kStartNotes)
                         .arg(kNominals[0])
                         .arg(kStartNotes)
                         .arg(kNominals[1]);
    return s;
}

QList<int> TCashCodePuloonDevices::NoteValues() const
{
    QList<int> values;
    for (int type = 0; type < kBillTypes; ++type)
        values << NoteValue(m_validator.BillTable, type);
    return Distinct(values);
}

int TCashCodePuloonDevices::BillTypeOf(int value) const
{
    for (int type = 0; type < kBillTypes; ++type)
        if (value > 0 && NoteValue(m_validator.BillTable, type) == value)
            return type;
    return -1;
}

QString TCashCodePuloonDevices::ValidatorState() const { return CcnetStateName(m_validator.State()); }

TBenchResult TCashCodePuloonDevices::InsertNote(int value)
{
    const int type = BillTypeOf(value);
    if (type < 0)
        return UnknownNote(value);
    if (const QString blocker = Blocker(); !blocker.isEmpty())
        return TBenchResult::Refused(blocker);
    const bool enabled = m_validator.EnabledMask() & (1u << type);
    if (!m_validator.InsertNote(type))
        return TBenchResult::Refused(
            QStringLiteral("the validator does not draw the note in (it is %1)").arg(ValidatorState()));
    return NoteAnswer(enabled, value);
}

TBenchResult TCashCodePuloonDevices::RejectNote()
{
    if (const QString blocker = Blocker(); !blocker.isEmpty())
        return TBenchResult::Refused(blocker);
    if (!m_validator.RejectNote())
        return TBenchResult::Refused(
            QStringLiteral("the validator does not draw a note in (it is %1)").arg(ValidatorState()));
    ++m_rejected;
    return TBenchResult::Done(QStringLiteral("the validator rejects an unknown note"));
}

TBenchResult TCashCodePuloonDevices::SetJammed(bool jammed)
{
    m_jammed = jammed;
    m_validator.SetJammed(jammed);
    return JamAnswer(jammed);
}

TBenchResult TCashCodePuloonDevices::SetCashboxOut(bool out)
{
    m_cashboxOut = out;
    m_validator.SetCassetteOut(out);
    return CashboxAnswer(out);
}

int TCashCodePuloonDevices::CassetteCount() const { return m_dispenser.CassetteCount(); }

TBenchResult TCashCodePuloonDevices::EmptyCassette(int number) { return LoadCassette(number, 0); }

TBenchResult TCashCodePuloonDevices::LoadCassette(int number, int count)
{
    if (const TBenchResult check = CheckCassette(number, CassetteCount()); !check.Ok)
        return check;
    auto &c = m_dispenser.Cassettes[size_t(number - 1)];
    c.Notes = count < 0 ? kStartNotes : count;
    return CassetteAnswer(number, c.Notes, c.Nominal);
}
QStringList TCashCodePuloonDevices::Status() const
{
    QStringList s;
    s << QStringLiteral("validator=") + ValidatorState();
    s << QStringLiteral("enabled=") + (m_validator.EnabledMask() ? QStringLiteral("yes") : QStringLiteral("no"));
    s << QStringLiteral("stacked=%1").arg(m_validator.Stacked());
    s << QStringLiteral("returned=%1").arg(m_validator.Returned());
    s << QStringLiteral("rejected=%1").arg(m_rejected);
    s << QStringLiteral("cashbox=") + (m_cashboxOut ? QStringLiteral("out") : QStringLiteral("in"));
    s << QStringLiteral("jam=") + (m_jammed ? QStringLiteral("yes") : QStringLiteral("no"));
    s << QStringLiteral("frames=%1").arg(m_frames.Count() + m_dispenser.Frames.size());
    for (int k = 0; k < CassetteCount(); ++k)
        s << QStringLiteral("cassette%1=%2x%3")
                 .arg(k + 1)
                 .arg(m_dispenser.Cassettes[size_t(k)].Notes)
                 .arg(m_dispenser.Cassettes[size_t(k)].Nominal);
    s << QStringLiteral("paid_out=%1").arg(m_dispenser.PaidAmount());
    return s;
}
