// The hidraw tests run with the umockdev preload library, which redirects /sys, /dev, udev's
// netlink socket and the ioctls on the mocked nodes to the test's testbed. A run without it
// starts itself again with the library preloaded (after a probe run shows the library loads in
// this build; under a sanitizer that does not allow it the tests skip and say why).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#ifdef BREVANT_HIDRAW_WITH_QT
#include <QApplication>
#endif

namespace {

constexpr char kPreload[] = "libumockdev-preload.so.0";
constexpr char kReexecVariable[] = "BREVANT_HIDRAW_PRELOAD";

// `item`, then the variable's value after a separator when it has one.
std::string Joined(const char* variable, const std::string& item, char separator) {
    const char* old = std::getenv(variable);
    if (old == nullptr || *old == 0) return item;
    return item + separator + old;
}

// Runs this program with the preload set and --hidraw-probe: true when it starts and ends well.
bool ProbeWithPreload(char** argv) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        char probe[] = "--hidraw-probe";
        char* args[] = {argv[0], probe, nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--hidraw-probe") {
        return dlopen(kPreload, RTLD_LAZY | RTLD_NOLOAD) != nullptr ? 0 : 1;
    }
    if (std::getenv(kReexecVariable) == nullptr) {
        setenv(kReexecVariable, "1", 1);
        // A sanitizer runtime wants to come first; the preload library comes before it then.
        setenv("ASAN_OPTIONS", Joined("ASAN_OPTIONS", "verify_asan_link_order=0", ':').c_str(), 1);
        setenv("LD_PRELOAD", Joined("LD_PRELOAD", kPreload, ':').c_str(), 1);
        if (ProbeWithPreload(argv)) {
            execv("/proc/self/exe", argv);
        }
        // The library cannot be preloaded here: run without it, the tests skip.
        setenv("BREVANT_HIDRAW_NO_PRELOAD", "1", 1);
        unsetenv("LD_PRELOAD");
    }
#ifdef BREVANT_HIDRAW_WITH_QT
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
