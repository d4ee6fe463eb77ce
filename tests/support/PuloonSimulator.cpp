/*
 * Plays a two-dialect cash dispenser on a pseudo-terminal, with the model choosing frame id 0x50
 * or 0x30. Incoming bytes are gathered into a frame, checked and answered with ACK or NAK; the
 * reply is then queued in m_pending and sent after ReplyDelayMs. It stays queued until the host
 * sends ACK, while a NAK or the repeat timer sends it again. Notes leave the cassettes when the
 * reply is built, not when it is delivered, so a lost or spoilt reply still stands for money paid.
 * Fault counters are used up one per affected frame.
 */
#include "PuloonSimulator.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

constexpr quint8 SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15;

// Two ASCII digits, clamped to the range the field can hold: 7 gives "07" and 120 gives "99".
QByteArray Digits(int n)
{
    n = std::clamp(n, 0, 99);
    return QByteArray(1, char('0' + n / 10)) + char('0' + n % 10);
}

// A frame too short for the field reads as 0. The empty frame used to build a stray reply
// therefore asks a payout command for no notes.
int FromDigits(const QByteArray &frame, int pos)
{
    if (pos + 1 >= frame.size())
        return 0;
    return (frame[pos] - '0') * 10 + (frame[pos + 1] - '0');
}

} // namespace

TPuloonSimulator::TPuloonSimulator(Model model, QObject *parent) : QObject(parent), m_model(model)
{
    if (!m_pty.IsOpen())
        throw std::runtime_error("openpty failed");
    ResetError = GoodCode();
    m_pty.OnReceived = [this](const QByteArray &chunk) {
        for (char c : chunk)
            HandleByte(quint8(c));
    };
    m_repeatTimer = new QTimer(this);
    m_repeatTimer->setSingleShot(true);
    connect(m_repeatTimer, &QTimer::timeout, this, [this] {
        Repeat();
    });
}

TPuloonSimulator::~TPuloonSimulator() = default;

// Stuck notes count as paid because they have left the cassette: 2 exited and 1 stuck at nominal
// 100 make 300.
int TPuloonSimulator::PaidAmount() const
{
    int sum = 0;
    for (const Cassette &c : Cassettes)
        sum += (c.Exited + c.Stuck) * c.Nominal;
    return sum;
}

// m_delayed is checked as well because a scheduled send can outlive its queue entry when the
// host's ACK comes early.
bool TPuloonSimulator::Idle() const { return m_pending.isEmpty() && m_delayed == 0 && !m_inFrame; }

void TPuloonSimulator::Write(const QByteArray &bytes)
{
    m_pty.Write(bytes);
}

void TPuloonSimulator::HandleByte(quint8 b)
{
    // Inside a frame every byte is data, so values equal to ACK, NAK or EOT have no control
    // meaning here.
    if (m_inFrame) {
        m_frame.append(char(b));
        // Tested before the ETX comparison because the byte after ETX is the checksum, which may
        // have any value, 0x03 included.
        if (m_sawEtx) {
            m_inFrame = false;
            HandleFrame(m_frame);
        } else if (b == ETX) {
            m_sawEtx = true;
        }
        return;
    }
    if (b == EOT) {
        m_frame = QByteArray(1, char(b));
        m_inFrame = true;
        m_sawEtx = false;
    } else if (b == ACK) {
        ++HostAcks;
        m_repeatTimer->stop();
        // The ACK releases only the head of the queue. If a stray reply was first, the real one
        // follows at once with a fresh repeat count.
        if (!m_pending.isEmpty())
            m_pending.removeFirst();
        m_repeats = 0;
        if (!m_pending.isEmpty())
            SendCurrent(true);
    } else if (b == NAK) {
        ++HostNaks;
        m_repeatTimer->stop();
        Repeat();
    }
}

void TPuloonSimulator::HandleFrame(const QByteArray &frame)
{
    Frames << frame;
    const quint8 id = IsLcdm() ? 0x50 : 0x30;
    quint8 bcc = 0;
    for (qsizetype i = 0; i + 1 < frame.size(); ++i)
        bcc ^= quint8(frame[i]);
    // Six bytes is the shortest frame: EOT, id, STX, command, ETX and checksum.
    const bool sound = frame.size() >= 6 && quint8(frame[1]) == id && quint8(frame[2]) == STX &&
                       bcc == quint8(frame.back());
    // The current frame is already in Frames, so with FaultsFromFrame at 2 the third frame is the
    // first that can be hit.
    const bool faulty = Frames.size() > FaultsFromFrame;
    if (faulty && SilentRequests > 0) {
        --SilentRequests;
        return;
    }
    if (!sound) {
        ++BadFrames;
        Write(QByteArray(1, char(NAK)));
        return;
    }
    // Refused before ReplyFor runs, so no note moves and the host can repeat the command without
    // paying twice.
    if (faulty && NakRequests > 0) {
        --NakRequests;
        Write(QByteArray(1, char(NAK)));
        return;
    }
    const quint8 command = quint8(frame[3]);
    // This carries the command out as well as building its answer. An empty result means an
    // unknown command or a cassette the model lacks, and is answered with NAK.
    QByteArray reply = ReplyFor(command, frame);
    if (reply.isEmpty()) {
        ++BadFrames;
        Write(QByteArray(1, char(NAK)));
        return;
    }
    Write(QByteArray(1, char(ACK)));
    // The command has been carried out and acknowledged; only its reply is withheld.
    if (faulty && SilentReplies > 0) {
        --SilentReplies;
        return;
    }
    // A new command discards any reply the host has not yet acknowledged.
    m_pending.clear();
    m_repeats = 0;
    if (faulty && StrayReplies > 0) {
        --StrayReplies;
        m_pending << ReplyFor(StrayCommand, QByteArray());
    }
    m_pending << reply;
    m_cutNext = faulty && CutReplies > 0;
    if (m_cutNext)
        --CutReplies;
    const bool payout = command == 0x45 || command == 0x55 || command == 0x56 || command == 0x52 || command == 0x53;
    m_badCountNext = faulty && payout && BadCountReplies > 0;
    if (m_badCountNext)
        --BadCountReplies;
    m_corruptNext = faulty && BadCheckReplies > 0;
    if (m_corruptNext)
        --BadCheckReplies;
    ++m_delayed;
    QTimer::singleShot(ReplyDelayMs, this, [this] {
        --m_delayed;
        if (!m_pending.isEmpty())
            SendCurrent(true);
    });
}

void TPuloonSimulator::Repeat()
{
    if (m_pending.isEmpty())
        return;
    // With MaxRepeats at 3 a reply goes out at most four times, the first sending and three
    // repeats; the next timeout or NAK empties the whole queue.
    if (m_repeats >= MaxRepeats) {
        // The host will not take it: give up, as the device would.
        m_pending.clear();
        m_repeats = 0;
        return;
    }
    ++m_repeats;
    SendCurrent(false);
}

void TPuloonSimulator::SendCurrent(bool firstTime)
{
    // A copy is spoilt, never the queued reply, so a repeat sends the intact bytes.
    QByteArray bytes = m_pending.first();
    if (firstTime && m_corruptNext) {
        m_corruptNext = false;
        bytes.back() = char(quint8(bytes.back()) ^ 0xFF);
    }
    // A queue of one means the real reply is at its head, not a stray one in front of it.
    if (firstTime && m_badCountNext && m_pending.size() == 1) {
        // The exited count of cassette 0 sits at position 6 in every payout reply.
        m_badCountNext = false;
        // Neither value is a valid count: '?' is no digit and 0x1F lies below the 0x20 base. The
        // checksum is recomputed so that only the count is wrong.
        bytes[6] = IsLcdm() ? '?' : char(0x1F);
        quint8 bcc = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
            bcc ^= quint8(bytes[i]);
        bytes.back() = char(bcc);
    }
    if (firstTime && m_cutNext) {
        m_cutNext = false;
        bytes.truncate(bytes.size() / 2);
    }
    Write(bytes);
    m_repeatTimer->start(RepeatAfterMs);
}

QByteArray TPuloonSimulator::Finish(QByteArray reply) const
{
    reply.append(char(ETX));
    quint8 bcc = 0;
    for (char c : reply)
        bcc ^= quint8(c);
    reply.append(char(bcc));
    return reply;
}

// Rejected notes leave the cassette without counting towards the request: with 5 notes, RejectNext
// 1 and 3 requested, 3 exit, 1 is rejected and 1 remains.
TPuloonSimulator::Payout TPuloonSimulator::Pay(int k, int requested)
{
    Payout p;
    if (k < 0 || k >= CassetteCount())
        return p;
    Cassette &c = Cassettes[size_t(k)];
    while (p.exited < requested && c.Notes > 0) {
        --c.Notes;
        if (c.RejectNext > 0) {
            --c.RejectNext;
            ++p.rejected;
        } else {
            ++p.exited;
        }
    }
    p.error = p.rejected > 0 ? RejectsCode() : GoodCode();
    if (p.exited < requested)
        p.error = EmptyCode();
    // Set last, so a jam outranks a shortage, which outranks rejects. JamNext stays armed when no
    // note came out.
    if (c.JamNext && p.exited > 0) {
        c.JamNext = false;
        --p.exited; // left the cassette, stopped at the exit sensor
        ++c.Stuck;
        p.error = JamCode();
    }
    c.Exited += p.exited;
    c.Rejected += p.rejected;
    return p;
}

// One reply carries a single error code for both cassettes, so the codes are tried from jam
// through empty to rejects.
quint8 TPuloonSimulator::WorstError(const Payout &a, const Payout &b) const
{
    for (quint8 code : {JamCode(), EmptyCode(), RejectsCode()})
        if (a.error == code || b.error == code)
            return code;
    return GoodCode();
}

QByteArray TPuloonSimulator::LcdmSingle(quint8 command, const Payout &p)
{
    QByteArray r;
    r.append(char(SOH)).append(char(0x50)).append(char(STX)).append(char(command));
    r.append("00");
    r.append(Digits(p.exited));
    r.append(char(p.error)).append(char(0x30));
    if (!ShortAnswer)
        r.append(Digits(p.rejected));
    return Finish(r);
}

// The exited counts take positions 6-7 and 10-11; the reject counts come at the end and are left
// out for ShortAnswer.
QByteArray TPuloonSimulator::LcdmBoth(const Payout &p0, const Payout &p1)
{
    QByteArray r;
    r.append(char(SOH)).append(char(0x50)).append(char(STX)).append(char(0x56));
    r.append("00");
    r.append(Digits(p0.exited));
    r.append("00").append(Digits(p1.exited));
    r.append(char(WorstError(p0, p1))).append(char(0x30)).append(char(0x30));
    if (!ShortAnswer)
        r.append(Digits(p0.rejected)).append(Digits(p1.rejected));
    return Finish(r);
}

// Each count is one byte offset by 0x20, so 3 notes give 0x23. Padding to 27 bytes plus ETX and
// checksum makes 29.
QByteArray TPuloonSimulator::EcdmPayout(quint8 command, const Payout &p0, const Payout &p1)
{
    QByteArray r;
    r.append(char(SOH)).append(char(0x30)).append(char(STX)).append(char(command));
    r.append(char(WorstError(p0, p1))).append(char(0x20));
    r.append(char(0x20 + p0.exited)).append(char(0x20 + p0.rejected)).append(char(0x30));
    r.append(char(0x20 + p1.exited)).append(char(0x20 + p1.rejected)).append(char(0x30));
    r.append(QByteArray(27 - r.size(), char(0x20)));
    return Finish(r);
}

QByteArray TPuloonSimulator::ReplyFor(quint8 command, const QByteArray &frame)
{
    if (IsLcdm()) {
        QByteArray head;
        head.append(char(SOH)).append(char(0x50)).append(char(STX)).append(char(command));
        switch (command) {
        case 0x44: // reset
            return Finish(head + char(ResetError));
        case 0x46: // status
            return Finish(head + '0' + char(0x30) + char(SensorA) + char(SensorB));
        case 0x47: // version
            return Finish(head + "LC10" + QByteArray("\x01\x02\x03\x04", 4));
        case 0x45: return LcdmSingle(command, Pay(0, FromDigits(frame, 4)));
        case 0x55:
            // Checked before Pay so that a refused command moves no notes.
            if (CassetteCount() < 2)
                return {};
            return LcdmSingle(command, Pay(1, FromDigits(frame, 4)));
        case 0x56: {
            if (CassetteCount() < 2)
                return {};
            const Payout p0 = Pay(0, FromDigits(frame, 4));
            const Payout p1 = Pay(1, FromDigits(frame, 6));
            return LcdmBoth(p0, p1);
        }
        // Moves one note to the rejects without paying it out. An empty cassette still gives the
        // good code, with no reject added.
        case 0x76:
        case 0x77: {
            const int k = command == 0x76 ? 0 : 1;
            if (k >= CassetteCount())
                return {};
            Payout p;
            if (Cassettes[size_t(k)].Notes > 0) {
                --Cassettes[size_t(k)].Notes;
                ++Cassettes[size_t(k)].Rejected;
                p.rejected = 1;
            }
            p.error = GoodCode();
            return LcdmSingle(command, p);
        }
        default: return {};
        }
    }
    QByteArray r;
    r.append(char(SOH)).append(char(0x30)).append(char(STX)).append(char(command));
    // Undoes the 0x20 offset: 0x25 reads as 5, while a lower byte or a missing position reads as
    // 0.
    auto count = [&frame](int pos) { return pos < frame.size() ? std::max(0, quint8(frame[pos]) - 0x20) : 0; };
    switch (command) {
    case 0x50: // status
        r.append(char(0x20)).append(char(SensorX)).append(char(SensorY)).append(char(SensorZ));
        r.append(QByteArray(3, char(0x20))).append(char(SensorW));
        r.append(QByteArray(23 - r.size(), char(0x20)));
        return Finish(r);
    case 0x51: // reset
        r.append(char(ResetError));
        r.append(QByteArray(18 - r.size(), char(0x20)));
        return Finish(r);
    case 0x52:
    // Both commands pay from the two cassettes in turn; for a cassette the model lacks, Pay
    // returns an untouched Payout.
    case 0x53: {
        const Payout p0 = Pay(0, count(4));
        const Payout p1 = Pay(1, count(5));
        return EcdmPayout(command, p0, p1);
    }
    case 0x71: // firmware version
        r.append(char(0x20)).append(char(0x20)).append("EC20").append("0102");
        return Finish(r);
    default: return {};
    }
}
