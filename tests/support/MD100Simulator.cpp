#include "MD100Simulator.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// Request headers the device answers (the ccTalk standard's and the MD100's own).
enum : quint8 {
    hReset = 1,
    hCommsRevision = 4,
    hStorageCounts = 94,
    hMoveNotes = 97,
    hCurrencyRevision = 145,
    hRequestMode = 152,
    hModifyMode = 153,
    hScaling = 156,
    hBillId = 157,
    hModifyBillId = 158,
    hBufferedEvents = 159,
    hBuildCode = 192,
    hRomChecksum = 197,
    hOptionFlags = 213,
    hMasterInhibit = 228,
    hInhibitStatus = 230,
    hInhibitMask = 231,
    hSoftwareRevision = 241,
    hSerialNumber = 242,
    hProductCode = 244,
    hEquipmentCategory = 245,
    hManufacturer = 246,
    hSimplePoll = 254,
};

QElapsedTimer &Clock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

QByteArray FourDigits(int v) { return QByteArray::number(v).rightJustified(4, '0').right(4); }

int Digits(const QByteArray &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : -1;
}

} // namespace

TMD100Simulator::TMD100Simulator(quint8 address) : Address(address)
{
    m_pty.OnReceived = [this](const QByteArray &chunk) { Receive(chunk); };
    SetDefaultTable();
}

TMD100Simulator::~TMD100Simulator() = default;

void TMD100Simulator::SetDefaultTable()
{
    m_entries = {};
    const quint16 notes[] = {10, 50, 100, 500, 1000, 5000};
    for (int i = 0; i < 6; ++i) {
        TEntry &e = Entry(i + 1);
        e.Country = "RU";
        e.Nominal = notes[i];
        e.Issue = 'A';
    }
    Entry(kSS1) = {"RU", 100, 'A', 0, 50, '1'};
    Entry(kSS2) = {"RU", 500, 'A', 0, 30, '1'};
    Entry(kSS3) = {"RU", 500, 'A', 0, 30, '1'};
}

quint8 TMD100Simulator::Checksum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (const char c : bytes)
        sum += quint8(c);
    return quint8((256 - sum % 256) % 256);
}

QByteArray TMD100Simulator::Frame(quint8 destination, quint8 source, quint8 header, const QByteArray &data)
{
    QByteArray f;
    f.append(char(destination)).append(char(data.size())).append(char(source)).append(char(header)).append(data);
    f.append(char(Checksum(f)));
    return f;
}

int TMD100Simulator::CountOf(quint8 header) const
{
    return int(std::count_if(Requests.begin(), Requests.end(),
                             [header](const QByteArray &f) { return quint8(f[3]) == header; }));
}

QByteArray TMD100Simulator::LastData(quint8 header) const
{
    for (auto it = Requests.rbegin(); it != Requests.rend(); ++it)
        if (quint8((*it)[3]) == header)
            return it->mid(4, quint8((*it)[1]));
    return {};
}

void TMD100Simulator::Receive(const QByteArray &chunk)
{
    // On the shared line the host hears itself, device or no device.
    if (Echo)
        m_pty.Write(chunk);
    m_held += chunk;
    for (;;) {
        if (m_held.size() < 2)
            return;
        const int size = quint8(m_held[1]) + 5;
        if (m_held.size() < size)
            return;
        const QByteArray frame = m_held.left(size);
        m_held.remove(0, size);
        if (Checksum(frame.left(size - 1)) != quint8(frame[size - 1])) {
            // Noise: the device waits for the next good frame.
            m_held.clear();
            return;
        }
        const quint8 destination = quint8(frame[0]);
        if (destination != Address && destination != 0)
            continue;
        Requests << frame;
        if (!Silent)
            Handle(quint8(frame[2]), quint8(frame[3]), frame.mid(4, size - 5));
    }
}

void TMD100Simulator::Reply(quint8 to, const QByteArray &data, quint8 header)
{
    QByteArray f = Frame(to, Address, header, data);
    if (CorruptNextReply) {
        CorruptNextReply = false;
        f[f.size() - 1] = char(f[f.size() - 1] + 1);
    }
    m_pty.Write(f);
}

QByteArray TMD100Simulator::BillId(int entry) const
{
    const TEntry &e = m_entries[size_t(entry - 1)];
    QByteArray d = e.Country.leftJustified(2, ' ').left(2);
    d += FourDigits(e.Nominal);
    d += e.Issue ? e.Issue : ' ';
    d += FourDigits(e.Count);
    d += FourDigits(e.Capacity);
    d += e.TypeDigit;
    return d;
}

void TMD100Simulator::Handle(quint8 source, quint8 header, const QByteArray &data)
{
    switch (header) {
    case hSimplePoll: Reply(source, {}); break;
    case hEquipmentCategory: Reply(source, "Bill Validator"); break;
    case hProductCode: Reply(source, ProductCode); break;
    case hBuildCode: Reply(source, "MD1"); break;
    case hManufacturer: Reply(source, "MRK"); break;
    case hSerialNumber: Reply(source, SerialNumber); break;
    case hSoftwareRevision: Reply(source, "1.07"); break;
    case hCommsRevision: Reply(source, QByteArray::fromHex("010402")); break;
    case hOptionFlags: Reply(source, QByteArray(1, '\0')); break;
    case hRomChecksum: Reply(source, QByteArray::fromHex("12345678")); break;
    case hCurrencyRevision: Reply(source, data.left(2) + "0001"); break;
    case hBillId: {
        const int entry = data.isEmpty() ? 0 : quint8(data[0]);
        if (entry >= 1 && entry <= 21)
            Reply(source, BillId(entry));
        else
            Reply(source, {});
        break;
    }
    case hScaling: {
        QByteArray d;
        d.append(char(Scaling)).append(char(0)).append(char(Decimals));
        Reply(source, d);
        break;
    }
    case hModifyMode:
        if (!data.isEmpty())
            m_mode = quint8(data[0]);
        Reply(source, {});
        break;
    case hRequestMode: Reply(source, QByteArray(1, char(m_mode))); break;
    case hInhibitMask:
        Reply(source, {});
        if (data.size() == 3)
            SetAcceptance(m_master, quint8(data[0]) | quint8(data[1]) << 8 | quint32(quint8(data[2])) << 16);
        break;
    case hMasterInhibit:
        Reply(source, {});
        if (data.size() == 1)
            SetAcceptance(data[0] != 0, m_mask);
        break;
    case hInhibitStatus: {
        QByteArray d;
        d.append(char(m_mask & 0xFF)).append(char((m_mask >> 8) & 0xFF));
        Reply(source, d);
        break;
    }
    case hStorageCounts: {
        QByteArray d;
        for (const TEntry &e : m_entries)
            d.append(char(e.Count >> 8)).append(char(e.Count & 0xFF));
        Reply(source, d);
        break;
    }
    case hMoveNotes:
        if (RefuseMoves > 0 && !data.isEmpty() && data[0] == 1) {
            --RefuseMoves;
            Reply(source, {}, 5); // NAK
            break;
        }
        Reply(source, {});
        if (data.size() == 6 && data[0] == 1 && quint8(data[1]) >= kSS1 && quint8(data[1]) <= kSS3)
            MoveOne(quint8(data[1]));
        break;
    case hModifyBillId: ModifyBillId(data); Reply(source, QByteArray(1, char(data.size() == 17 ? 0 : 1))); break;
    case hBufferedEvents: {
        QByteArray d(1, char(m_counter));
        for (const auto &[a, b] : m_buffer)
            d.append(char(a)).append(char(b));
        Reply(source, d);
        break;
    }
    case hReset:
        Reply(source, {});
        PowerUp();
        break;
    default:
        // A header this device does not know: no answer.
        break;
    }
}

void TMD100Simulator::Push(quint8 a, quint8 b)
{
    m_counter = m_counter == 255 ? 1 : quint8(m_counter + 1);
    for (size_t i = m_buffer.size() - 1; i > 0; --i)
        m_buffer[i] = m_buffer[i - 1];
    m_buffer[0] = {a, b};
}

void TMD100Simulator::Sequence(const QList<std::pair<quint8, quint8>> &events)
{
    const quint32 generation = m_generation;
    for (const auto &[a, b] : events) {
        m_nextAt = std::max(m_nextAt, Clock().elapsed()) + StepMs;
        ++m_pending;
        QTimer::singleShot(int(m_nextAt - Clock().elapsed()), this, [this, a = a, b = b, generation] {
            if (generation != m_generation)
                return;
            --m_pending;
            Push(a, b);
        });
    }
}

void TMD100Simulator::Report(quint8 a, quint8 b) { Sequence({{a, b}}); }

void TMD100Simulator::PowerUp()
{
    ++m_generation;
    m_pending = 0;
    m_counter = 0;
    m_buffer = {};
    m_master = false;
    m_mask = 0;
    m_mode = 4;
}

void TMD100Simulator::SetAcceptance(bool master, quint32 mask)
{
    const bool before = Accepting();
    m_master = master;
    m_mask = mask & 0xFFFFFF;
    const bool now = Accepting();
    if (now && !before)
        Sequence({{0, 41}, {0, 39}});
    else if ((!now && before) || (m_master && m_mask == 0))
        // The device confirms a cleared mask even when it was not accepting.
        Sequence({{0, 40}, {0, 39}});
}

int TMD100Simulator::RouteTarget(int channel) const
{
    // The stacker bit of the mode sends every note to the cashbox.
    if (m_mode & 1)
        return 0;
    const TEntry &note = m_entries[size_t(channel - 1)];
    for (int s = kSS1; s <= kSS3; ++s) {
        const TEntry &st = m_entries[size_t(s - 1)];
        if (st.Nominal == note.Nominal && st.Country == note.Country && st.Count < st.Capacity)
            return s;
    }
    return 0;
}

bool TMD100Simulator::InsertNote(int channel)
{
    if (channel < 1 || channel > 16 || !Accepting() || !(m_mask & (1u << (channel - 1))) ||
        m_entries[size_t(channel - 1)].Nominal == 0)
        return false;
    const int target = RouteTarget(channel);
    if (target == 0)
        ++m_cashbox;
    else
        ++m_entries[size_t(target - 1)].Count;
    Sequence({{quint8(channel), 1}, {quint8(channel), quint8(target)}});
    return true;
}

bool TMD100Simulator::ReturnNote(int channel)
{
    if (channel < 1 || channel > 16 || !Accepting())
        return false;
    Sequence({{quint8(channel), 1}, {0, 39}});
    return true;
}

void TMD100Simulator::MoveOne(quint8 storage)
{
    TEntry &st = Entry(storage);
    if (m_mode & 16) {
        // Mode 1: a storage is emptied into the cashbox.
        if (st.Count > 0) {
            --st.Count;
            ++m_cashbox;
        }
        Sequence({{0, 48}, {0, 42}, {0, 39}});
        return;
    }
    if (st.Count == 0 || JamAfter == 0) {
        Sequence({{0, 48}, {101, 7}, {0, 39}});
        return;
    }
    if (JamAfter > 0)
        --JamAfter;
    --st.Count;
    ++m_paidNotes;
    m_paidAmount += st.Nominal;
    Sequence({{0, 48}, {0, 1}, {0, 43}, {0, 39}});
}

void TMD100Simulator::ModifyBillId(const QByteArray &data)
{
    if (data.size() != 17)
        return;
    const int storage = quint8(data[0]);
    if (storage < kSS1 || storage > kSS3)
        return;
    TEntry &st = Entry(storage);
    const int nominal = Digits(data.mid(3, 4));
    const int maximum = Digits(data.mid(12, 4));
    if (nominal < 0 || maximum < 0)
        return;
    st.Country = data.mid(1, 2);
    st.Nominal = quint16(nominal);
    st.Issue = data[7];
    st.Capacity = maximum == 0 ? DefaultCapacity : quint16(maximum);
    Sequence({{0, 37}, {0, 39}});
}
