/*
 * Turns a port number into a device name through a replaceable map and opens it with fixed
 * settings, only the stop bits being the caller's choice.
 */
#include "SerialPorts.h"

#include "Platform.h"

#include <QSerialPort>

namespace {
QMap<QString, QString> &PortMap()
{
    // Built on first use, so it is ready even for a caller that runs before main.
    static QMap<QString, QString> map;
    return map;
}

/// Every device of the kiosk talks at this rate.
constexpr qint32 kBaudRate = QSerialPort::Baud9600;
} // namespace

void SetSerialPortMap(const QMap<QString, QString> &ports) { PortMap() = ports; }

QString SerialDeviceName(int n) { return platform::SerialPortName(n, PortMap()); }

TSerialOpenResult OpenSerialPort(QSerialPort &port, int comNumber, TSerialStopBits stopBits)
{
    // QSerialPort refuses to open a port that is already open, so a reopen has to close it first.
    if (port.isOpen())
        port.close();
    const QString device = SerialDeviceName(comNumber);
    if (device.isEmpty())
        return {TSerialOpenResult::NoDevice, QStringLiteral("no device for port %1").arg(comNumber)};
    port.setPortName(device);
    port.setBaudRate(kBaudRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(stopBits == TSerialStopBits::Two ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        return {TSerialOpenResult::Failed, port.errorString()};
    return {TSerialOpenResult::Opened, {}};
}
