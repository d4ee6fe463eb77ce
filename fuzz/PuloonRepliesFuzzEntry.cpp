/*
 * Drives a real dispenser object through one request and then feeds it bytes as if the device had
 * answered. The first input byte picks the model, a TProbe of that model issues the request and
 * passes the remaining bytes to Receive in pieces, and the payout callback traps on a negative
 * amount. Each input gets a new probe, while the application object is shared by the whole
 * process.
 */
#include "PuloonRepliesFuzzEntry.h"

#include "ECDMDispenser.h"
#include "LCDMDispenser.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace {

/// The model with its receive path open to the fuzzer.
template <typename Model>
class TProbe : public Model {
public:
    // Reads data[0] to data[4] unchecked, so size must be at least 5; FuzzPuloonReplies returns
    // early on less.
    void Run(const uint8_t *data, size_t size)
    {
        this->ShortAnswer = (data[0] & 0x04) != 0;
        this->SetExitSensorProtection((data[0] & 0x08) != 0);
        for (quint8 i = 0; i < this->GetCassetteCount(); ++i)
            this->GetCassette(i)->Reset(i == 0 ? 100 : 500, 200);
        this->OnDispensed = [](TCustomDispenser *, qint32 amount) {
            if (amount < 0)
                __builtin_trap(); // a payout is never reported below nothing
        };
        this->OnError = [](TCustomDispenser *, quint8, quint8) {};
        const quint8 count0 = data[2], count1 = data[3];
        switch (data[1] % 7) {
        case 0: this->Reset(); break;
        case 1: this->RequestStatus(); break;
        case 2: this->RequestVersion(); break;
        case 3: this->TestDispense(count0 & 1); break;
        case 4: this->DispenseOne(count1 & 1, count0); break;
        case 5: this->DispenseTwo(count0, count1); break;
        case 6: this->DispenseCassette(count1 & 1, count0); break;
        }
        const int readSize = data[4];
        const QByteArray stream(reinterpret_cast<const char *>(data + 5), qsizetype(size - 5));
        for (qsizetype at = 0; at < stream.size();) {
            // A read size of 3 cuts 14 bytes into 3, 3, 3, 3 and 2; size 0 passes them all at
            // once. n is at least 1 here, so the loop always moves on.
            const qsizetype n = readSize == 0 ? stream.size() : std::min<qsizetype>(readSize, stream.size() - at);
            this->Receive(stream.mid(at, n));
            at += n;
        }
    }
};

template <typename Model>
void RunModel(const uint8_t *data, size_t size)
{
    TProbe<Model> probe;
    probe.Run(data, size);
}

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int FuzzPuloonReplies(const uint8_t *data, size_t size)
{
    // The driver's timers need an application object; the port is never open,
    // and Qt's complaints about writing to it are of no interest here.
    static int argc = 1;
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
    static char name[] = "puloon_fuzz";
    static char *argv[] = {name, nullptr};
    static const bool ready = [] {
        qInstallMessageHandler(Quiet);
        new QCoreApplication(argc, argv);
        return true;
    }();
    (void)ready;
    if (size < 5)
        return 0;
    // Bits 0-1 can hold 3, which wraps to 0 and picks TLCDM1000 again.
    switch ((data[0] & 0x03) % 3) {
    case 0: RunModel<TLCDM1000>(data, size); break;
    case 1: RunModel<TLCDM2000>(data, size); break;
    case 2: RunModel<TECDM200>(data, size); break;
    }
    return 0;
}
