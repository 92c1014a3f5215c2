// fstat on a mocked device node. The umockdev preload library answers stat() of /dev/hidrawN
// with the character device it stands for, but not fstat() of an open descriptor, which then
// shows the testbed's plain file. hidapi finds an open device's udev entry (and so its
// manufacturer and product strings) from fstat's st_rdev, as on a real node; this definition,
// in the test executable and so found before the C library's, gives it the device number the
// testbed recorded for the node (its dev/.node/<name> link, "major:minor").
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using FstatFunction = int (*)(int, struct stat*);

FstatFunction RealFstat() {
    static const FstatFunction real = reinterpret_cast<FstatFunction>(dlsym(RTLD_NEXT, "fstat"));
    return real;
}

// The device number of a testbed node file, or false when `path` is none.
bool TestbedNodeNumber(const std::string& path, dev_t& number) {
    const char* root = std::getenv("UMOCKDEV_DIR");
    if (root == nullptr) return false;
    const std::string prefix = std::string(root) + "/dev/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string name = path.substr(prefix.size());
    if (name.empty() || name.find('/') != std::string::npos) return false;
    char target[64];
    const ssize_t n = readlink((prefix + ".node/" + name).c_str(), target, sizeof(target) - 1);
    if (n <= 0) return false;
    target[n] = 0;
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(target, "%u:%u", &major_number, &minor_number) != 2) return false;
    number = makedev(major_number, minor_number);
    return true;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* st) {
    const FstatFunction real = RealFstat();
    if (real == nullptr) return -1;
    const int result = real(fd, st);
    if (result != 0 || !S_ISREG(st->st_mode)) return result;
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n <= 0) return result;
    path[n] = 0;
    dev_t number;
    if (TestbedNodeNumber(path, number)) {
        st->st_mode = S_IFCHR | (st->st_mode & 07777);
        st->st_rdev = number;
    }
    return result;
}
