/*
 * Presents one simulated note recycler to the bench as both validator and dispenser. Notes go in
 * by value: the value is turned into a channel from 1 to 16, and the device's own answer decides
 * the reply. Storage counts and the jam setting live in the simulator, so Setup, LoadCassette and
 * Status work on the same entries and cannot drift apart.
 */
#include "MD100Devices.h"

#include <algorithm>

namespace {
constexpr int kChannels = 16;
} // namespace

TMD100Devices::TMD100Devices()
    : m_frames([this] {
          // Reads the size before clearing, so each request is counted once: five logged requests
          // give 5, and a second call straight after gives 0.
          const qsizetype n = m_device.Requests.size();
          m_device.Requests.clear();
          return n;
      })
{
    for (int k = 0; k < 3; ++k)
        m_device.Entry(TMD100Simulator::kSS1 + k).Count = quint16(kStartNotes[k]);
}

bool TMD100Devices::IsOpen() const { return m_device.IsOpen(); }

TBenchDeviceSetup TMD100Devices::Setup() const
{
    TBenchDeviceSetup s;
    s.BillValidator = QStringLiteral("MD100");
    s.BillCom = kCom;
    s.Dispenser = QStringLiteral("MD100");
    s.DispCom = kCom;
    s.Ports[kCom] = m_device.PortName();
    // The device reports its notes' country; the kiosk takes only those of this one.
    s.Options[QStringLiteral("BillCountryCode")] = QStringLiteral("RU");
    QStringList storages;
    // The counts are those at the time of the call, not the starting ones. %1 stands twice in the
    // text and a single arg fills both places.
    for (int k = 0; k < 3; ++k)
        storages << QStringLiteral("cassette %1 (SS%1): %2 notes of %3")
                        .arg(k + 1)
                        .arg(m_device.Entry(TMD100Simulator::kSS1 + k).Count)
                        .arg(m_device.Entry(TMD100Simulator::kSS1 + k).Nominal);
    s.Description << QStringLiteral("note recycler: Merkur MD100 (ccTalk) on %1 (COM%2), validator and dispenser, notes %3; %4")
                         .arg(m_device.PortName())
                         .arg(kCom)
                         .arg(ValueList(NoteValues()), storages.join(QStringLiteral(", ")));
    return s;
}

QList<int> TMD100Devices::NoteValues() const
{
    QList<int> values;
    for (int ch = 1; ch <= kChannels; ++ch)
        values << m_device.Entry(ch).Nominal;
    return Distinct(values);
}

int TMD100Devices::ChannelOf(int value) const
{
    // The test for a positive value keeps 0 from matching a channel whose nominal is 0. Channels
    // start at 1, which leaves 0 free to mean not found.
    for (int ch = 1; ch <= kChannels; ++ch)
        if (value > 0 && m_device.Entry(ch).Nominal == value)
            return ch;
    return 0;
}

TBenchResult TMD100Devices::InsertNote(int value)
{
    const int channel = ChannelOf(value);
    if (!channel)
        return UnknownNote(value);
    // A note it is not accepting is rejected at the slot.
    return NoteAnswer(m_device.InsertNote(channel), value);
}

TBenchResult TMD100Devices::RejectNote()
{
    // The device reads a note, holds it and gives it back; it does so only while accepting.
    if (!m_device.ReturnNote(1))
        return TBenchResult::Refused(QStringLiteral("the validator does not draw a note in (it is not accepting)"));
    // Reached only when the device drew the note in, so a refused attempt leaves the count as it
    // was.
    ++m_rejected;
    return TBenchResult::Done(QStringLiteral("the validator gives a note back"));
}

TBenchResult TMD100Devices::SetJammed(bool jammed)
{
    // JamAfter is the only record of the jam: 0 stops the payout before any note is out, -1 means
    // no jam, and Status tests it with >= 0.
    m_device.JamAfter = jammed ? 0 : -1;
    return TBenchResult::Done(jammed ? QStringLiteral("the next payout jams at its first note")
                                     : QStringLiteral("the jam is cleared"));
}

TBenchResult TMD100Devices::SetCashboxOut(bool)
{
    return TBenchResult::Refused(QStringLiteral("the simulated MD100 has no cashbox to take out"));
}

TBenchResult TMD100Devices::EmptyCassette(int number) { return LoadCassette(number, 0); }

TBenchResult TMD100Devices::LoadCassette(int number, int count)
{
    // The number must be checked first, because number - 1 indexes both the start table and the
    // storage entries.
    if (const TBenchResult check = CheckCassette(number, CassetteCount()); !check.Ok)
        return check;
    TMD100Simulator::TEntry &e = m_device.Entry(TMD100Simulator::kSS1 + number - 1);
    // A negative count restores the starting load, so -1 on cassette 2 gives 10 notes. Large
    // counts are capped before the cast: 70000 becomes 65535, where a bare quint16 would wrap to
    // 4464.
    e.Count = quint16(count < 0 ? kStartNotes[number - 1] : std::min(count, 0xFFFF));
    return CassetteAnswer(number, e.Count, e.Nominal);
}

QStringList TMD100Devices::Status() const
{
    QStringList s;
    s << QStringLiteral("validator=") + (m_device.Accepting() ? QStringLiteral("idling") : QStringLiteral("disabled"));
    s << QStringLiteral("enabled=") + (m_device.Accepting() ? QStringLiteral("yes") : QStringLiteral("no"));
    s << QStringLiteral("stacked=%1").arg(m_device.Cashbox());
    s << QStringLiteral("rejected=%1").arg(m_rejected);
    s << QStringLiteral("cashbox=in");
    s << QStringLiteral("jam=") + (m_device.JamAfter >= 0 ? QStringLiteral("yes") : QStringLiteral("no"));
    s << QStringLiteral("frames=%1").arg(m_frames.Count());
    for (int k = 0; k < 3; ++k) {
        const TMD100Simulator::TEntry &e = m_device.Entry(TMD100Simulator::kSS1 + k);
        s << QStringLiteral("cassette%1=%2x%3").arg(k + 1).arg(e.Count).arg(e.Nominal);
    }
    s << QStringLiteral("paid_out=%1").arg(m_device.PaidAmount());
    return s;
}
