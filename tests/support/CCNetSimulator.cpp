#include "CCNetSimulator.h"

#include <QTimer>

namespace {

// Device states of CCNET as the device reports them.
enum : quint8 {
    // These values serve both as m_state and as the first data byte of a poll reply. The illegal
    // command, cassette and jam codes are only sent, never stored in m_state.
    kPowerUp = 0x10,
    kInitialize = 0x13,
    kIdling = 0x14,
    kAccepting = 0x15,
    kStacking = 0x17,
    kReturning = 0x18,
    kDisabled = 0x19,
    kRejecting = 0x1C,
    kIllegalCommand = 0x30,
    kCassetteFull = 0x41,
    kCassetteOut = 0x42,
    kJammed = 0x43,
    kEscrow = 0x80,
    kStacked = 0x81,
    kReturned = 0x82,
};

constexpr char kAckByte = 0x00;
constexpr char kNakByte = char(0xFF);
constexpr quint8 kRejectInsertion = 0x60;

QByteArray Byte(quint8 b) { return QByteArray(1, char(b)); }

} // namespace

TCCNetSimulator::TCCNetSimulator() : BillTable(120, '\0')
{
    // The usual Russian table: 10, 50, 100, 500, 1000, 5000 at types 0 to 5.
    SetBill(0, 1, "RUS", 1);
    SetBill(1, 5, "RUS", 1);
    SetBill(2, 1, "RUS", 2);
    SetBill(3, 5, "RUS", 2);
    SetBill(4, 1, "RUS", 3);
    SetBill(5, 5, "RUS", 3);

    m_pty.OnReceived = [this](const QByteArray &chunk) { TakeBytes(chunk); };
}

TCCNetSimulator::~TCCNetSimulator() = default;

void TCCNetSimulator::SetBill(int type, quint8 digit, const char *country, quint8 power)
{
    // Each type takes five bytes, so type 3 starts at byte 15. The 120-byte table has room for
    // types 0 to 23, and country must hold at least three letters.
    char *e = BillTable.data() + type * 5;
    e[0] = char(digit);
    e[1] = country[0];
    e[2] = country[1];
    e[3] = country[2];
    e[4] = char(power);
}

quint16 TCCNetSimulator::Crc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char c : bytes) {
        // The CRC starts at 0 and works from the low bit with the reflected polynomial 0x8408; the
        // single byte 0x01 gives 0x1189.
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray TCCNetSimulator::ReplyFrame(const QByteArray &data)
{
    QByteArray f;
    // The length byte counts the whole frame: two header bytes, itself, the data and two CRC
    // bytes. A one-byte ACK therefore has length 6.
    f.append(char(0x02)).append(char(0x03)).append(char(data.size() + 5)).append(data);
    const quint16 crc = Crc16(f);
    f.append(char(crc & 0xFF)).append(char(crc >> 8));
    return f;
}

int TCCNetSimulator::CountOf(quint8 command) const
{
    int n = 0;
    for (const TFrame &f : Received)
        n += f.Command == command;
    return n;
}

bool TCCNetSimulator::InsertNote(int billType)
{
    if (m_state != kIdling && m_state != kDisabled)
        return false;
    if (m_state == kDisabled)
        return false; // a disabled device does not draw the note in
    m_note = billType;
    // Bit N of the mask enables type N, so type 2 needs 0x04. A note refused here still returns
    // true, because the device did draw it in.
    if (!(m_mask & (1u << billType))) {
        m_state = kRejecting;
        return true;
    }
    m_state = kAccepting;
    m_phaseLeft = 1;
    return true;
}

bool TCCNetSimulator::RejectNote()
{
    if (m_state != kIdling)
        return false;
    m_note = -1;
    m_state = kRejecting;
    return true;
}

void TCCNetSimulator::PowerUp()
{
    m_mask = 0;
    m_note = -1;
    m_awaitAck = false;
    m_state = kPowerUp;
}

void TCCNetSimulator::DropEnable()
{
    // A note already under way keeps its state; AfterNote finds the empty mask later and goes to
    // disabled.
    m_mask = 0;
    if (m_state == kIdling)
        m_state = kDisabled;
}

void TCCNetSimulator::ForceEscrow(int billType)
{
    m_note = billType;
    m_state = kEscrow;
}

void TCCNetSimulator::ForceStacking(int billType)
{
    m_note = billType;
    m_state = kStacking;
    m_phaseLeft = StackingPolls;
}

void TCCNetSimulator::ForceStacked(int billType)
{
    m_note = billType;
    m_state = kStacked;
    IntoCashbox();
}

void TCCNetSimulator::SplitReplyTo(quint8 command, int firstBytes, int delayMs)
{
    m_splitCommand = command;
    m_splitFirst = firstBytes;
    m_splitDelay = delayMs;
}

void TCCNetSimulator::WriteRaw(const QByteArray &bytes)
{
    m_pty.Write(bytes);
}

void TCCNetSimulator::TakeBytes(const QByteArray &chunk)
{
    m_rx.append(chunk);
    for (;;) {
        while (!m_rx.isEmpty() && !(m_rx.size() >= 2 ? m_rx.startsWith("\x02\x03") : m_rx[0] == 0x02))
            m_rx.remove(0, 1);
        if (m_rx.size() < 3)
            return;
        const int lng = quint8(m_rx[2]);
        if (lng < 6) {
            m_rx.remove(0, 1);
            continue;
        }
        if (m_rx.size() < lng)
            return;
        const QByteArray frame = m_rx.left(lng);
        m_rx.remove(0, lng);
        const quint16 crc = quint16(quint8(frame[lng - 2]) | (quint8(frame[lng - 1]) << 8));
        if (Crc16(frame.left(lng - 2)) != crc) {
            if (!m_silent)
                Reply(QByteArray(1, kNakByte));
            continue;
        }
        HandleFrame(quint8(frame[3]), frame.mid(4, lng - 6));
    }
}

void TCCNetSimulator::HandleFrame(quint8 command, const QByteArray &data)
{
    Received.append({command, data});
    if (m_silent)
        return;
    if (command == 0x00) { // the controller's ACK ends a one-shot state
        if (m_awaitAck && m_loseAcks > 0) {
            --m_loseAcks;
            return;
        }
        if (m_awaitAck) {
            m_awaitAck = false;
            if (m_state == kStacked)
                ++m_stackedCount;
            if (m_state == kReturned)
                ++m_returnedCount;
            AfterNote();
        }
        return;
    }
    if (command == 0xFF)
        return;
    m_command = command;
    if (m_nakNext > 0) {
        --m_nakNext;
        Reply(QByteArray(1, kNakByte));
        return;
    }
    switch (command) {
    case 0x30: // RESET
        Reply(QByteArray(1, kAckByte));
        // A note on its way into the stacker falls into the cashbox all the
        // same, and is never reported; one before that goes back to the player.
        if (m_state == kStacking)
            IntoCashbox();
        m_state = kInitialize;
        m_initLeft = InitPolls;
        m_mask = 0;
        m_note = -1;
        m_awaitAck = false;
        break;
    case 0x31: { // GET STATUS
        QByteArray status;
        status.append(char(m_mask >> 16)).append(char(m_mask >> 8)).append(char(m_mask)).append(3, '\0');
        Reply(status);
        break;
    }
    case 0x33: // POLL
        Reply(PollReply());
        break;
    case 0x34: // ENABLE BILL TYPES
        if (data.size() != 6) {
            Reply(Byte(kIllegalCommand));
            break;
        }
        m_mask = (quint32(quint8(data[0])) << 16) | (quint32(quint8(data[1])) << 8) | quint8(data[2]);
        Reply(QByteArray(1, kAckByte));
        if (m_state == kIdling || m_state == kDisabled)
            m_state = m_mask ? kIdling : kDisabled;
        break;
    case 0x35: // STACK
        Reply(QByteArray(1, kAckByte));
        if (m_state == kEscrow) {
            m_state = kStacking;
            m_phaseLeft = StackingPolls;
        }
        break;
    case 0x36: // RETURN
        Reply(QByteArray(1, kAckByte));
        if (m_state == kEscrow) {
            m_state = kReturning;
            m_phaseLeft = 1;
        }
        break;
    case 0x37: // IDENTIFICATION
        Reply(PartNumber.left(15).leftJustified(15, ' ') + SerialNumber.left(12).leftJustified(12, ' ')
              + AssetNumber.left(7).leftJustified(7, '\0'));
        break;
    case 0x38: // HOLD
        Reply(QByteArray(1, kAckByte));
        break;
    case 0x41: // GET BILL TABLE
        Reply(BillTable);
        break;
    default:
        Reply(Byte(kIllegalCommand));
        break;
    }
}

QByteArray TCCNetSimulator::PollReply()
{
    if (m_cassetteOut)
        return Byte(kCassetteOut);
    if (m_cassetteFull)
        return Byte(kCassetteFull);
    if (m_jammed)
        return Byte(kJammed);
    switch (m_state) {
    case kInitialize:
        if (--m_initLeft <= 0)
            m_state = m_mask ? kIdling : kDisabled;
        return Byte(kInitialize);
    case kAccepting:
    case kStacking:
    case kReturning: {
        const quint8 now = m_state;
        if (--m_phaseLeft <= 0) {
            m_state = now == kAccepting ? kEscrow : now == kStacking ? kStacked : kReturned;
            if (m_state == kStacked)
                IntoCashbox();
        }
        return Byte(now);
    }
    case kEscrow:
        return Byte(kEscrow) + Byte(quint8(m_note));
    case kStacked:
    case kReturned:
        if (m_state == kStacked && !m_awaitAck && OnStackedReported)
            OnStackedReported();
        m_awaitAck = true;
        return Byte(m_state) + Byte(quint8(m_note));
    case kRejecting:
        m_awaitAck = true;
        return Byte(kRejecting) + Byte(kRejectInsertion);
    default:
        return Byte(m_state);
    }
}

int TCCNetSimulator::NominalOf(int billType) const
{
    if (billType < 0 || billType >= 24)
        return 0;
    int value = quint8(BillTable[billType * 5]);
    for (int i = 0; i < quint8(BillTable[billType * 5 + 4]); ++i)
        value *= 10;
    return value;
}

void TCCNetSimulator::IntoCashbox()
{
    ++m_cashboxNotes;
    m_cashboxValue += NominalOf(m_note);
}

void TCCNetSimulator::AfterNote()
{
    m_note = -1;
    m_state = m_mask ? kIdling : kDisabled;
}

void TCCNetSimulator::Reply(const QByteArray &data)
{
    const QByteArray frame = ReplyFrame(data);
    // The split is used up by the first matching reply longer than m_splitFirst; a shorter one
    // goes out whole and leaves it armed.
    if (m_splitFirst > 0 && m_splitCommand == m_command && m_splitFirst < frame.size()) {
        const QByteArray rest = frame.mid(m_splitFirst);
        WriteRaw(frame.left(m_splitFirst));
        QTimer::singleShot(m_splitDelay, this, [this, rest] { WriteRaw(rest); });
        m_splitFirst = 0;
        return;
    }
    WriteRaw(frame);
}
