#pragma once
// The route to the server as the back office wants to see it: one ICMP echo
// per TTL from 1 to Hops, one line each. Blocking; run it on a worker thread.
// Needs CAP_NET_RAW or a group in net.ipv4.ping_group_range; without them every
// line reads "error".
#include <QString>

namespace Traceroute {

/// Lines "a.b.c.d, <ms> msec" or "error", each ended by LF CR.
QString Run(const QString &host, int hops = 10, int waitMs = 1000);

} // namespace Traceroute
