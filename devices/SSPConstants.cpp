/*
 * Cuts a poll reply into events by looking up each code's data length in one table, which also
 * supplies the names for the log. SplitPollReply walks the bytes from the front, and since an
 * event's start is known only from the length of the one before, a wrong table entry shifts
 * everything after it. Lookups are linear and keep no state.
 */
#include "SSPConstants.h"

namespace {

// One table row; a code missing from the table has neither a log name nor a layout.
struct TEventInfo {
    quint8 code;
    const char *name;
    ssp::TPollEventLayout layout;
};

// Events with amounts carry a count byte and then one record per currency;
// the records are 7 bytes (value and country code), 11 for an incomplete
// payout or float (value paid, value asked for, country code), and the
// payout error has its error byte after the records.
const TEventInfo kEvents[] = {
    {0xB0, "POLL_JAM_RECOVERY", {0, 0}},
    {0xB1, "POLL_ERROR_DURING_PAYOUT", {2, ssp::kAmountRecord}},
    {0xB3, "POLL_SMART_EMPTYING", {1, ssp::kAmountRecord}},
    {0xB4, "POLL_SMART_EMPTIED", {1, ssp::kAmountRecord}},
    {0xB5, "POLL_CHANNEL_DISABLE", {0, 0}},
    {0xB6, "POLL_INITIALISING", {0, 0}},
    {0xC2, "POLL_EMPTYING", {0, 0}},
    {0xC3, "POLL_EMPTIED", {0, 0}},
    {0xC6, "POLL_PAYOUT_OUT_OF_SERVICE", {0, 0}},
    {0xC9, "POLL_NOTE_TRANFERED_TO_STACKER", {1, ssp::kAmountRecord}},
    {0xCA, "POLL_NOTE_PAID_INTO_STACKER_AT_POWER_UP", {1, ssp::kAmountRecord}},
    {0xCB, "POLL_NOTE_PAID_INTO_STORE_AT_POWER_UP", {1, ssp::kAmountRecord}},
    {0xCC, "POLL_NOTE_STACKING", {0, 0}},
    {0xCE, "POLL_NOTE_HELD_IN_BEZEL", {1, ssp::kAmountRecord}},
    {0xD1, "POLL_BAR_CODE_TIKCET_ACKNOWLEDGE", {0, 0}},
    {0xD2, "POLL_DISPENSED", {1, ssp::kAmountRecord}},
    {0xD5, "POLL_JAMMED", {1, ssp::kAmountRecord}},
    {0xD6, "POLL_HALTED", {1, ssp::kAmountRecord}},
    {0xD7, "POLL_FLOATING", {1, ssp::kAmountRecord}},
    {0xD8, "POLL_FLOATED", {1, ssp::kAmountRecord}},
    {0xD9, "POLL_TIMEOUT", {1, ssp::kAmountRecord}},
    {0xDA, "POLL_DISPENSING", {1, ssp::kAmountRecord}},
    {0xDB, "POLL_NOTE_STORED_IN_PAYOUT", {0, 0}},
    {0xDC, "POLL_INCOMPLETE_PAYOUT", {1, ssp::kIncompleteRecord}},
    {0xDD, "POLL_INCOMPLETE_FLOAT", {1, ssp::kIncompleteRecord}},
    {0xE0, "POLL_NOTE_PATH_OPEN", {0, 0}},
    {0xE1, "POLL_NOTE_CLEARED_FROM_FRONT", {1, 0}},
    {0xE2, "POLL_NOTE_CLEARED_TO_CASHBOX", {1, 0}},
    {0xE3, "POLL_CASHBOX_REMOVED", {0, 0}},
    {0xE4, "POLL_CASHBOX_REPLACED", {0, 0}},
    {0xE5, "POLL_BAR_CODE_TICKET_VALIDATED", {0, 0}},
    {0xE6, "POLL_FRAUD_ATTEMPT", {1, ssp::kAmountRecord}},
    {0xE7, "POLL_STACKER_FULL", {0, 0}},
    {0xE8, "POLL_DISABLED", {0, 0}},
    {0xE9, "POLL_UNSAFE_NOTE_JAM", {0, 0}},
    {0xEA, "POLL_SAFE_NOTE_JAM", {0, 0}},
    {0xEB, "POLL_NOTE_STACKED", {0, 0}},
    {0xEC, "POLL_NOTE_REJECTED", {0, 0}},
    {0xED, "POLL_NOTE_REJECTING", {0, 0}},
    {0xEE, "POLL_CREDIT_NOTE", {1, 0}},
    {0xEF, "POLL_READ_NOTE", {1, 0}},
    {0xF1, "POLL_SLAVE_RESET", {0, 0}},
};

// The pointer leads into the constant table, so callers need not free it; null means the code is
// not listed.
const TEventInfo *Find(quint8 code)
{
    for (const TEventInfo &e : kEvents)
        if (e.code == code)
            return &e;
    return nullptr;
}

} // namespace

namespace ssp {

TPollEventLayout PollEventLayout(quint8 code)
{
    const TEventInfo *e = Find(code);
    // An unlisted code gets the layout {0, 0}, so the splitter keeps it as an event without data
    // and reads the next byte as a code.
    return e ? e->layout : TPollEventLayout{};
}

TSSPPollSplit SplitPollReply(const QByteArray &data)
{
    TSSPPollSplit out;
    const int size = int(data.size());
    int i = 0;
    while (i < size) {
        // Kept because i moves past the code before a cut can be noticed.
        const int at = i;
        const quint8 code = quint8(data[i++]);
        const TPollEventLayout layout = PollEventLayout(code);
        int length = layout.Fixed;
        if (layout.PerRecord > 0) {
            // The count byte itself is missing, so the length cannot be worked out and Needed
            // stays 0.
            if (i >= size) {
                out.Truncated = true;
                out.TruncatedCode = code;
                out.TruncatedAt = at;
                return out;
            }
            // Fixed already includes the count byte. 0xD2 with one record takes 1 + 7 = 8 bytes,
            // 0xB1 with two takes 2 + 14 = 16, and a count of 0 leaves just the fixed part.
            length += layout.PerRecord * quint8(data[i]);
        }
        // Here i stands on the first data byte, so size - i is what the reply still holds; an
        // event ending exactly at the end passes.
        if (length > size - i) {
            out.Truncated = true;
            out.TruncatedCode = code;
            out.TruncatedAt = at;
            out.Needed = length;
            return out;
        }
        // The event's data keeps its count byte, so for events with amounts the records start at
        // offset 1.
        out.Events.push_back({code, data.mid(i, length)});
        i += length;
    }
    return out;
}

} // namespace ssp

void PollEventName(quint8 code, QString &name)
{
    if (const TEventInfo *e = Find(code))
        name = QString::fromLatin1(e->name);
}
