#include "BillCashCode.h"
#include "DeviceFactory.h"
#include "MD100DispenserAdapter.h"
#include "Md100ValidatorAdapter.h"
#include "NV200ValidatorAdapter.h"
#include "PuloonDispensers.h"
#include "SmartPayoutDispenserAdapter.h"

void RegisterDeviceDrivers()
{
    // Each driver adds its names here, in the order the office expects to find them:
    // validators "CashCode", "NV200", "MD100"; dispensers "LCDM1000", "LCDM2000",
    // "ECDM200", "SmartPayout", "MD100". A recycler serves both roles, each under its name.
    DeviceFactory.RegisterValidator<TBillCashCode>(QStringLiteral("CashCode"));
    DeviceFactory.RegisterValidator<TNV200ValidatorAdapter>(QStringLiteral("NV200"));
    DeviceFactory.RegisterValidator<TMD100ValidatorAdapter>(QStringLiteral("MD100"));
    RegisterPuloonDispensers(DeviceFactory);
    DeviceFactory.RegisterDispenser<TSmartPayoutDispenserAdatper>(QStringLiteral("SmartPayout"));
    DeviceFactory.RegisterDispenser<TMD100DispenserAdatper>(QStringLiteral("MD100"));
}
