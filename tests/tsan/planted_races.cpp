// Races planted on purpose: a thread reads or writes memory of ours that, on the main thread,
// Qt's core library frees or copies, with nothing ordering the two. ThreadSanitizer must report
// each one with the project's suppressions in force; a suppression that ignores a whole Qt library
// hides them, because the free or the copy is then made from an ignored library.
#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

// Relaxed flags order nothing for ThreadSanitizer: they only make the planted race happen in the
// same order on every run.
void WaitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed)) std::this_thread::yield();
}

// A thread reads a string's bytes; the main thread then grows the string, and Qt moves the bytes
// to a larger block and frees the old one.
int FreedByQt() {
    QByteArray bytes(256, 'x');
    const char* data = bytes.constData();
    std::atomic<bool> read{false};
    std::thread reader([&] {
        volatile char c = data[17];
        (void)c;
        read.store(true, std::memory_order_relaxed);
    });
    WaitFor(read);
    bytes.resize(1 << 20);
    reader.join();
    return bytes.size() == (1 << 20) ? 0 : 1;
}

// A thread writes a buffer of ours; the main thread then has Qt copy it.
int CopiedByQt() {
    static char buffer[256];
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (char& c : buffer) c = 'y';
        written.store(true, std::memory_order_relaxed);
    });
    WaitFor(written);
    const QByteArray copy(buffer, sizeof buffer);
    writer.join();
    return copy.size() == sizeof buffer ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view planted = argc > 1 ? argv[1] : "";
    if (planted == "freed_by_qt") return FreedByQt();
    if (planted == "copied_by_qt") return CopiedByQt();
    std::fprintf(stderr, "usage: %s freed_by_qt|copied_by_qt\n", argv[0]);
    return 2;
}
