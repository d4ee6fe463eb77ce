#pragma once
// The one way a test sets office state that no operation sets by itself
// (a balance or a last player to start from, options the test changes in
// memory). Nothing outside the tests includes this.
#include "KioskOffice.h"

struct TKioskOfficeProbe {
    static void SetBalance(TKioskOffice &office, qint32 balance) { office.m_balance = balance; }
    static void SetLastUserId(TKioskOffice &office, qint32 userId) { office.m_lastUserId = userId; }
    static TKioskOptions &Options(TKioskOffice &office) { return *office.m_options; }
    /// How long a note in escrow may go without its report before it is kept as uncertain.
    static void SetEscrowReportTimeout(TKioskOffice &office, int ms) { office.m_escrowReportMs = ms; }
};
