#pragma once
// Identification of the physical drives from their ATA IDENTIFY data.
#include <QByteArray>
#include <QList>
#include <QString>

/// One drive that answered IDENTIFY.
struct tresults_dv {
    qint32 Controller = 0;  ///< drive number div 2
    qint32 Drive = 0;       ///< drive number mod 2 (0 master, 1 slave)
    QString Model;          ///< words 27-46
    QString SerialNumber;   ///< words 10-19
    QString Revision;       ///< words 23-26
    qint64 BufferSize = 0;  ///< word 21 x 512, bytes
    QString DriveType;      ///< "Removable", "Fixed" or "Unknown"
    qint64 Size = 0;        ///< bytes
};
using tresults_array_dv = QList<tresults_dv>;

/// The size of IDENTIFY data: 256 little-endian 16-bit words.
constexpr int kIdentifyDataSize = 512;

/// Decodes the IDENTIFY data of drive DriveNumber; false (Result untouched)
/// when the data is not exactly 512 bytes.
bool DecodeIdentify(int driveNumber, const QByteArray &identify, tresults_dv &result);

/// Every drive the platform could ask (up to 16), in drive-number order; true
/// when at least one answered. Without the rights to ask a drive, none answers.
bool ReadPhysicalDrives(tresults_array_dv &drives);
