// Stands in for a kiosk program that stays up, for the bench's tests: it
// writes "<its folder>\n<1 when its INI file is beside it, else 0>\n" to
// standin.txt beside itself and waits (at most two minutes) to be ended. With
// BENCH_STANDIN_DETACH set it first starts a copy of itself outside its
// parent's reach, as a kiosk that restarted itself would be.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    const std::string path(self, size_t(n));
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat st {};
    const bool ini = stat((path + ".ini").c_str(), &st) == 0;
    if (FILE *f = std::fopen((folder + "/standin.txt").c_str(), "w")) {
        std::fprintf(f, "%s\n%d\n", folder.c_str(), ini ? 1 : 0);
        std::fclose(f);
    }
    if (std::getenv("BENCH_STANDIN_DETACH")) {
        unsetenv("BENCH_STANDIN_DETACH");
        if (fork() == 0) {
            setsid();
            if (fork() == 0) {
                execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
                _exit(3);
            }
            _exit(0);
        }
    }
    for (int i = 0; i < 1200; ++i)
        usleep(100 * 1000);
    return 0;
}
