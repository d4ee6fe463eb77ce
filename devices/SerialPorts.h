#pragma once
// Which device file stands for serial port N, and the one way every serial
// driver sets its port up and opens it. The start-up hands over the INI
// section Ports once; every serial driver asks here when it opens.
#include <QMap>
#include <QString>

class QSerialPort;

/// Replaces the mapping "COM<N>" -> device file (the INI section Ports).
void SetSerialPortMap(const QMap<QString, QString> &ports);
/// The device file of port N, through the platform layer's mapping.
QString SerialDeviceName(int n);

/// Stop bits of a protocol: CCNET and the Puloon dispensers use one, the
/// threaded link (eSSP, ccTalk) two.
enum class TSerialStopBits { One, Two };

/// How opening a driver's port went.
struct TSerialOpenResult {
    enum TKind { Opened, NoDevice, Failed };
    TKind Kind = Failed;
    /// Why not: the port's own error text, or the missing device of the port number.
    QString Error;
    bool Ok() const { return Kind == Opened; }
};

/// The device file of port N, 9600 baud, 8 data bits, no parity, no flow
/// control and the protocol's stop bits, opened for reading and writing.
/// A port that is open already is closed first. Port 0 (none configured)
/// gives NoDevice without touching the port.
TSerialOpenResult OpenSerialPort(QSerialPort &port, int comNumber, TSerialStopBits stopBits);
