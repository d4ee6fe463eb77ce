#include "SerialPorts.h"

#include "Platform.h"

namespace {
QMap<QString, QString> &PortMap()
{
    static QMap<QString, QString> map;
    return map;
}
} // namespace

void SetSerialPortMap(const QMap<QString, QString> &ports) { PortMap() = ports; }

QString SerialDeviceName(int n) { return platform::SerialPortName(n, PortMap()); }
