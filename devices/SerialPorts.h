#pragma once
// Which device file stands for serial port N. The start-up hands over the
// INI section Ports once; every serial driver asks here when it opens.
#include <QMap>
#include <QString>

/// Replaces the mapping "COM<N>" -> device file (the INI section Ports).
void SetSerialPortMap(const QMap<QString, QString> &ports);
/// The device file of port N, through the platform layer's mapping.
QString SerialDeviceName(int n);
