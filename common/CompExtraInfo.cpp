/*
 * Gathers identifying data of the machine into one fixed-size byte record. Extract asks the
 * platform layer and the helper units for each value in turn and writes it at its field's offset
 * through PutText or PutUInt32. A missing drive, adapter or folder leaves an empty text or a zero,
 * so the other fields keep their places.
 */
#include "CompExtraInfo.h"

#include "MiscFunc.h"
#include "Platform.h"
#include "TextCodec.h"
#include "hwid_impl.h"
#include "macunit.h"

#include <QFileInfo>
#include <QtEndian>

namespace ExtraInfo {

void PutText(QByteArray &record, Field field, const QString &text)
{
    // The copy checks no bounds, so the record must already reach past the end of the field, as
    // one of RecordSize bytes does.
    const QByteArray bytes = TextCodec::ToShortString(text, field.maxLen);
    std::copy(bytes.cbegin(), bytes.cend(), record.begin() + field.offset);
}

void PutUInt32(QByteArray &record, int offset, quint32 value)
{
    qToLittleEndian(value, record.data() + offset);
}

quint32 DosDateTime(const QDateTime &local)
{
    if (!local.isValid())
        return 0;
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    // Seven bits hold the year, hence the limit of 1980 + 127, and seconds lose their lowest bit.
    // 2024-03-15 13:45:31 gives date 0x586F and time 0x6DAF, together 0x586F6DAF.
    const quint32 date = quint32((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    const quint32 time = quint32(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    return date << 16 | time;
}

} // namespace ExtraInfo

using namespace ExtraInfo;

TExtraInfoExtractor::TExtraInfoExtractor() : m_record(RecordSize, '\0') {}

void TExtraInfoExtractor::Clear() { m_record.fill('\0'); }

void TExtraInfoExtractor::Extract()
{
    PutUInt32(m_record, VolumeSerialOffset, GetVolumeSerial(QStringLiteral("C")));

    quint32 programFilesTime = 0;
    const QString programFiles = GetSpecialFolderPath(CSIDL_PROGRAM_FILES);
    if (!programFiles.isEmpty()) {
        const QFileInfo info(programFiles);
        if (info.exists())
            programFilesTime = DosDateTime(info.lastModified());
    }
    PutUInt32(m_record, ProgramFilesTimeOffset, programFilesTime);

    // Blanked first, so a failed drive query cannot leave the serials of an earlier Extract in the
    // record.
    PutText(m_record, DiskSerial1, {});
    PutText(m_record, DiskSerial2, {});
    tresults_array_dv drives;
    if (ReadPhysicalDrives(drives)) {
        PutText(m_record, DiskSerial1, drives.value(0).SerialNumber);
        PutText(m_record, DiskSerial2, drives.value(1).SerialNumber);
    }

    const Field netbios[] = {NetbiosMac1, NetbiosMac2};
    for (int i = 0; i < 2; ++i) {
        const QString mac = GetMACAddress(i);
        // The not-found marker is no address and is stored as an empty text.
        PutText(m_record, netbios[i], mac == kMacNotFound ? QString() : mac);
    }

    platform::IPlatform &p = platform::Platform();
    const QStringList macs = p.MacAddresses();
    const Field wmiMacs[] = {WmiMac1, WmiMac2};
    for (int i = 0; i < 2; ++i)
        PutText(m_record, wmiMacs[i], macs.value(i).left(32).replace(u':', u'-'));

    const QStringList media = p.MediaSerials();
    PutText(m_record, MediaSerial1, media.value(0));
    PutText(m_record, MediaSerial2, media.value(1));

    const platform::DmiInfo dmi = p.Dmi();
    PutText(m_record, BiosCaption, dmi.biosCaption);
    PutText(m_record, BiosSerial, dmi.biosSerial);
    PutText(m_record, BoardSerial, dmi.boardSerial);
    PutText(m_record, ProductUuid, dmi.productUuid);
}
