#include "BenchDevices.h"

#include "CashCodePuloonDevices.h"

// One entry per flavour. The recyclers' flavours get their simulators here
// once those exist (an eSSP NV200 with its Smart Payout, and a ccTalk MD100,
// each serving both roles of the kiosk from one pseudo-terminal).
QStringList BenchDeviceFlavours()
{
    return {QStringLiteral("cashcode"), QStringLiteral("nv200"), QStringLiteral("md100")};
}

std::unique_ptr<TBenchDevices> MakeBenchDevices(const QString &flavour, QString &error)
{
    const QString name = flavour.toLower();
    if (name == QLatin1String("cashcode")) {
        auto devices = std::make_unique<TCashCodePuloonDevices>();
        if (!devices->IsOpen()) {
            error = QStringLiteral("no pseudo-terminal could be opened for the simulated devices");
            return nullptr;
        }
        return devices;
    }
    if (name == QLatin1String("nv200") || name == QLatin1String("md100")) {
        error = QStringLiteral("the %1 simulator is not there yet; use --devices cashcode").arg(name.toUpper());
        return nullptr;
    }
    error = QStringLiteral("unknown devices '%1' (one of: %2)").arg(flavour, BenchDeviceFlavours().join(QStringLiteral(", ")));
    return nullptr;
}
