#include "BenchDevices.h"

#include "CashCodePuloonDevices.h"
#include "MD100Devices.h"
#include "NV200Devices.h"

#include <algorithm>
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

QString TBenchDevices::Blocker() const
{
    if (m_jammed)
        return QStringLiteral("the validator is jammed");
    if (m_cashboxOut)
        return QStringLiteral("the validator is without its cashbox");
    return {};
}

TBenchResult TBenchDevices::NoteAnswer(bool enabled, int value)
{
    if (!enabled) {
        ++m_rejected;
        return TBenchResult::Done(QStringLiteral("the note of %1 is not enabled: the validator rejects it").arg(value));
    }
    return TBenchResult::Done(QStringLiteral("a note of %1 is in the validator").arg(value));
}

TBenchResult TBenchDevices::UnknownNote(int value)
{
    return TBenchResult::Refused(QStringLiteral("the validator knows no note of %1").arg(value));
}

TBenchResult TBenchDevices::JamAnswer(bool jammed)
{
    return TBenchResult::Done(jammed ? QStringLiteral("the validator is jammed") : QStringLiteral("the jam is cleared"));
}

TBenchResult TBenchDevices::CashboxAnswer(bool out)
{
    return TBenchResult::Done(out ? QStringLiteral("the cashbox is out") : QStringLiteral("the cashbox is back"));
}

TBenchResult TBenchDevices::CheckCassette(int number, int count)
{
    if (number < 1 || number > count)
        return TBenchResult::Refused(QStringLiteral("there is no cassette %1 (1 to %2)").arg(number).arg(count));
    return TBenchResult::Done({});
}

TBenchResult TBenchDevices::CassetteAnswer(int number, int notes, int value)
{
    return TBenchResult::Done(notes == 0 ? QStringLiteral("cassette %1 is empty").arg(number)
                                         : QStringLiteral("cassette %1 holds %2 notes of %3").arg(number).arg(notes).arg(value));
}

QList<int> TBenchDevices::Distinct(QList<int> values)
{
    values.removeAll(0);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

QString TBenchDevices::ValueList(const QList<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(QStringLiteral(", "));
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
