// Stands in for the kiosk program in updater tests: each start appends
// "started <size of its own file>" to standin.log beside it, so a test can
// tell which build ran. With "wait" it stays up (at most 30 s) until ended.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    std::string path(self, size_t(n));
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 2;
    const std::string log = path.substr(0, path.rfind('/') + 1) + "standin.log";
    if (FILE *f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "started %lld\n", static_cast<long long>(st.st_size));
        std::fclose(f);
    }
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0)
        for (int i = 0; i < 300; ++i)
            usleep(100 * 1000);
    return 0;
}
