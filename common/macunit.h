#pragma once
// MAC addresses of the network adapters, in the adapter order of the platform
// (physical interfaces by ifindex). Adapter numbers are positions in that list.
#include <QString>

/// The text given when no address can be had.
inline const QString kMacNotFound = QStringLiteral("mac not found");

/// The MAC of adapter LanaNumber, "XX-XX-XX-XX-XX-XX", or "mac not found".
QString GetAdapterMAC(quint8 lanaNumber);
/// The MAC of the adapter at position Index (0 first), or "mac not found" when
/// there is no such adapter. An Index below 0 or above 254 raises ERangeError.
QString GetMACAddress(int index);
