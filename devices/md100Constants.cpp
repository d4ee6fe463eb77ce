/*
 * Turns event results and program numbers into the wording of the day log. EventText chooses by
 * result A between status, channel and error; codes without a wording come out in hexadecimal
 * instead of being refused, so every pair gives a text.
 */
#include "md100Constants.h"

#include "ErrorHandling.h"

namespace md100 {

void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

// Pads with zeros but cuts nothing: 7 gives "07", 230 gives "e6" and 300 gives "12c".
QString Hex2(unsigned value) { return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')); }

namespace {

QString Unknown(quint8 a, quint8 b) { return QStringLiteral("Unknown event code $") + Hex2(a) + QStringLiteral(" $") + Hex2(b); }

} // namespace

QString EventText(quint8 resultA, quint8 resultB)
{
    static const char *const kStates[] = {
        "_CRESET",   "_CONNECT",  "_CINIT",        "_CMARRY",         "_CUPDATE",       "_CCONFIG",
        "_CBUSY",    "_CIDLE",    "_CLOCKED",      "_CFREE",          "_CMOVCBOX",      "_CMOVBILL",
        "_CHANGETOFILL", "_CHANGETOUNLOAD", "_CHANGETOGAME", "_CMODTYPES", "_CPAYMODE",
    };
    if (resultA == kStatusEvent) {
        // The order of kStates is the code order starting at 32: 39 - 32 = 7 picks "_CIDLE". A new
        // state needs both the array and this range extended. Status 1, kNoteOut, falls outside
        // and is logged as an unknown code.
        if (resultB >= 32 && resultB <= 48)
            return QString::fromLatin1(kStates[resultB - 32]);
        return Unknown(resultA, resultB);
    }
    if (resultA >= 1 && resultA <= kEntries) {
        QString where;
        switch (resultB) {
        case kToCashbox: where = QStringLiteral(" moved to cashbox"); break;
        case kInEscrow: where = QStringLiteral(" holds in escrow"); break;
        case kSS1: where = QStringLiteral(" moved to SS1"); break;
        case kSS2: where = QStringLiteral(" moved to SS2"); break;
        case kSS3: where = QStringLiteral(" moved to SS3"); break;
        // The raw position stays readable in the log: 33 gives "($21)".
        default: where = QStringLiteral(" in unknown position ($") + Hex2(resultB) + u')'; break;
        }
        return QStringLiteral("bill #") + QString::number(resultA) + u' ' + where;
    }
    if (resultA == kErrorEvent)
        return QStringLiteral("error #") + QString::number(resultB);
    return Unknown(resultA, resultB);
}

QString ProgramName(quint16 program)
{
    switch (program) {
    case prInit: return QStringLiteral("PROGRAM_INIT");
    case prEnable: return QStringLiteral("PROGRAM_ENABLE");
    case prDisable: return QStringLiteral("PROGRAM_DISABlE");
    case prDispense: return QStringLiteral("PROGRAM_DISPENSE");
    case prPayout: return QStringLiteral("PROGRAM_PAYOUT");
    case prChangeFillSize: return QStringLiteral("PROGRAM_CHANGE_FILLSIZE");
    case prUnload: return QStringLiteral("PROGRAM_UNLOAD");
    case prReenable: return QStringLiteral("PROGRAM_REENABLE");
    // Number 36 has no case although its neighbours do, and gives "Unknown program $24".
    default: return QStringLiteral("Unknown program $") + Hex2(program);
    }
}

} // namespace md100
