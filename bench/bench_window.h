// What the benchmarks that drive the keyboard window share: the simulated keyboard and its
// session (bench_keyboard.h), and running the window thread's events until something is done.
#pragma once

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>

#include <functional>

#include "bench_keyboard.h"

namespace brevant::bench {

// Runs the window thread's events until done() or the time-out; false on time-out.
inline bool RunUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeout_ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace brevant::bench
