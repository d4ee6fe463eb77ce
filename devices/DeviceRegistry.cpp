#include "BillCashCode.h"
#include "DeviceFactory.h"
#include "NV200ValidatorAdapter.h"
#include "PuloonDispensers.h"
#include "SmartPayoutDispenserAdapter.h"

void RegisterDeviceDrivers()
{
    // Each driver adds its names here, in the order the office expects to find them.
    DeviceFactory.RegisterValidator<TBillCashCode>(QStringLiteral("CashCode"));
    RegisterPuloonDispensers(DeviceFactory);
    DeviceFactory.RegisterValidator<TNV200ValidatorAdapter>(QStringLiteral("NV200"));
    DeviceFactory.RegisterDispenser<TSmartPayoutDispenserAdatper>(QStringLiteral("SmartPayout"));
}
