#pragma once
// The MariaDB server that runs inside this process. The library can be
// started only once per process (a second start after stopping it crashes),
// so it starts on first use and stops when the process ends.
#include "SqlConnection.h"

#include <QString>

class TEmbeddedServer {
public:
    /// Starts the server on BaseDir/data with its messages under BaseDir/share,
    /// the folder named through platform::FolderAlias. A second call with the
    /// same folder does nothing; another folder raises ESqlError, as one
    /// process cannot serve two. A server that does not start raises ESqlError
    /// with the reasons the engine gave.
    static void Start(const QString &baseDir);
    static bool Started();
    /// Stops the server for good (tests, before removing their folder); a
    /// later Start raises ESqlError instead of crashing.
    static void Stop();
};
