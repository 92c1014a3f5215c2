// The toolkit and other threads: a window and its controls belong to the window thread. Other
// threads hand work over, which runs there in order and never after the window is gone; a
// control called from another thread stops a test; a send from another thread is refused
// rather than made to wait on the window thread. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine; a fault makes a test fail after it, never hang.
constexpr auto kGuard = 30s;

class AnsweringDialog : public MDialog {
  public:
    struct Handled {
        uint32_t message;
        bool on_gui_thread;
    };
    std::vector<Handled> handled;

  protected:
    bool OnWindowMessage(uint32_t m, uintptr_t w, intptr_t l, intptr_t* result) override {
        handled.push_back({m, QThread::currentThread() == QApplication::instance()->thread()});
        *result = static_cast<intptr_t>(w) + l;
        return true;
    }
};

class LumoThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            dialog.Create(nullptr, "Threads", kStylePopup | kStyleVisible, 0, {0, 0, 400, 300}));
        QApplication::processEvents();
    }
    void TearDown() override { dialog.DestroyWindow(); }

    // Runs the GUI thread's events until the future is ready or the guard runs out.
    template <class T>
    static bool ServeUntilReady(std::future<T>& f) {
        const auto end = std::chrono::steady_clock::now() + kGuard;
        while (f.wait_for(0ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    AnsweringDialog dialog;
};

TEST_F(LumoThreads, WorkHandedOverByAWorkerRunsOnTheWindowThreadInOrder) {
    constexpr int kCount = 500;
    std::vector<int> ran;
    bool all_on_gui_thread = true;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            dialog.Post([&, i] {
                all_on_gui_thread = all_on_gui_thread && dialog.OnGuiThread();
                ran.push_back(i);
            });
        }
        dialog.PostMessage(1147, 1, 2);
    });
    worker.join();
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (dialog.handled.empty() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(ran.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(ran[i], i);
    EXPECT_TRUE(all_on_gui_thread);
    ASSERT_EQ(dialog.handled.size(), 1u) << "a posted message comes after the work before it";
    EXPECT_TRUE(dialog.handled[0].on_gui_thread);
}

TEST_F(LumoThreads, ASendFromAnotherThreadIsRefusedWithoutWaiting) {
    std::promise<intptr_t> sent;
    auto result = sent.get_future();
    std::thread worker([&] { sent.set_value(dialog.SendMessage(1500, 40, 2)); });
    // The window thread waits for the worker without running its events, as a window does that
    // stops its worker: the send must not wait for it.
    const bool returned = result.wait_for(kGuard) == std::future_status::ready;
    worker.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(result.get(), 0);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.handled.empty()) << "a refused send is never delivered later";
}

using LumoThreadsDeathTest = LumoThreads;

TEST_F(LumoThreadsDeathTest, AControlCalledFromAnotherThreadStopsTheTestAndSaysWhich) {
#if defined(__SANITIZE_THREAD__)
    // A death test forks a process with threads, which the race checker does not follow; the
    // plain and address-checked builds run it.
    GTEST_SKIP();
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* text = dialog.Create<MText>({10, 10, 210, 50});
    ASSERT_NE(text, nullptr);
    for (const auto& call : std::vector<std::function<void()>>{
             [text] { text->SetTitle(u"from a worker"); },
             [text] { text->SetEnabled(false); },
             [text] { text->Notify(kNotifyClick); },
         }) {
        EXPECT_DEATH(std::thread(call).join(), "on a MText from another thread than the window's");
    }
    // On the window thread the same calls are fine.
    text->SetTitle(u"here");
    EXPECT_EQ(text->GetTitle(), u"here");
}

}  // namespace
}  // namespace lumo
