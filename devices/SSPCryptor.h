#pragma once
// The numbers of the eSSP key exchange: Diffie-Hellman on 64-bit values with
// 9-digit probable primes for the generator, the modulus and the host's secret.
// The device's protocol fixes these sizes; the result is only the negotiated
// half of the AES key, the other half being the fixed key of the device.
#include <QtGlobal>

class TSSPCryptor {
public:
    /// A random 9-digit probable prime, from the system's cryptographic generator.
    static quint64 RandomPrime();

    quint64 GenerateGenerator();
    quint64 GenerateModulus();
    quint64 GenerateHostRandom();
    /// Generator ^ HostRandom mod Modulus.
    quint64 HostIntermediateKey() const;
    /// SlaveIntermediateKey ^ HostRandom mod Modulus, kept in Key.
    quint64 CalcKey(quint64 slaveIntermediateKey);

    quint64 Generator = 0;
    quint64 Modulus = 0;
    quint64 HostRandom = 0;
    quint64 Key = 0;

    /// Base ^ Exponent mod Modulus; 0 when Modulus is 0.
    static quint64 PowMod(quint64 base, quint64 exponent, quint64 modulus);
};
