#include "BenchDevices.h"

#include "CashCodePuloonDevices.h"
#include "MD100Devices.h"
#include "NV200Devices.h"

#include <exception>

TFrameSweep::TFrameSweep(std::function<qsizetype()> take) : m_take(std::move(take))
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_count += m_take(); });
    m_timer.start();
}

qsizetype TFrameSweep::Count() const
{
    m_count += m_take();
    return m_count;
}

QStringList BenchDeviceFlavours()
{
    return {QStringLiteral("cashcode"), QStringLiteral("nv200"), QStringLiteral("md100")};
}

std::unique_ptr<TBenchDevices> MakeBenchDevices(const QString &flavour, QString &error)
{
    const QString name = flavour.toLower();
    std::unique_ptr<TBenchDevices> devices;
    try {
        if (name == QLatin1String("cashcode"))
            devices = std::make_unique<TCashCodePuloonDevices>();
        else if (name == QLatin1String("nv200"))
            devices = std::make_unique<TNV200Devices>();
        else if (name == QLatin1String("md100"))
            devices = std::make_unique<TMD100Devices>();
    } catch (const std::exception &e) {
        error = QStringLiteral("the simulated devices cannot be made: %1").arg(QString::fromUtf8(e.what()));
        return nullptr;
    }
    if (!devices) {
        error = QStringLiteral("unknown devices '%1' (one of: %2)").arg(flavour, BenchDeviceFlavours().join(QStringLiteral(", ")));
        return nullptr;
    }
    if (!devices->IsOpen()) {
        error = QStringLiteral("no pseudo-terminal could be opened for the simulated devices");
        return nullptr;
    }
    return devices;
}
