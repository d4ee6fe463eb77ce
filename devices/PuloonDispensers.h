#pragma once
// Factory names of the Puloon dispensers.
class TDeviceFactory;

/// Registers "LCDM1000", "LCDM2000" and "ECDM200", in this order.
void RegisterPuloonDispensers(TDeviceFactory &factory);
