/*
 * Wraps an ATA identify command in a 16-byte SCSI command, sends it to the drive and returns the
 * sector only if every status reports success. The descriptor is opened and closed within the
 * call, so nothing is kept between calls.
 */
#include "AtaIdentify.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {
constexpr unsigned char kAtaPassThrough16 = 0x85;
// The protocol number sits one bit up in its byte, so 4 becomes 0x08.
constexpr unsigned char kProtocolPioDataIn = 4 << 1;
// T_DIR from the device, BYT_BLOK in blocks, T_LENGTH in the sector count field.
constexpr unsigned char kTransferFlags = 0x0E;
constexpr unsigned char kIdentifyDevice = 0xEC;
constexpr unsigned char kIdentifyPacketDevice = 0xA1;
constexpr int kIdentifySize = 512;
constexpr unsigned kTimeoutMs = 3000;
} // namespace

QByteArray AtaIdentify(const QString &device, bool packet)
{
    // Without O_NONBLOCK, opening a removable drive can fail when it holds no medium.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return {};

    unsigned char cdb[16] = {};
    cdb[0] = kAtaPassThrough16;
    cdb[1] = kProtocolPioDataIn;
    cdb[2] = kTransferFlags;
    cdb[6] = 1; // one sector
    cdb[14] = packet ? kIdentifyPacketDevice : kIdentifyDevice;

    QByteArray data(kIdentifySize, '\0');
    unsigned char sense[32] = {};
    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = kIdentifySize;
    io.dxferp = data.data();
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = kTimeoutMs;

    // A zero from ioctl only means the request was carried through; the drive, host and driver
    // report their own errors in io. A non-zero resid means a short transfer, which would leave
    // zeros at the end of data.
    const bool ok = ::ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 &&
                    io.driver_status == 0 && io.resid == 0;
    ::close(fd);
    return ok ? data : QByteArray();
}

} // namespace platform
