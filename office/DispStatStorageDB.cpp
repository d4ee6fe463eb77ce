/*
 * Moves the counters of each dispenser cassette between memory and the database, addressing the
 * rows by cassette index. Load and Save walk the same index range and skip indexes for which the
 * dispenser gives no cassette. Both raise EKioskOffice without a database manager and do nothing
 * without a dispenser.
 */
#include "DispStatStorageDB.h"

#include "DataBaseMan.h"
#include "ErrorHandling.h"
#include "KioskOfficeException.h"

#include <limits>

namespace {

// The row's fields are wider than the cassette's counters: 65535 passes, while 65536 would turn
// into 0 when narrowed.
bool FitsCounter(quint32 v) { return v <= std::numeric_limits<quint16>::max(); }

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(text, true);
}

} // namespace

TDispStatStorageDB::TDispStatStorageDB(TDataBaseMan *db, TCustomDispenser *dispenser)
    : TDispenserStatStorage(dispenser), m_db(db)
{
}

void TDispStatStorageDB::CheckManager() const
{
    if (!m_db)
        throw EKioskOffice(QStringLiteral("Компоненту \"хранилище диспенсера\" не назначен менеджер базы данных"));
}

void TDispStatStorageDB::Load()
{
    // Checked before the dispenser, so a missing manager is reported even when no dispenser is
    // linked.
    CheckManager();
    if (!Dispenser)
        return;
    const quint8 last = Dispenser->GetLastCassetteIndex();
    // The last index is included. An int counter is needed because a quint8 one would wrap at 255
    // and never pass it.
    for (int i = 0; i <= last; ++i) {
        TCassetteStat *cassette = Dispenser->GetCassette(quint8(i));
        if (!cassette)
            continue;
        TDispStatRow row;
        const int result = m_db->ReadDispStat(quint8(i), row);
        // One value out of range rejects the whole row, so a cassette never ends up with a mix of
        // old and loaded counters.
        const bool fits = FitsCounter(row.Putted) && FitsCounter(row.Requested) && FitsCounter(row.Dispensed) &&
                          FitsCounter(row.Rejected) && row.MaxPut >= 0 && FitsCounter(quint32(row.MaxPut));
        if (result != 0 || !fits) {
            // Nothing trustworthy was read: the cassette keeps what it has rather than zeros.
            Log(QStringLiteral("[DispStat] cassette %1 not loaded (result %2)").arg(i).arg(result));
            continue;
        }
        cassette->SetCounters(row.Nominal, quint16(row.Putted), quint16(row.Requested), quint16(row.Dispensed),
                              quint16(row.Rejected), quint16(row.MaxPut));
    }
}

void TDispStatStorageDB::Save()
{
    CheckManager();
    if (!Dispenser)
        return;
    const quint8 last = Dispenser->GetLastCassetteIndex();
    for (int i = 0; i <= last; ++i) {
        const TCassetteStat *cassette = Dispenser->GetCassette(quint8(i));
        if (!cassette)
            continue;
        TDispStatRow row;
        row.Nominal = cassette->Nominal;
        row.Putted = cassette->Loaded;
        row.Requested = cassette->Requested;
        row.Dispensed = cassette->Dispensed;
        row.Rejected = cassette->Rejected;
        row.MaxPut = cassette->MaxCount;
        try {
            // The try block sits inside the loop, so a failure on cassette 0 still lets cassette 1
            // be written.
            m_db->WriteDispStat(quint8(i), row);
        } catch (const EDataBaseMan &e) {
            // Saves run from the dispenser's destructor too: a damaged table is logged, not thrown.
            Log(QStringLiteral("[DispStat] cassette %1 not saved: %2").arg(i).arg(e.Message()));
        }
    }
}
