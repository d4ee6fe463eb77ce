/*
 * Looks up adapter MAC addresses by position in a list fetched from the platform at each call,
 * refusing indexes outside 0 to 254.
 */
#include "macunit.h"

#include "Exceptions.h"
#include "Platform.h"

QString GetAdapterMAC(quint8 lanaNumber)
{
    const QStringList macs = platform::Platform().MacAddresses();
    return lanaNumber < macs.size() ? macs[lanaNumber] : kMacNotFound;
}

QString GetMACAddress(int index)
{
    if (index < 0 || index > 254)
        throw ERangeError(QStringLiteral("Range check error: adapter index %1").arg(index));
    return GetAdapterMAC(quint8(index));
}
