// Replays the keyboard layout corpus; its seeds are the compiled-in layouts
// and broken variants of them.
#include "CorpusReplay.h"
#include "KeyLayoutFuzzEntry.h"

#include <QFile>
#include <QtEndian>

// Outside any namespace: the macro declares the resource set's function where it stands.
static void RegisterLayouts()
{
    Q_INIT_RESOURCE(tervane_files);
}

namespace {

bool MakeSeeds(const QString &folder)
{
    // Has to come before the first open of a ":/" path, which would fail if the set were not
    // registered yet.
    RegisterLayouts();
    QByteArray layouts[2];
    const char *names[2] = {"KEYLTENG", "KEYLTRUS"};
    for (int i = 0; i < 2; ++i) {
        QFile f(QStringLiteral(":/") + QLatin1StringView(names[i]));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        layouts[i] = f.readAll();
        if (!WriteSeed(folder, QLatin1StringView(names[i]), layouts[i]))
            return false;
    }
    const QByteArray &eng = layouts[0];
    // Each change works on its own copy of the English layout, so the variants do not build on one
    // another.
    auto variant = [&](const char *name, auto change) {
        QByteArray bytes = eng;
        change(bytes);
        return WriteSeed(folder, QLatin1StringView(name), bytes);
    };
    // The key count is a 32-bit little-endian number at offset 16.
    auto count = [](QByteArray &b, qint32 n) { qToLittleEndian(n, b.data() + 16); };
    // The offsets take an 88-byte header followed by 78-byte key records. cut-in-a-key keeps 88 +
    // 78 * 3 + 40 = 362 bytes, three whole records and 40 bytes of the fourth. caption-length-lies
    // writes 200 at offset 244, the first byte of the third record, though a record has only 78.
    // The new signatures are 16 bytes like the part they replace, so later offsets stay put.
    return variant("no-keys", [&](QByteArray &b) { count(b, 0); b.truncate(88); }) &&
           variant("cut-in-a-key", [](QByteArray &b) { b.truncate(88 + 78 * 3 + 40); }) &&
           variant("count-too-big", [&](QByteArray &b) { count(b, 55); }) &&
           variant("count-negative", [&](QByteArray &b) { count(b, -7); }) &&
           variant("caption-length-lies", [](QByteArray &b) { b[88 + 78 * 2] = char(200); }) &&
           variant("font-length-lies", [](QByteArray &b) { b[28] = 40; }) &&
           variant("signature-upper-case", [](QByteArray &b) { b.replace(0, 16, "KBDLAYOUT_V1.1  "); }) &&
           variant("signature-other-version", [](QByteArray &b) { b.replace(0, 16, "kbdlayout_v2.0  "); });
}

} // namespace

int main(int argc, char **argv)
{
    return ReplayCorpusMain(argc, argv, FuzzKeyLayout, MakeSeeds);
}
