#include "CCNetRepliesFuzzEntry.h"

#include "BillCashCode.h"
#include "CCNetLink.h"

#include <QByteArray>

#include <algorithm>

namespace {

void Decode(const QByteArray &body)
{
    volatile qsizetype sink = 0;
    if (!body.isEmpty())
        sink = sink + cashcode::StateName(quint8(body[0])).size();
    // The driver reads the table only from a reply of its exact size; the
    // decoder itself must stay inside whatever it is given.
    std::array<TCashCodeBill, ccnet::kBillTypes> table;
    for (int i = -1; i <= ccnet::kBillTypes; ++i) {
        bool overflow = false;
        const TCashCodeBill bill = cashcode::DecodeBillEntry(body, i, &overflow);
        if (i >= 0 && i < ccnet::kBillTypes)
            table[size_t(i)] = bill;
        sink = sink + bill.Nominal + bill.Country.size();
    }
    sink = sink + cashcode::EnableData(cashcode::EnableMask(table, QStringLiteral("RUS"))).size();
    (void)sink;
}

} // namespace

int FuzzCCNetReplies(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int kQuietMs[] = {0, 5, 50, 150};
    const int readSize = data[0] & 0x3F;
    const int quiet = kQuietMs[data[0] >> 6];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ccnet::TFramer framer;
    qint64 now = 0;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = readSize == 0 ? stream.size() : std::min<qsizetype>(readSize, stream.size() - at);
        now += quiet;
        for (qsizetype i = at; i < at + n; ++i) {
            if (framer.Push(quint8(stream[i]), now) != ccnet::TFramer::Result::Frame)
                continue;
            const QByteArray body = framer.Data();
            // A frame is bytes that came in one after the other, with a sound CRC.
            if (!stream.contains(ccnet::BuildReplyFrame(body)) || body.size() > 255 - ccnet::kFrameOverhead)
                __builtin_trap();
            Decode(body);
        }
        framer.EndOfRead();
        at += n;
    }
    return 0;
}
