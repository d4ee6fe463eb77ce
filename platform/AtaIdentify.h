#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

/// Sends ATA IDENTIFY DEVICE (0xEC), or IDENTIFY PACKET DEVICE (0xA1) when
/// Packet is set, to Device through SG_IO as an ATA PASS-THROUGH (16) command.
/// The 512 bytes on success; empty when the device cannot be opened (no rights,
/// no such device) or does not answer.
QByteArray AtaIdentify(const QString &device, bool packet);

} // namespace platform
