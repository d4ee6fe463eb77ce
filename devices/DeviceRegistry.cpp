#include "BillCashCode.h"
#include "DeviceFactory.h"
#include "PuloonDispensers.h"

void RegisterDeviceDrivers()
{
    // Each driver adds its names here, in the order the office expects to find them.
    DeviceFactory.RegisterValidator<TBillCashCode>(QStringLiteral("CashCode"));
    RegisterPuloonDispensers(DeviceFactory);
}
