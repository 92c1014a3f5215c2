// ThreadSanitizer builds of the window tests only.
//
// Qt's raster engine splits large fills, scalings and image conversions into segments that it
// hands to the global thread pool, then waits for them on a semaphore. Qt comes from the
// distribution, built without ThreadSanitizer, so that semaphore and the pool's own locks are
// invisible to the checker, and every hand-over looks like a race (the pool's task objects,
// allocated on the painting thread and freed on a pool thread). Rather than ignore Qt's libraries
// wholesale, which would also hide races on our own objects whenever Qt frees them, the tests
// run each segment on the thread that asked for it: this definition takes the place of Qt's for
// the libraries the test loads, so the painting library never starts a pool thread. The result
// of a paint is the same; only the segments run one after another.
#include <QThreadPool>

#include <functional>
#include <utility>

void QThreadPool::start(std::function<void()> functionToRun, int /*priority*/) {
    std::move(functionToRun)();
}
