#pragma once
// The hardware fingerprint record sent to the server as extra information:
// 574 bytes, little-endian, texts as short strings (length byte, then the
// field's bytes, zero after the text).
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ExtraInfo {

/// One field of the record: where it starts and how many characters a text holds
/// (for a text the field is 1 + MaxLen bytes).
struct Field {
    int offset;
    int maxLen;
};

constexpr int RecordSize = 574;
constexpr int VolumeSerialOffset = 0;      ///< 32-bit
constexpr Field GuidText{4, 50};           ///< server link
constexpr int ProgramFilesTimeOffset = 55; ///< 32-bit DOS date (high) and time (low)
constexpr Field NetbiosMac1{59, 32};
constexpr Field NetbiosMac2{92, 32};
constexpr Field WmiMac1{125, 32};
constexpr Field WmiMac2{158, 32};
constexpr Field DiskSerial1{191, 32};
constexpr Field DiskSerial2{224, 32};
constexpr Field MediaSerial1{257, 32};
constexpr Field MediaSerial2{290, 32};
constexpr Field BiosCaption{323, 30};
constexpr Field BiosSerial{354, 30};
constexpr Field ProductUuid{385, 60};
constexpr Field BoardSerial{446, 30};
constexpr Field OfficeText1{477, 30};      ///< server link
constexpr Field OfficeText2{508, 30};      ///< server link
constexpr Field OfficeText3{539, 30};      ///< server link
constexpr Field OfficeCode{570, 3};        ///< server link

/// Writes Text into Field of Record (cut to the field, zero after it).
void PutText(QByteArray &record, Field field, const QString &text);
void PutUInt32(QByteArray &record, int offset, quint32 value);
/// A local time as DOS date and time (date in the high 16 bits); 0 outside 1980-2107.
quint32 DosDateTime(const QDateTime &local);

} // namespace ExtraInfo

/// Fills the fingerprint record from the platform. The fields the server link
/// owns are left zero. Where Windows asked WMI, the Linux sources are:
/// adapter MACs - the physical interfaces of /sys/class/net (as NetBIOS);
/// media serials - the disks' own serials from /sys/block; BIOS caption -
/// bios_version, BIOS serial - product_serial, board serial - board_serial,
/// product UUID - product_uuid of /sys/class/dmi/id (upper case).
/// Extract blocks for as long as the drives take to answer: call it off the main thread.
class TExtraInfoExtractor {
public:
    TExtraInfoExtractor();

    void Extract();
    void Clear();
    const QByteArray &Record() const { return m_record; }

private:
    QByteArray m_record;
};
