/*
 * Presents a validator with its payout recycler to the bench as one device on one port. Notes are
 * looked up by value among the simulator's channels, and cassettes 1 and 2 are the channels worth
 * 100 and 500. The jam and cashbox flags are kept on this side so that the simulator hears only of
 * changes. InsertNote and RejectNote consult Blocker() before they touch the device.
 */
#include "NV200Devices.h"

#include <algorithm>

TNV200Devices::TNV200Devices()
    : m_frames([this] {
          const qsizetype n = m_device.Commands.size();
          m_device.Commands.clear();
          return n;
      })
{
    // The two tables share the index k, giving 20 notes of 100 and 10 of 500.
    for (int k = 0; k < 2; ++k)
        m_device.Fill(kCassetteValues[k], kStartNotes[k]);
}

bool TNV200Devices::IsOpen() const { return m_device.IsOpen(); }

TBenchDeviceSetup TNV200Devices::Setup() const
{
    TBenchDeviceSetup s;
    s.BillValidator = QStringLiteral("NV200");
    s.BillCom = kCom;
    s.Dispenser = QStringLiteral("SmartPayout");
    s.DispCom = kCom;
    s.Ports[kCom] = m_device.PortName();
    // The note counts come from the starting table, not from the present contents. The values 100
    // and 500 are written into the text, so they have to change together with kCassetteValues.
    s.Description << QStringLiteral("note recycler: ITL NV200 with Smart Payout (eSSP) on %1 (COM%2), validator and dispenser, "
                                    "notes %3; it holds %4 notes of 100 (cassette 1) and %5 notes of 500 (cassette 2)")
                         .arg(m_device.PortName())
                         .arg(kCom)
                         .arg(ValueList(NoteValues()))
                         .arg(kStartNotes[0])
                         .arg(kStartNotes[1]);
    return s;
}

QList<int> TNV200Devices::NoteValues() const
{
    QList<int> values;
    for (const auto &c : m_device.Channels)
        values << int(c.Value);
    return Distinct(values);
}

int TNV200Devices::ChannelOf(int value) const
{
    // The list counts from 0 and channels from 1, hence the + 1. Testing for a positive value
    // first also keeps a negative one from turning into a huge quint32.
    for (size_t i = 0; i < m_device.Channels.size(); ++i)
        if (value > 0 && m_device.Channels[i].Value == quint32(value))
            return int(i) + 1;
    return 0;
}

bool TNV200Devices::Accepting(int channel) const
{
    // A set bit in Inhibits() means the channel is accepted, and channel n is bit n - 1: channel 3
    // tests 1 << 2, which is 4. The range check comes before the shift, so the shift stays within
    // 0 to 15.
    return m_device.Enabled() && channel >= 1 && channel <= 16 && (m_device.Inhibits() & (1u << (channel - 1)));
}

TBenchResult TNV200Devices::InsertNote(int value)
{
    const int channel = ChannelOf(value);
    if (!channel)
        return UnknownNote(value);
    if (const QString blocker = Blocker(); !blocker.isEmpty())
        return TBenchResult::Refused(blocker);
    // Taken before the note goes in, so the answer reflects the state the note met.
    const bool accepting = Accepting(channel);
    m_device.InsertNote(channel); // a note it is not enabled for it refuses by itself
    return NoteAnswer(accepting, value);
}

TBenchResult TNV200Devices::RejectNote()
{
    if (const QString blocker = Blocker(); !blocker.isEmpty())
        return TBenchResult::Refused(blocker);
    m_device.RejectNote(0); // read, never recognised, given back
    ++m_rejected;
    return TBenchResult::Done(QStringLiteral("the validator rejects an unknown note"));
}

TBenchResult TNV200Devices::SetJammed(bool jammed)
{
    // Only a change reaches the simulator: asking for a jam twice jams one note, and clearing when
    // nothing is jammed does nothing. The reply is the same either way.
    if (jammed != m_jammed) {
        if (jammed)
            m_device.JamNote(0);
        else
            m_device.ClearJam();
    }
    m_jammed = jammed;
    return JamAnswer(jammed);
}

TBenchResult TNV200Devices::SetCashboxOut(bool out)
{
    if (out != m_cashboxOut) {
        if (out)
            m_device.RemoveCashbox();
        else
            m_device.ReplaceCashbox();
    }
    m_cashboxOut = out;
    return CashboxAnswer(out);
}

TBenchResult TNV200Devices::EmptyCassette(int number) { return LoadCassette(number, 0); }

TBenchResult TNV200Devices::LoadCassette(int number, int count)
{
    if (const TBenchResult check = CheckCassette(number, CassetteCount()); !check.Ok)
        return check;
    TNV200Simulator::TChannel *c = m_device.ChannelByValue(kCassetteValues[number - 1]);
    // A negative count restores the starting load, and anything above 65535 is capped so the cast
    // cannot wrap.
    c->Stored = quint16(count < 0 ? kStartNotes[number - 1] : std::min(count, 0xFFFF));
    return CassetteAnswer(number, c->Stored, int(c->Value));
}

QStringList TNV200Devices::Status() const
{
    QStringList s;
    s << QStringLiteral("validator=") + (m_device.Enabled() ? QStringLiteral("idling") : QStringLiteral("disabled"));
    // Needs at least one accepted channel as well, so a device enabled with an empty mask reports
    // validator=idling but enabled=no.
    s << QStringLiteral("enabled=") + (m_device.Enabled() && m_device.Inhibits() ? QStringLiteral("yes") : QStringLiteral("no"));
    s << QStringLiteral("stacked=%1").arg(m_device.Cashbox.size());
    s << QStringLiteral("stored=%1").arg(m_device.StoredNotes());
    s << QStringLiteral("rejected=%1").arg(m_rejected);
    s << QStringLiteral("cashbox=") + (m_cashboxOut ? QStringLiteral("out") : QStringLiteral("in"));
    s << QStringLiteral("jam=") + (m_jammed ? QStringLiteral("yes") : QStringLiteral("no"));
    s << QStringLiteral("frames=%1").arg(m_frames.Count());
    // The outer loop runs over cassettes so that cassette1 is listed before cassette2 whatever the
    // channel order; at the start the first reads cassette1=20x100.
    for (int k = 0; k < 2; ++k)
        for (const auto &c : m_device.Channels)
            if (c.Value == kCassetteValues[k])
                s << QStringLiteral("cassette%1=%2x%3").arg(k + 1).arg(c.Stored).arg(c.Value);
    s << QStringLiteral("paid_out=%1").arg(m_device.PaidOut());
    return s;
}
