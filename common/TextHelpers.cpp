// The small text helpers of MiscFunc.h: the list splitter of the INI lists and
// the phone-number helpers of the player screens.
#include "MiscFunc.h"

QString DigitsOnly(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') // ASCII digits only: other scripts' digits are no phone digits
            out += c;
    return out;
}

int CountUnderscores(const QString &text)
{
    return int(text.count(u'_'));
}

int SplitString(const QString &text, const QString &separator, QStringList *list)
{
    if (!list)
        return -1;
    list->clear();
    qsizetype start = 0;
    do {
        qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator, start);
        if (at < 0)
            at = text.size();
        list->append(text.mid(start, at - start));
        // The next item starts one character after the separator's first character,
        // so a separator at the very end still leaves an empty last item.
        start = at + 1;
    } while (start <= text.size());
    return 0;
}
