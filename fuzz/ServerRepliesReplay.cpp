// Replays the reply corpus; its seeds are one body per reply layout, plus
// the list replies with one record each.
#include "CorpusReplay.h"
#include "ServerRepliesFuzzEntry.h"

#include "ServerEvents.h"

namespace {

bool Write(const QString &folder, const QString &name, quint16 type, const QByteArray &body)
{
    return WriteSeed(folder, name, QByteArray(1, char(type & 0xFF)) + char(type >> 8) + body);
}

bool MakeSeeds(const QString &folder)
{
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
            return false;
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
        return false;
    return true;
}

} // namespace

int main(int argc, char **argv) { return ReplayCorpusMain(argc, argv, FuzzServerReplies, MakeSeeds); }
