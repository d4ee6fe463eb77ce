#include "StartupTrace.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace StartupTrace {

namespace {
// Milliseconds since the process started: the boot-based clock
// now less the process's start time (field 22 of /proc/self/stat, in ticks).
long long ProcessAgeMs()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long nowMs = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return nowMs;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const QByteArray stat(buf, int(n));
    // The command name may hold blanks; the fields count from its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return nowMs;
    const long long startTicks = fields[19].toLongLong();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    return nowMs - startTicks * 1000 / (ticksPerSecond > 0 ? ticksPerSecond : 100);
}
} // namespace

bool Enabled()
{
    static const bool enabled = qEnvironmentVariableIsSet("TERVANE_TRACE");
    return enabled;
}

void Mark(const QString &what)
{
    if (!Enabled())
        return;
    std::fprintf(stderr, "trace %lld %s\n", ProcessAgeMs(), qPrintable(what));
    std::fflush(stderr);
}

} // namespace StartupTrace
