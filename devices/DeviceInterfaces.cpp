#include "DeviceInterfaces.h"

#include "ErrorHandling.h"
#include "MiscFunc.h"
#include "SaveFile.h"

#include <QFile>
#include <QtEndian>

namespace {

// Two 16-bit and two 32-bit fields plus the check word: 2 + 4 + 2 + 4 + 2 bytes.
constexpr int kStatFileSize = 14;

void LogLine(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

/// The file name with its extension replaced, as the class library's ChangeFileExt does.
QString ChangeFileExt(const QString &name, const QString &ext)
{
    // The last dot counts only when it comes after the last slash: "/data.d/stat" has no extension
    // and gets ext appended. With neither present both are -1, which also appends.
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return name.left(dot) + ext;
    return name + ext;
}

// The caller must make sure that offset and offset + 1 lie inside bytes; the offset need not be
// aligned.
quint16 WordAt(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

/// XOR of the seven 16-bit words of a stat file; 0 for a sound one.
quint16 CheckXor(const QByteArray &bytes)
{
    // The last word is the XOR of the six before it, so XOR over all seven cancels to 0.
    quint16 x = 0;
    for (int i = 0; i < kStatFileSize; i += 2)
        x ^= WordAt(bytes, i);
    return x;
}

// Applies the same tests as LoadFrom but answers with a bool, so Save can judge the old file
// without handling exceptions.
bool IsSoundStatFile(const QByteArray &bytes)
{
    return bytes.size() >= kStatFileSize && CheckXor(bytes) == 0
        && qFromLittleEndian<qint32>(bytes.constData() + 8) >= 0;
}

} // namespace

// ---------------------------------------------------------------------------
// TBillStat

TBillStat::TBillStat() : FileName(GetAppDir() + QStringLiteral("billstat.bin")) {}

TBillStat::TBillStat(const QString &fileName) : FileName(fileName) {}

// An empty name selects billstat.bin in the application directory. An exception from Load passes
// to the caller, and the half-made object is freed.
std::unique_ptr<TBillStat> TBillStat::Create(const QString &fileName)
{
    auto stat = fileName.isEmpty() ? std::make_unique<TBillStat>() : std::make_unique<TBillStat>(fileName);
    stat->Load();
    return stat;
}

QString TBillStat::BackupName() const { return ChangeFileExt(FileName, QStringLiteral(".bak")); }

QByteArray TBillStat::ToBytes() const
{
    QByteArray bytes(kStatFileSize, '\0');
    char *p = bytes.data();
    // Offsets and byte order must match LoadFrom. With Count 3, Sum 1500, MaxCount 200 and
    // SumLimit 0 the non-zero words are 0x0003, 0x05DC and 0x00C8, giving the check word 0x0517.
    qToLittleEndian<quint16>(Count, p);
    qToLittleEndian<qint32>(Sum, p + 2);
    qToLittleEndian<quint16>(MaxCount, p + 6);
    qToLittleEndian<qint32>(SumLimit, p + 8);
    quint16 check = 0;
    for (int i = 0; i < 12; i += 2)
        check ^= WordAt(bytes, i);
    qToLittleEndian<quint16>(check, p + 12);
    return bytes;
}

void TBillStat::LoadFrom(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw EBillValidator(QStringLiteral("cannot open stat file '") + name + QStringLiteral("'"));
    const QByteArray bytes = file.read(kStatFileSize);
    if (bytes.size() < kStatFileSize)
        throw EBillValidator(QStringLiteral("invalid stat file '") + name + QStringLiteral("'"));
    if (CheckXor(bytes) != 0)
        throw EBillValidator(QStringLiteral("corrupted stat file '") + name + QStringLiteral("'"));
    const qint32 sumLimit = qFromLittleEndian<qint32>(bytes.constData() + 8);
    if (sumLimit < 0)
        throw ERangeError(QStringLiteral("negative sum limit in stat file '") + name + QStringLiteral("'"));
    // Fields are assigned only after every check has passed, so a throw above leaves the counters
    // in memory untouched and Load can go on to the backup.
    Count = WordAt(bytes, 0);
    Sum = qFromLittleEndian<qint32>(bytes.constData() + 2);
    MaxCount = WordAt(bytes, 6);
    SumLimit = sumLimit;
    m_pending = false;
}

void TBillStat::Load()
{
    const QString backup = BackupName();
    // A missing main file with a backup present means a save was cut short:
    // the backup then holds the last sound counters.
    if (!QFile::exists(FileName) && !QFile::exists(backup)) {
        // With neither file present this is a first start: counting begins at zero with room for
        // 200 notes. SumLimit keeps the value it had.
        Count = 0;
        Sum = 0;
        MaxCount = 200;
        m_pending = false;
        return;
    }
    try {
        LoadFrom(FileName);
        return;
    } catch (const Exception &e) {
        LogLine(QStringLiteral("[BillStat] ") + e.Message() + QStringLiteral(", reading '") + backup
                + QStringLiteral("'"));
    }
    // No handler surrounds this call: when the backup is unusable as well, the caller gets the
    // exception rather than counters silently set to zero.
    LoadFrom(backup);
}

void TBillStat::Save()
{
    if (SumLimit < 0)
        throw ERangeError(QStringLiteral("negative sum limit %1").arg(SumLimit));
    // The backup is refreshed from the file being replaced, but only from a
    // sound one, so a damaged main file never overwrites a good backup.
    {
        QFile current(FileName);
        if (current.open(QIODevice::ReadOnly)) {
            const QByteArray old = current.read(kStatFileSize + 1);
            current.close();
            if (IsSoundStatFile(old))
                SaveFile(BackupName(), old.left(kStatFileSize));
        }
    }
    QString error;
    if (!SaveFile(FileName, ToBytes(), {}, &error))
        throw EBillValidator(QStringLiteral("cannot write stat file '") + FileName + QStringLiteral("': ") + error);
}

bool TBillStat::AddBill(quint16 nominal)
{
    // The note is counted before the disk is tried. False therefore means "counted but not yet
    // saved", and the caller must not add the same note again.
    ++Count;
    Sum += nominal;
    m_pending = true;
    return SavePending();
}

bool TBillStat::SavePending()
{
    if (!m_pending)
        return true;
    try {
        Save();
        // Cleared only after Save has returned; if it throws, the flag stays set and a later
        // SavePending tries again.
        m_pending = false;
        return true;
    } catch (const std::exception &e) {
        // The note stays counted in memory; the next save writes it.
        LogLine(QStringLiteral("[BillStat] counter not saved (%1 notes, sum %2), kept for the next save: %3")
                    .arg(Count)
                    .arg(Sum)
                    .arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void TBillStat::Clear()
{
    Count = 0;
    Sum = 0;
    // Set before Save, which may throw to the caller here, unlike in AddBill. The zeros are then
    // still pending, and the next SavePending writes them. MaxCount and SumLimit are not cleared.
    m_pending = true;
    Save();
    m_pending = false;
}

bool TBillStat::CanAccept() const
{
    // The count limit is exclusive: with MaxCount 200 the 200th note is still taken and then
    // acceptance stops. MaxCount 0 accepts nothing.
    if (Count >= MaxCount)
        return false;
    // A SumLimit of 0 means no sum limit. The nominal of the coming note is unknown here, so the
    // total may pass the limit: with limit 10000 and Sum 9900, a 500 note is still let in and
    // gives 10400.
    return SumLimit < 1 || Sum < SumLimit;
}

// ---------------------------------------------------------------------------
// TCustomBillValidator

TCustomBillValidator::TCustomBillValidator(std::unique_ptr<TBillStat> stat)
    : Stat(stat ? std::move(stat) : TBillStat::Create())
{
}

TCustomBillValidator::~TCustomBillValidator() = default;

TBillStackedEvent TCustomBillValidator::GetOnBillStacked() { return OnBillStacked; }
void TCustomBillValidator::SetOnBillStacked(TBillStackedEvent value) { OnBillStacked = std::move(value); }
TValidatorNotifyEvent TCustomBillValidator::GetOnIdentified() { return OnIdentified; }
void TCustomBillValidator::SetOnIdentified(TValidatorNotifyEvent value) { OnIdentified = std::move(value); }

void TCustomBillValidator::DoBillStacked(quint16 nominal)
{
    if (OnBillStacked)
        OnBillStacked(nominal);
}

void TCustomBillValidator::DoIdentified()
{
    if (OnIdentified)
        OnIdentified(this);
}

void TCustomBillValidator::DoBillEscrow(quint16 nominal)
{
    if (OnBillEscrow)
        OnBillEscrow(nominal);
}

void TCustomBillValidator::DoBillReturned(quint16 nominal)
{
    if (OnBillReturned)
        OnBillReturned(nominal);
}

// ---------------------------------------------------------------------------
// TCassetteStat

int TCassetteStat::GetAvailable() const
{
    // Computed as int so that the difference can go below zero: 10 loaded, 8 dispensed and 3
    // rejected give -1, reported as 0.
    const int left = int(Loaded) - int(Dispensed) - int(Rejected);
    return left > 0 ? left : 0;
}

void TCassetteStat::AddCounts(quint16 requested, quint16 dispensed, quint16 rejected)
{
    Requested = quint16(Requested + requested);
    Dispensed = quint16(Dispensed + dispensed);
    Rejected = quint16(Rejected + rejected);
}

void TCassetteStat::AddLoaded(quint16 n) { Loaded = quint16(Loaded + n); }

void TCassetteStat::Reset(quint16 nominal, quint16 loaded)
{
    // MaxCount is left alone, so refilling a cassette keeps its capacity.
    Nominal = nominal;
    Loaded = loaded;
    Requested = 0;
    Dispensed = 0;
    Rejected = 0;
}

void TCassetteStat::ResetWithMax(quint16 nominal, quint16 loaded, quint16 maxCount)
{
    Reset(nominal, loaded);
    MaxCount = maxCount;
}

void TCassetteStat::SetCounters(quint16 nominal, quint16 loaded, quint16 requested, quint16 dispensed,
                                quint16 rejected, quint16 maxCount)
{
    Nominal = nominal;
    Loaded = loaded;
    Requested = requested;
    Dispensed = dispensed;
    Rejected = rejected;
    MaxCount = maxCount;
}

// ---------------------------------------------------------------------------
// TDispenserStatStorage

TDispenserStatStorage::TDispenserStatStorage(TCustomDispenser *dispenser) : Dispenser(dispenser) {}

// The plain store keeps nothing: its load and save steps are empty, and counters live only in
// memory.
void TDispenserStatStorage::LoadCassettes(TCassetteArray &) {}

void TDispenserStatStorage::SaveCassettes() {}

void TDispenserStatStorage::Load()
{
    if (!Dispenser)
        return;
    // The array is a local, but its elements are pointers, so LoadCassettes can fill the counters
    // through them without the array being handed back.
    TCassetteArray cassettes = Dispenser->GetCassettes();
    LoadCassettes(cassettes);
}

void TDispenserStatStorage::Save() {}

// ---------------------------------------------------------------------------
// TCustomDispenser

TCustomDispenser::TCustomDispenser(std::unique_ptr<TDispenserStatStorage> storage)
    : Storage(storage ? std::move(storage) : std::make_unique<TDispenserStatStorage>())
{
    // Done for both constructors, since the other one delegates here. It also covers a store that
    // was built without a dispenser, whose Load would otherwise return at once.
    Storage->Dispenser = this;
}

TCustomDispenser::TCustomDispenser(const TDispenserStatStorageClass &storageClass)
    : TCustomDispenser(storageClass ? storageClass(this) : nullptr)
{
}

TCustomDispenser::~TCustomDispenser()
{
    // Saving needs the family's cassettes, so it must have happened in the
    // family's destructor (ReleaseStorage); here the store is only freed.
    if (Storage)
        Storage->Dispenser = nullptr;
}

void TCustomDispenser::ReleaseStorage()
{
    if (!Storage)
        return;
    // Meant to be called from a destructor, where an escaping exception would end the program, so
    // a failed save is only logged. The store is freed either way; after that a second call,
    // SaveStat and LoadStat do nothing.
    try {
        Storage->Save();
    } catch (const std::exception &e) {
        LogLine(QStringLiteral("[Disp] statistics not saved: ") + QString::fromUtf8(e.what()));
    }
    Storage.reset();
}

void TCustomDispenser::SaveStat()
{
    // Exceptions from the store pass to the caller here.
    if (Storage)
        Storage->Save();
}

void TCustomDispenser::LoadStat()
{
    if (Storage)
        Storage->Load();
}

quint8 TCustomDispenser::GetLastCassetteIndex()
{
    const quint8 count = GetCassetteCount();
    // Without this check a count of 0 would wrap to index 255.
    if (count == 0)
        throw EDispenser(QStringLiteral("Для класса не задано количество кассет"));
    return quint8(count - 1);
}

void TCustomDispenser::DoDispensed(int amount)
{
    if (OnDispensed)
        OnDispensed(this, amount);
}

void TCustomDispenser::DoPayoutProgress(qint32 sent, qint32 confirmed)
{
    if (OnPayoutProgress)
        OnPayoutProgress(this, sent, confirmed);
}

void TCustomDispenser::SetCassette(quint8 index, quint16 nominal, quint16 count)
{
    TCassetteStat *cassette = GetCassette(index);
    if (!cassette)
        throw EDispenser(QStringLiteral("no cassette %1").arg(index));
    // The counters change before the save, so if SaveStat throws, the new values already hold in
    // memory.
    cassette->Reset(nominal, count);
    SaveStat();
}

void TCustomDispenser::SetCassetteWithMax(quint8 index, quint16 nominal, quint16 count, quint16 maxCount)
{
    TCassetteStat *cassette = GetCassette(index);
    if (!cassette)
        throw EDispenser(QStringLiteral("no cassette %1").arg(index));
    cassette->ResetWithMax(nominal, count, maxCount);
    SaveStat();
}

int TCustomDispenser::GetMinNominal()
{
    // Zero serves both as "nothing found yet" and as the result when no cassette can pay. With 100
    // (none left), 500 (4 left) and 1000 (9 left) the answer is 500.
    int best = 0;
    for (TCassetteStat *c : GetCassettes())
        if (c && c->GetAvailable() > 0 && c->Nominal > 0 && (best == 0 || c->Nominal < best))
            best = c->Nominal;
    return best;
}

int TCustomDispenser::GetAvailableSum()
{
    int sum = 0;
    // Null entries are skipped. Ten notes of 100 and three of 500 give 2500; rejected notes are
    // already taken off by GetAvailable.
    for (TCassetteStat *c : GetCassettes())
        if (c)
            sum += c->GetAvailable() * c->Nominal;
    return sum;
}

// Defaults for a dispenser without these features. The capacity getters return 0 together with a
// false Has... answer, so that 0 is no measured capacity.
void TCustomDispenser::StartLoading() {}
void TCustomDispenser::StopLoading() {}
void TCustomDispenser::Empty() {}
bool TCustomDispenser::IsBusy() { return false; }
bool TCustomDispenser::HasTotalCapacity() { return false; }
bool TCustomDispenser::HasCassetteCapacity() { return false; }
int TCustomDispenser::GetTotalCapacity() { return 0; }
int TCustomDispenser::GetCassetteCapacity(quint8) { return 0; }
