/*
 * Hands the caller's factory three dispenser classes, each tied to the model name it is registered
 * under.
 */
#include "PuloonDispensers.h"

#include "DeviceFactory.h"
#include "ECDMDispenser.h"
#include "LCDMDispenser.h"

void RegisterPuloonDispensers(TDeviceFactory &factory)
{
    factory.RegisterDispenser<TLCDM1000>(QStringLiteral("LCDM1000"));
    factory.RegisterDispenser<TLCDM2000>(QStringLiteral("LCDM2000"));
    factory.RegisterDispenser<TECDM200>(QStringLiteral("ECDM200"));
}
