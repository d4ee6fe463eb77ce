// Cost of the packet layer against the bare work it cannot avoid: for bodies of
// 100 bytes, 4 KB and 64 KB, frames per second and MB/s to encode (Send) and
// to decode (Receive), beside a baseline that runs only zlib level 9 (for the
// bodies the protocol compresses) and AES-128-CBC over the same bytes.
// Prints the ratio layer / baseline; the goal is at most 1.2.
#include "WEBPacket.h"

#include <QElapsedTimer>

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// Text-like bytes: compressible the way protocol bodies are, not trivially so.
QByteArray Body(int size)
{
    QByteArray b(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = "abcdefghij klmnop,.0123456789"[(x >> 16) % 29];
    }
    return b;
}

struct Baseline {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ~Baseline() { EVP_CIPHER_CTX_free(ctx); }

    QByteArray Aes(bool enc, const QByteArray &in)
    {
        QByteArray out(in.size(), '\0');
        int n = 0, t = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key,
                          reinterpret_cast<const unsigned char *>(WEBFrame::CipherIV), enc);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                         reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
        EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &t);
        return out;
    }
    static QByteArray Pad(const QByteArray &p) { return p + QByteArray(16 - p.size() % 16, '\0'); }

    QByteArray Encode(const QByteArray &body)
    {
        QByteArray stored = body;
        if (body.size() >= WEBFrame::CompressFrom) {
            uLongf len = compressBound(uLong(body.size()));
            stored.resize(qsizetype(len));
            compress2(reinterpret_cast<Bytef *>(stored.data()), &len,
                      reinterpret_cast<const Bytef *>(body.constData()), uLong(body.size()), 9);
            stored.resize(qsizetype(len));
        }
        return Aes(true, Pad(stored));
    }
    QByteArray Decode(const QByteArray &cipher, qsizetype storedLen, qsizetype bodyLen, bool compressed)
    {
        const QByteArray plain = Aes(false, cipher);
        if (!compressed)
            return plain.left(storedLen);
        QByteArray body(bodyLen, '\0');
        uLongf len = uLongf(bodyLen);
        uncompress(reinterpret_cast<Bytef *>(body.data()), &len, reinterpret_cast<const Bytef *>(plain.constData()),
                   uLong(storedLen));
        return body;
    }
};

template <typename F>
double SecondsFor(int rounds, F &&f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        f(i);
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main()
{
    const TLinkSecrets secrets = TLinkSecrets::Defaults();
    // Each figure is the best of several interleaved runs, so a busy machine
    // slows both sides alike instead of one of them.
    constexpr int kRepeats = 7;
    std::printf("%-8s %-7s %14s %10s %14s %10s %7s\n", "body", "dir", "layer fr/s", "layer MB/s", "base fr/s",
                "base MB/s", "ratio");
    for (int size : {100, 4096, 65536}) {
        const QByteArray body = Body(size);
        const int rounds = size <= 100 ? 20000 : size <= 4096 ? 2000 : 150;
        const double mb = double(size) * rounds / 1e6;
        const bool compressed = size >= WEBFrame::CompressFrom;

        Baseline base;
        QByteArray zipped = body;
        if (compressed) {
            uLongf len = compressBound(uLong(size));
            zipped.resize(qsizetype(len));
            compress2(reinterpret_cast<Bytef *>(zipped.data()), &len, reinterpret_cast<const Bytef *>(body.constData()),
                      uLong(size), 9);
            zipped.resize(qsizetype(len));
        }
        // One copy per round, like the layer's frames, so neither side decodes from a warm cache alone.
        std::vector<QByteArray> baseCiphers;
        for (int i = 0; i < rounds; ++i)
            baseCiphers.push_back(base.Aes(true, Baseline::Pad(zipped)));

        double layerEnc = 1e9, baseEnc = 1e9, layerDec = 1e9, baseDec = 1e9;
        for (int r = 0; r < kRepeats; ++r) {
            // Encode: the server side's Send, frames kept for the decode run.
            TWEBPacket server(4, 1, secrets);
            std::vector<QByteArray> frames;
            frames.reserve(size_t(rounds));
            server.OnSend = [&](TWEBPacket *, const QByteArray &f, qint32, qint32, quint8, const QByteArray &,
                                quint16, int) { frames.push_back(f); };
            layerEnc = std::min(layerEnc, SecondsFor(rounds, [&](int) { server.Send(7, body, 0, 1); }));
            QByteArray cipher;
            baseEnc = std::min(baseEnc, SecondsFor(rounds, [&](int) { cipher = base.Encode(body); }));

            TWEBPacket client(4, 0, secrets);
            qint64 got = 0;
            client.OnPacket = [&](TWEBPacket *, quint16, qint32, qint32, quint8, const QByteArray &b) {
                got += b.size();
            };
            layerDec = std::min(layerDec, SecondsFor(rounds, [&](int i) { client.Receive(frames[size_t(i)], 0); }));
            QByteArray out;
            baseDec = std::min(baseDec, SecondsFor(rounds, [&](int i) {
                                   out = base.Decode(baseCiphers[size_t(i)], zipped.size(), size, compressed);
                               }));
            if (got != qint64(size) * rounds || out != body) {
                std::fprintf(stderr, "decode check failed for %d bytes\n", size);
                return 1;
            }
        }
        const char *label = size == 100 ? "100 B" : size == 4096 ? "4 KB" : "64 KB";
        std::printf("%-8s %-7s %14.0f %10.1f %14.0f %10.1f %7.2f\n", label, "encode", rounds / layerEnc, mb / layerEnc,
                    rounds / baseEnc, mb / baseEnc, layerEnc / baseEnc);
        std::printf("%-8s %-7s %14.0f %10.1f %14.0f %10.1f %7.2f\n", label, "decode", rounds / layerDec, mb / layerDec,
                    rounds / baseDec, mb / baseDec, layerDec / baseDec);
    }
    return 0;
}
