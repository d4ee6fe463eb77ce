// Replays every file of the reply corpus through the same entry function in a
// normal build, so the corpus stays a regression test without libFuzzer.
//   replies_replay <corpus folder>
//   replies_replay --make-seeds <folder>   writes one seed per reply shape afresh
#include "ServerRepliesFuzzEntry.h"

#include "ServerEvents.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool Write(const QString &folder, const QString &name, quint16 type, const QByteArray &body)
{
    QFile f(QDir(folder).filePath(name));
    const QByteArray data = QByteArray(1, char(type & 0xFF)) + char(type >> 8) + body;
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

int MakeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    for (const TReplyShape &shape : ServerEvents::ReplyShapes()) {
        // A success byte and a short string where most layouts keep them, one record where counts are read.
        QByteArray body(shape.Length, '\0');
        if (!body.isEmpty())
            body[0] = 1;
        if (body.size() > 4) {
            body[1] = 3;
            body.replace(2, 3, "abc");
        }
        if (!Write(folder, QStringLiteral("type-%1").arg(shape.Type, 3, 10, QLatin1Char('0')), shape.Type, body))
            return 1;
    }
    QByteArray users(135 + 441, '\0');
    users[29] = 1;
    users[131] = 1;
    QByteArray history(114 + 268, '\0');
    history[0] = 1;
    history[110] = 1;
    QByteArray referral(88 + 25, '\0');
    referral[0] = char(referral.size());
    referral[4] = 1;
    if (!Write(folder, "users-one-record", 17, users) || !Write(folder, "history-one-record", 36, history) ||
        !Write(folder, "referral-own-length", 128, referral))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--make-seeds")
        return MakeSeeds(QString::fromLocal8Bit(argv[2]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> | --make-seeds <folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[1]);
        return 1;
    }
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray data = f.readAll();
        FuzzServerReplies(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
    std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
    return 0;
}
