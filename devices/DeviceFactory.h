#pragma once
// The registry through which the office makes its validator and dispenser
// from the names in the INI file. Drivers are registered explicitly by
// RegisterDeviceDrivers at start-up: self-registering static objects in a
// static library are dropped by the linker when nothing refers to them.
#include "DeviceInterfaces.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TDeviceFactory {
public:
    /// Stands for a driver's virtual constructor: builds the driver with the given statistics.
    using TValidatorClass = std::function<std::unique_ptr<TCustomBillValidator>(std::unique_ptr<TBillStat>)>;
    using TDispenserClass =
        std::function<std::unique_ptr<TCustomDispenser>(std::unique_ptr<TDispenserStatStorage>)>;

    /// Appends the pair and gives its index; -1 when the name (in any letter case) is taken.
    int RegisterValidator(const QString &name, TValidatorClass cls);
    int RegisterDispenser(const QString &name, TDispenserClass cls);

    template <class T> int RegisterValidator(const QString &name)
    {
        return RegisterValidator(name, [](std::unique_ptr<TBillStat> stat) -> std::unique_ptr<TCustomBillValidator> {
            return std::make_unique<T>(std::move(stat));
        });
    }
    template <class T> int RegisterDispenser(const QString &name)
    {
        return RegisterDispenser(name,
                                 [](std::unique_ptr<TDispenserStatStorage> s) -> std::unique_ptr<TCustomDispenser> {
                                     return std::make_unique<T>(std::move(s));
                                 });
    }

    /// A new object of the class registered under Name, owning Stat; null for an
    /// unknown name (Stat is then freed here). A driver constructor's exception passes.
    std::unique_ptr<TCustomBillValidator> CreateValidator(const QString &name, std::unique_ptr<TBillStat> stat);
    /// The same for dispensers; a null Storage gives the dispenser a plain store.
    std::unique_ptr<TCustomDispenser> CreateDispenser(const QString &name,
                                                      std::unique_ptr<TDispenserStatStorage> storage);

    /// Registered names in registration order.
    QStringList Validators() const;
    QStringList Dispensers() const;

private:
    std::vector<std::pair<QString, TValidatorClass>> m_validators;
    std::vector<std::pair<QString, TDispenserClass>> m_dispensers;
};

/// The one factory of the run.
extern TDeviceFactory DeviceFactory;

/// Registers every driver of this build under its name; the start-up calls it
/// once before the office is created (a second call changes nothing).
void RegisterDeviceDrivers();
