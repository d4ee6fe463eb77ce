#include "ServerPackets.h"

#include "Md5.h"
#include "TextCodec.h"


#include <QtEndian>

#include <cstring>

namespace {

// LoginBlock sends the MD5 of this text, so changing one character changes the digest in every
// login.
const char *const kClientKindText = "Lumivex 1.x";
/// Bytes the kiosk always puts after the client kind of a user record it sends.
const char kUserRecordFixed[] = "\xC2\x00\x00\x78\x01\x00\x00";
// Given by hand because the zeros inside the array would stop a string-length call after the first
// byte, and sizeof would also count the closing zero.
constexpr int kUserRecordFixedSize = 7;

/// Whether Size bytes at At lie inside Total; written so that no sum can overflow.
bool Fits(qsizetype at, qsizetype size, qsizetype total)
{
    // size <= total is tested first, so total - size cannot go negative. With total 20 and size 4,
    // offset 16 passes and 17 fails; a size of 0 passes even at offset 20.
    return at >= 0 && size >= 0 && size <= total && at <= total - size;
}

} // namespace

// ---- reader -----------------------------------------------------------------

void TPacketReader::Need(qsizetype at, qsizetype size) const
{
    if (!Fits(at, size, m_body.size()))
        throw EServerPacket(QStringLiteral("read of %1 bytes at %2 outside a body of %3 bytes")
                                .arg(size)
                                .arg(at)
                                .arg(m_body.size()));
}

quint8 TPacketReader::U8(qsizetype at) const
{
    Need(at, 1);
    return quint8(m_body[at]);
}

quint16 TPacketReader::U16(qsizetype at) const
{
    Need(at, 2);
    return qFromLittleEndian<quint16>(m_body.data() + at);
}

qint32 TPacketReader::I32(qsizetype at) const
{
    Need(at, 4);
    return qFromLittleEndian<qint32>(m_body.data() + at);
}

qint64 TPacketReader::I64(qsizetype at) const
{
    Need(at, 8);
    return qFromLittleEndian<qint64>(m_body.data() + at);
}

QString TPacketReader::ShortString(qsizetype at, int maxLen) const
{
    // The whole field with its length byte must lie in the body, even when the text in it is
    // short.
    Need(at, qsizetype(maxLen) + 1);
    return TextCodec::FromShortString(m_body.sliced(at, qsizetype(maxLen) + 1), maxLen);
}

QString TPacketReader::ZeroEndedText(qsizetype at, qsizetype size) const
{
    Need(at, size);
    const QByteArrayView field = m_body.sliced(at, size);
    const qsizetype zero = field.indexOf('\0');
    // A field without a zero byte is taken in full, so a text may fill it to the last byte.
    return TextCodec::FromAnsi(zero < 0 ? field : field.first(zero));
}

QByteArray TPacketReader::Bytes(qsizetype at, qsizetype size) const
{
    Need(at, size);
    // Makes a deep copy, so the result may outlive the buffer behind the view.
    return m_body.sliced(at, size).toByteArray();
}

bool TPacketReader::HoldsRecords(qsizetype bodySize, qint64 head, qint64 count, qint64 element)
{
    if (count < 0 || head < 0 || element < 0 || head > qint64(bodySize))
        return false;
    // Dividing avoids the overflow that count * element could cause. For a body of 1017, a head of
    // 135 and records of 441, 882 / 441 allows 2 records and refuses 3. Bytes left over after the
    // last record are accepted, and an element of 0 is answered before the division.
    return element == 0 || count <= (qint64(bodySize) - head) / element;
}

// ---- writer -----------------------------------------------------------------

void TPacketWriter::Need(qsizetype at, qsizetype size) const
{
    if (!Fits(at, size, m_body.size()))
        throw EServerPacket(QStringLiteral("write of %1 bytes at %2 outside a body of %3 bytes")
                                .arg(size)
                                .arg(at)
                                .arg(m_body.size()));
}

void TPacketWriter::U8(qsizetype at, quint8 value)
{
    Need(at, 1);
    m_body[at] = char(value);
}

void TPacketWriter::U16(qsizetype at, quint16 value)
{
    Need(at, 2);
    qToLittleEndian(value, m_body.data() + at);
}

void TPacketWriter::I32(qsizetype at, qint32 value)
{
    Need(at, 4);
    qToLittleEndian(value, m_body.data() + at);
}

void TPacketWriter::I64(qsizetype at, qint64 value)
{
    Need(at, 8);
    qToLittleEndian(value, m_body.data() + at);
}

void TPacketWriter::ShortString(qsizetype at, const QString &text, int maxLen)
{
    // The bounds check happens in Bytes, on the length of the encoded field.
    Bytes(at, TextCodec::ToShortString(text, maxLen));
}

void TPacketWriter::Bytes(qsizetype at, QByteArrayView bytes)
{
    Need(at, bytes.size());
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.isEmpty())
        std::memcpy(m_body.data() + at, bytes.data(), size_t(bytes.size()));
}

// ---- builders ---------------------------------------------------------------

namespace ServerPackets {

QString Md5Hex(const QString &text)
{
    return QString::fromLatin1(TMd5::Of(TextCodec::ToAnsi(text)).toHex().toUpper());
}

QByteArray Hello(const THelloRequest &hello)
{
    namespace F = LinkLayout::Hello;
    TPacketWriter w(F::Size);
    w.ShortString(F::VersionMd5, Md5Hex(hello.VersionText), 32);
    // The length byte says 16 whatever the layer drew.
    w.U8(F::OwnRandom, F::OwnRandomLength);
    w.Bytes(F::OwnRandom + 1, QByteArrayView(hello.OwnRandom).first(qMin<qsizetype>(hello.OwnRandom.size(), F::OwnRandomLength)));
    w.U8(F::Flag, hello.Flag);
    w.U8(F::Kind, hello.Kind);
    w.I32(F::LanguageId, hello.LanguageId);
    w.ShortString(F::Currency, hello.Currency, F::CurrencyLength);
    w.I32(F::TimeZoneBias, hello.TimeZoneBias);
    return w.Body();
}

QByteArray TerminalLogin(const TTerminalLoginRequest &login)
{
    namespace F = LinkLayout::TerminalLogin;
    const auto cut = [](const QByteArray &bytes, qsizetype room) { return QByteArrayView(bytes).first(qMin(bytes.size(), room)); };
    TPacketWriter w(F::Size);
    w.ShortString(F::TerminalId, login.TerminalId, F::TerminalIdLength);
    w.ShortString(F::Password, login.Password, F::PasswordLength);
    w.ShortString(F::ClientKindMd5, Md5Hex(QString::fromLatin1(kClientKindText)), 32);
    w.I32(F::StampLow, login.StampLow);
    w.I32(F::StampHigh, login.StampHigh);
    w.I32(F::Fingerprint, qint32(login.Fingerprint));
    w.ShortString(F::ComputerName, login.ComputerName, F::ComputerNameLength);
    w.Bytes(F::Token, cut(login.Token, F::TokenLength));
    w.Bytes(F::DiskSerial, cut(login.DiskSerial, F::SerialLength));
    w.Bytes(F::MediaSerial, cut(login.MediaSerial, F::SerialLength));
    return w.Body();
}

QByteArray TerminalRecord(qint32 terminalNumber, qint32 secondTerminalId)
{
    TPacketWriter w(PacketSizes::TerminalRecord);
    w.I32(0, terminalNumber);
    w.I32(4, secondTerminalId);
    w.I32(12, 1);
    w.U8(18, 1);
    return w.Body();
}

QByteArray PinCodeRequest(qint32 value)
{
    TPacketWriter w(PacketSizes::PinCodeRequest);
    w.I32(0, value);
    return w.Body();
}

QByteArray Registration(const QString &text1, const QString &text2, const QString &text3, quint8 kind,
                        qint32 value)
{
    // The fields adjoin without gaps: each text takes its limit plus a length byte (0 + 46 = 46,
    // 46 + 46 = 92, 92 + 11 = 103), and the last value ends at 108.
    TPacketWriter w(PacketSizes::Registration);
    w.ShortString(0, text1, 45);
    w.ShortString(46, text2, 45);
    w.ShortString(92, text3, 10);
    w.U8(103, kind);
    w.I32(104, value);
    return w.Body();
}

QByteArray LoginBlock(const QString &login, const QString &password)
{
    // The three texts end at byte 112; the rest of the 284 bytes stays zero.
    TPacketWriter w(PacketSizes::LoginBlock);
    w.ShortString(0, login, 45);
    w.ShortString(46, Md5Hex(password), 32);
    w.ShortString(79, Md5Hex(QString::fromLatin1(kClientKindText)), 32);
    return w.Body();
}

QByteArray UserInfoRecord(const TUserInfo &info)
{
    // The offsets must match those in ParseUserInfo, which reads the same record. The numbers at 1
    // and 59 are not aligned, which is harmless because the writer stores byte by byte.
    TPacketWriter w(PacketSizes::UserInfo);
    w.I32(1, info.UserId);
    w.ShortString(5, info.Login, 45);
    w.I32(59, info.Balance);
    w.U8(246, info.ClientKind);
    w.Bytes(247, QByteArrayView(kUserRecordFixed, kUserRecordFixedSize));
    w.ShortString(255, info.Text, 100);
    return w.Body();
}

QByteArray SelfRegistration(const QByteArray &loginBlock, const QByteArray &userRecord)
{
    // The parts are simply joined, so a login block of another length would shift the user record
    // away from offset 284.
    if (loginBlock.size() != PacketSizes::LoginBlock || userRecord.size() != PacketSizes::UserInfo)
        throw EServerPacket(QStringLiteral("self-registration of a %1-byte login block and a %2-byte user record")
                                .arg(loginBlock.size())
                                .arg(userRecord.size()));
    return loginBlock + userRecord;
}

QByteArray BillOrder(const TBillOrderRequest &order)
{
    TPacketWriter w(PacketSizes::BillOrder);
    w.I32(0, order.ID);
    w.I32(4, order.UserId);
    w.I32(8, order.Summ);
    return w.Body();
}

QByteArray PayOrder(const TPayOrderRequest &order)
{
    TPacketWriter w(PacketSizes::PayOrder);
    w.I32(0, order.ID);
    w.I32(4, order.UserID);
    w.I32(8, order.QuerySumm);
    return w.Body();
}

QByteArray PayResult(const TPayResult &result)
{
    TPacketWriter w(PacketSizes::PayResult);
    w.I32(0, result.GlobalOrderID);
    w.I32(4, result.ErrorCode);
    w.I32(8, result.PayedSumm);
    w.I32(12, result.UserID);
    w.I32(16, result.ID);
    return w.Body();
}

QByteArray Charge(qint32 userId, qint32 amount)
{
    // Checked before anything is built. The field is four bytes wide, so the writer itself would
    // accept 65536 or -1.
    if (amount < 0 || amount > 65535)
        throw EServerPacket(QStringLiteral("charge of %1 outside 0 to 65535").arg(amount));
    TPacketWriter w(PacketSizes::Charge);
    w.I32(0, userId);
    w.I32(4, amount);
    return w.Body();
}

QByteArray PinPayOutOrder(const TPinPayOutOrder &order)
{
    TPacketWriter w(PacketSizes::PinPayOut);
    w.I32(0, order.ID);
    w.I32(4, order.UserID);
    w.ShortString(8, order.Phone, 20);
    w.ShortString(29, order.SMSCenterPhone, 20);
    return w.Body();
}

QByteArray BalanceRequest(qint32 userId)
{
    TPacketWriter w(PacketSizes::BalanceRequest);
    w.I32(0, userId);
    return w.Body();
}

// ---- parsers ----------------------------------------------------------------

std::optional<THelloReply> ParseHelloReply(QByteArrayView body)
{
    namespace F = LinkLayout::HelloReply;
    if (body.size() != F::Size)
        return std::nullopt;
    const TPacketReader r(body);
    THelloReply reply;
    reply.Verdict = r.U8(F::Verdict);
    reply.UpdateVerdict = r.U8(F::UpdateVerdict);
    reply.HelloText = r.ShortString(F::HelloText, F::HelloTextLength);
    reply.Text = r.ShortString(F::Text, F::TextLength);
    reply.SessionId = r.I64(F::SessionId);
    reply.ChannelsEnabled = r.U8(F::ChannelsEnabled) != 0;
    reply.ChannelPort = r.U16(F::ChannelPort);
    reply.TracerouteEnabled = r.U8(F::TracerouteEnabled) != 0;
    reply.PasswordAsGiven = r.U8(F::PasswordAsGiven) != 0;
    reply.ServerBias = r.I32(F::ServerBias);
    reply.FromCache = r.U8(F::FromCache) != 0;
    return reply;
}

std::optional<TTerminalLoginReply> ParseTerminalLoginReply(QByteArrayView body)
{
    namespace F = LinkLayout::TerminalLoginReply;
    if (body.size() != F::Size)
        return std::nullopt;
    const TPacketReader r(body);
    TTerminalLoginReply reply;
    reply.Result = r.U8(F::Result);
    reply.Text = r.ShortString(F::Text, F::TextLength);
    reply.ResultCode = r.I32(F::ResultCode);
    reply.Kept = r.Bytes(F::KeptHead, F::KeptHeadEnd - F::KeptHead) + r.Bytes(F::KeptTail, F::KeptTailLength);
    reply.TerminalNumber = r.I32(F::TerminalNumber);
    reply.SecondTerminalId = r.I32(F::SecondTerminalId);
    reply.ClientKind = r.U8(F::ClientKind);
    reply.UploadPort = r.I32(F::UploadPort);
    reply.UploadId = r.I32(F::UploadId);
    reply.KeptLastByte = r.U8(F::KeptLastByte);
    return reply;
}

std::optional<TSessionKeyRequest> ParseSessionKeyRequest(QByteArrayView body)
{
    namespace F = LinkLayout::SessionKey;
    if (body.size() != F::Size)
        return std::nullopt;
    const TPacketReader r(body);
    return TSessionKeyRequest{r.Bytes(F::Key, qMin<int>(r.U8(F::Length), F::KeyMax)), r.U8(F::Install) != 0};
}

std::optional<TUserInfo> ParseUserInfo(QByteArrayView record)
{
    if (record.size() != PacketSizes::UserInfo)
        return std::nullopt;
    const TPacketReader r(record);
    TUserInfo u;
    u.UserId = r.I32(1);
    u.Login = r.ShortString(5, 45);
    u.Balance = r.I32(59);
    u.ClientKind = r.U8(246);
    u.Text = r.ShortString(255, 100);
    return u;
}

std::optional<TUserInfoReply> ParseUserInfoReply(QByteArrayView body)
{
    if (body.size() < PacketSizes::UserInfoReplyMin)
        return std::nullopt;
    const TPacketReader r(body);
    const qint32 count = r.I32(PacketSizes::UserInfoHead);
    // Must precede reserve and the loop: the count comes from the body, and a negative or huge one
    // would otherwise drive the allocation and the slicing.
    if (!TPacketReader::HoldsRecords(body.size(), PacketSizes::UserInfoReplyMin, count, PacketSizes::UserInfo))
        return std::nullopt;
    TUserInfoReply reply;
    reply.Head.BankBalance = r.I64(1);
    reply.Head.Success = r.U8(29);
    // Length byte and 100 characters take bytes 30 to 130, ending just before the count at 131.
    reply.Head.Text = r.ShortString(30, 100);
    reply.Users.reserve(count);
    // Each slice has the exact record length, so ParseUserInfo returns a value and can be
    // dereferenced. Record 1 starts at 135 + 441 = 576.
    for (qint32 i = 0; i < count; ++i)
        reply.Users.append(*ParseUserInfo(body.sliced(PacketSizes::UserInfoReplyMin + qsizetype(i) * PacketSizes::UserInfo,
                                                      PacketSizes::UserInfo)));
    return reply;
}

std::optional<TPinCodeReply> ParsePinCodeReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::PinCodeReply)
        return std::nullopt;
    const TPacketReader r(body);
    // The last text ends at 102 + 43 = 145, the full body, which is also handed on as a copy.
    return TPinCodeReply{r.U8(0), r.ShortString(1, 100), r.ShortString(102, 42), body.toByteArray()};
}

std::optional<TTextReply> ParseRegistrationReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::RegistrationReply)
        return std::nullopt;
    const TPacketReader r(body);
    // The success byte and the length byte leave 150 of the 152 bytes for text.
    return TTextReply{r.U8(0), r.ShortString(1, PacketSizes::RegistrationReply - 2)};
}

std::optional<TUserLoginReply> ParseUserLoginReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::UserLoginReply)
        return std::nullopt;
    const TPacketReader r(body);
    // The text field runs up to the number at 104; bytes 109 to 111 are skipped.
    return TUserLoginReply{r.U8(0), r.ShortString(1, 102), r.I32(104), r.U8(108), r.I32(112)};
}

std::optional<TBillOrderReply> ParseBillOrderReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::BillOrderReply)
        return std::nullopt;
    const TPacketReader r(body);
    // The first byte is read as signed here, unlike in the other replies: FF gives -1, not 255.
    return TBillOrderReply{r.I8(0), r.I32(4), r.I32(8), r.I32(12), r.I32(16)};
}

std::optional<TPayOrderReply> ParsePayOrderReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::PayOrderReply)
        return std::nullopt;
    const TPacketReader r(body);
    // Bytes 12 to 19 are not read; the text field ends at 24 + 104 = 128.
    return TPayOrderReply{r.U8(0), r.I32(4), r.I32(8), r.I32(20), r.ShortString(24, 103)};
}

std::optional<TPayResultReply> ParsePayResultReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::PayResultReply)
        return std::nullopt;
    const TPacketReader r(body);
    return TPayResultReply{r.U8(0), r.I32(4), r.I32(12), r.I32(16), r.I32(20)};
}

std::optional<TChargeReply> ParseChargeReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::ChargeReply)
        return std::nullopt;
    const TPacketReader r(body);
    return TChargeReply{r.U8(0), r.I32(4), r.I32(16)};
}

std::optional<TSelfRegisterReply> ParseSelfRegisterReply(QByteArrayView body)
{
    // The fields read end at 206, and a longer body is accepted with its tail ignored.
    if (body.size() < PacketSizes::SelfRegisterReplyMin)
        return std::nullopt;
    const TPacketReader r(body);
    return TSelfRegisterReply{r.U8(0), r.ShortString(1, 200), r.I32(202)};
}

std::optional<TPinPayOutReply> ParsePinPayOutReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::PinPayOutReply)
        return std::nullopt;
    const TPacketReader r(body);
    return TPinPayOutReply{r.U8(0), r.I32(4), r.I32(8), r.I32(12), r.I32(16), r.I64(24)};
}

std::optional<TTextReply> ParseBalanceReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::BalanceReply)
        return std::nullopt;
    const TPacketReader r(body);
    return TTextReply{r.U8(0), r.ShortString(1, 100)};
}

std::optional<TTextReply> ParseLogoutReply(QByteArrayView body)
{
    if (body.size() != PacketSizes::LogoutReply)
        return std::nullopt;
    const TPacketReader r(body);
    // The text field ends at 202, so the last four bytes are required by the length test but not
    // read.
    return TTextReply{r.U8(0), r.ShortString(1, 200)};
}

std::optional<TServerMessage> ParseServerMessage(QByteArrayView body)
{
    if (body.size() != PacketSizes::ServerMessage)
        return std::nullopt;
    const TPacketReader r(body);
    // The number sits at a fixed place after the 1000-byte text area, however early the text ends.
    return TServerMessage{r.ZeroEndedText(0, PacketSizes::ServerMessageText), r.I32(PacketSizes::ServerMessageText)};
}

std::optional<TIncassationAck> ParseIncassationAck(QByteArrayView body)
{
    if (body.size() != PacketSizes::IncassationAck)
        return std::nullopt;
    const TPacketReader r(body);
    return TIncassationAck{r.I32(0), r.U8(4), body.toByteArray()};
}

std::optional<qint64> ParseBankBalance(QByteArrayView body)
{
    if (body.size() != PacketSizes::BankBalance)
        return std::nullopt;
    return TPacketReader(body).I64(0);
}

bool LinkCheckPasses(QByteArrayView body)
{
    if (body.size() != PacketSizes::LinkCheck)
        return false;
    const TPacketReader r(body);
    // Byte 0 takes no part. The cast drops the carry: F0 + 6A is 15A in hex, which matches the
    // first sum, 5A.
    for (int i = 0; i < 8; ++i)
        if (quint8(r.U8(1 + i) + r.U8(9 + i)) != LinkCheckSums[i])
            return false;
    return true;
}

QByteArray ExtraInfoRecord(const QByteArray &record, const TExtraInfoTexts &texts)
{
    // Works on its own value, so the caller's record stays unchanged.
    QByteArray out = record.size() == ExtraInfo::RecordSize ? record : QByteArray(ExtraInfo::RecordSize, '\0');
    ExtraInfo::PutText(out, ExtraInfo::GuidText, texts.TerminalGuid);
    ExtraInfo::PutText(out, ExtraInfo::OfficeText1, texts.ValidatorSerial);
    ExtraInfo::PutText(out, ExtraInfo::OfficeText2, texts.ValidatorAsset);
    ExtraInfo::PutText(out, ExtraInfo::OfficeText3, texts.ExtraText);
    ExtraInfo::PutText(out, ExtraInfo::OfficeCode, texts.ValidatorCurrency);
    return out;
}

// Latin-1 maps each byte to the character of the same number, and the explicit length keeps zero
// bytes; decoding as Windows-1251 would change bytes above 7F.
QString RawText(QByteArrayView bytes) { return QString::fromLatin1(bytes.data(), bytes.size()); }

// Lossless only for characters up to U+00FF, such as RawText produces; do not pass ordinary text.
QByteArray RawBytes(const QString &text) { return text.toLatin1(); }

} // namespace ServerPackets
