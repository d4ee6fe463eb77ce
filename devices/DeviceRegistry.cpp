#include "BillCashCode.h"
#include "DeviceFactory.h"
#include "MD100DispenserAdapter.h"
#include "Md100ValidatorAdapter.h"
#include "PuloonDispensers.h"

void RegisterDeviceDrivers()
{
    // Each driver adds its names here, in the order the office expects to find them.
    DeviceFactory.RegisterValidator<TBillCashCode>(QStringLiteral("CashCode"));
    RegisterPuloonDispensers(DeviceFactory);
    // One recycler serves both roles under one name.
    DeviceFactory.RegisterValidator<TMD100ValidatorAdapter>(QStringLiteral("MD100"));
    DeviceFactory.RegisterDispenser<TMD100DispenserAdatper>(QStringLiteral("MD100"));
}
