/*
 * Draws the random primes of a Diffie-Hellman exchange and does its modular powers with OpenSSL
 * big numbers. The generator, the modulus and the host's secret must all be drawn before
 * HostIntermediateKey, and the secret must stay the same until CalcKey has used it, or the two
 * ends arrive at different keys. Failures of OpenSSL leave as ESSPPacker.
 */
#include "SSPCryptor.h"

#include "SSP.h"

#include <openssl/bn.h>
#include <openssl/rand.h>

#include <memory>

namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using BigCtx = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

constexpr quint32 kLowest9Digit = 100000000;
constexpr quint32 kNineDigitCount = 900000000;
/// The largest multiple of the range below 2^32, so the draw has no bias.
constexpr quint32 kDrawLimit = quint32(0xFFFFFFFFull / kNineDigitCount * kNineDigitCount);

BigNum FromU64(quint64 v)
{
    BigNum n(BN_new(), BN_free);
    if (!n)
        throw ESSPPacker(QStringLiteral("SSP key exchange: out of memory"));
    unsigned char be[8];
    // Most significant byte first, as BN_bin2bn reads it: 0x0102 gives six zero bytes, then 01 and
    // 02.
    for (int i = 0; i < 8; ++i)
        be[i] = static_cast<unsigned char>(v >> (8 * (7 - i)));
    if (!BN_bin2bn(be, 8, n.get()))
        throw ESSPPacker(QStringLiteral("SSP key exchange: out of memory"));
    return n;
}

quint64 ToU64(const BIGNUM *n)
{
    unsigned char be[8] = {};
    if (BN_num_bytes(n) > 8 || BN_bn2binpad(n, be, 8) != 8)
        throw ESSPPacker(QStringLiteral("SSP key exchange: number out of range"));
    quint64 v = 0;
    for (unsigned char b : be)
        v = (v << 8) | b;
    return v;
}

quint32 RandomNineDigits()
{
    for (;;) {
        quint32 r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&r), sizeof r) != 1)
            throw ESSPPacker(QStringLiteral("SSP key exchange: no random numbers"));
        // Draws of 3600000000 and above are thrown away; 3599999999 leaves the remainder 899999999
        // and gives 999999999, the top of the range.
        if (r < kDrawLimit)
            return kLowest9Digit + r % kNineDigitCount;
    }
}

} // namespace

quint64 TSSPCryptor::RandomPrime()
{
    BigCtx ctx(BN_CTX_new(), BN_CTX_free);
    if (!ctx)
        throw ESSPPacker(QStringLiteral("SSP key exchange: out of memory"));
    for (;;) {
        const quint64 candidate = RandomNineDigits();
        const BigNum n = FromU64(candidate);
        const int r = BN_check_prime(n.get(), ctx.get(), nullptr);
        // 1 means probably prime and 0 composite, which draws again; a negative result is an error
        // and must not pass for either.
        if (r < 0)
            throw ESSPPacker(QStringLiteral("SSP key exchange: prime test failed"));
        if (r == 1)
            return candidate;
    }
}

quint64 TSSPCryptor::GenerateGenerator() { return Generator = RandomPrime(); }

quint64 TSSPCryptor::GenerateModulus() { return Modulus = RandomPrime(); }

quint64 TSSPCryptor::GenerateHostRandom() { return HostRandom = RandomPrime(); }

quint64 TSSPCryptor::HostIntermediateKey() const { return PowMod(Generator, HostRandom, Modulus); }

quint64 TSSPCryptor::CalcKey(quint64 slaveIntermediateKey)
{
    // With Generator 5, Modulus 23, HostRandom 6 and a device secret of 15 the sides swap 8 and
    // 19, and both reach 2, here as 19^6 mod 23.
    return Key = PowMod(slaveIntermediateKey, HostRandom, Modulus);
}

quint64 TSSPCryptor::PowMod(quint64 base, quint64 exponent, quint64 modulus)
{
    // A remainder by zero is undefined; with no modulus generated yet, HostIntermediateKey
    // therefore returns 0 instead of throwing.
    if (modulus == 0)
        return 0;
    BigCtx ctx(BN_CTX_new(), BN_CTX_free);
    BigNum result(BN_new(), BN_free);
    if (!ctx || !result)
        throw ESSPPacker(QStringLiteral("SSP key exchange: out of memory"));
    const BigNum b = FromU64(base), e = FromU64(exponent), m = FromU64(modulus);
    if (BN_mod_exp(result.get(), b.get(), e.get(), m.get(), ctx.get()) != 1)
        throw ESSPPacker(QStringLiteral("SSP key exchange: modular power failed"));
    return ToU64(result.get());
}
