#include "hwid_impl.h"

#include "Platform.h"
#include "TextCodec.h"
#include "crtdll_wrapper.h"

#include <QtEndian>

namespace {
constexpr int kSerialFirst = 10, kSerialLast = 19;
constexpr int kRevisionFirst = 23, kRevisionLast = 26;
constexpr int kModelFirst = 27, kModelLast = 46;
constexpr int kBufferSizeWord = 21;
constexpr int kGeneralConfigWord = 0;
constexpr quint16 kRemovableBit = 1 << 7, kFixedBit = 1 << 6;
constexpr int kCommandSetWord = 83;
constexpr quint16 kLba48Bit = 1 << 10;
constexpr int kLba28Low = 60, kLba28High = 61;
constexpr int kLba48First = 100;
constexpr int kMaxDrives = 16;

quint16 Word(const QByteArray &data, int index)
{
    return qFromLittleEndian<quint16>(data.constData() + 2 * index);
}

// ATA texts hold two characters per word, the first in the high byte.
QString AtaText(const QByteArray &data, int first, int last)
{
    QByteArray bytes;
    for (int w = first; w <= last; ++w) {
        const quint16 v = Word(data, w);
        bytes.append(char(v >> 8));
        bytes.append(char(v & 0xFF));
    }
    // Text after a zero byte is dropped before the blanks are trimmed, so blanks in front of the
    // zero go too.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // Trailing blanks go; leading ones are part of some serials and stay, as does a first character.
    while (bytes.size() > 1 && crt_isspace(quint8(bytes.back())))
        bytes.chop(1);
    return TextCodec::FromAnsi(bytes);
}
} // namespace

bool DecodeIdentify(int driveNumber, const QByteArray &identify, tresults_dv &result)
{
    if (identify.size() != kIdentifyDataSize)
        return false;
    tresults_dv r;
    r.SerialNumber = AtaText(identify, kSerialFirst, kSerialLast);
    r.Model = AtaText(identify, kModelFirst, kModelLast);
    r.Revision = AtaText(identify, kRevisionFirst, kRevisionLast);
    r.Controller = driveNumber / 2;
    r.Drive = driveNumber % 2;
    r.BufferSize = qint64(Word(identify, kBufferSizeWord)) * 512;

    const quint16 config = Word(identify, kGeneralConfigWord);
    // The removable bit is tested first and wins when both bits are set.
    r.DriveType = (config & kRemovableBit) ? QStringLiteral("Removable")
                  : (config & kFixedBit)   ? QStringLiteral("Fixed")
                                           : QStringLiteral("Unknown");

    quint64 sectors = 0;
    if (Word(identify, kCommandSetWord) & kLba48Bit) {
        // The 48-bit count lies in words 100 to 103, lowest word first, so the loop shifts them in
        // from 103 down.
        for (int i = 3; i >= 0; --i)
            sectors = (sectors << 16) | Word(identify, kLba48First + i);
    } else {
        // The 28-bit count has its low word first: 0 in word 60 and 1 in word 61 make 65536
        // sectors, or 33554432 bytes.
        sectors = quint64(Word(identify, kLba28High)) * 65536 + Word(identify, kLba28Low);
    }
    r.Size = qint64(sectors * 512);
    result = r;
    return true;
}

bool ReadPhysicalDrives(tresults_array_dv &drives)
{
    drives.clear();
    for (const platform::DriveIdentify &d : platform::Platform().IdentifyDrives()) {
        tresults_dv r;
        if (d.driveNumber >= 0 && d.driveNumber < kMaxDrives && DecodeIdentify(d.driveNumber, d.identify, r))
            drives.append(r);
    }
    return !drives.isEmpty();
}
