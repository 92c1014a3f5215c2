// The toolkit called from worker threads: sends never wait on a GUI thread that waits for the
// sender, repaint requests are merged, and controls keep their state. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "files/keyboard_layout.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"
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

TEST_F(LumoThreads, SendFromAWorkerNeverWaitsForAGuiThreadThatWaitsForTheWorker) {
    std::promise<intptr_t> sent;
    auto result = sent.get_future();
    std::thread worker([&] { sent.set_value(dialog.SendMessage(1500, 40, 2)); });
    // The GUI thread waits for the worker without running its events, as a window does that
    // stops its worker.
    const bool returned = result.wait_for(kGuard) == std::future_status::ready;
    if (!returned) ServeUntilReady(result);  // let a waiting send finish so that the test ends
    worker.join();
    ASSERT_TRUE(returned) << "SendMessage from a worker waited for the blocked GUI thread";
    EXPECT_EQ(result.get(), 0) << "a send the GUI thread did not take up in time gives 0";
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.handled.empty()) << "a withdrawn message is never delivered later";
}

TEST_F(LumoThreads, SendFromAWorkerRunsOnTheGuiThreadAndGivesTheResult) {
    auto result = std::async(std::launch::async, [&] {
        std::vector<intptr_t> results;
        for (int i = 0; i < 3; ++i) results.push_back(dialog.SendMessage(1147, 100 + i, 1));
        return results;
    });
    ASSERT_TRUE(ServeUntilReady(result));
    EXPECT_EQ(result.get(), (std::vector<intptr_t>{101, 102, 103}));
    ASSERT_EQ(dialog.handled.size(), 3u);
    for (const auto& h : dialog.handled) {
        EXPECT_EQ(h.message, 1147u);
        EXPECT_TRUE(h.on_gui_thread);
    }
}

TEST_F(LumoThreads, SendToAWindowDestroyedMeanwhileGivesZero) {
    std::promise<void> queued;
    auto result = std::async(std::launch::async, [&] {
        queued.set_value();
        return dialog.SendMessage(1147, 1, 1);
    });
    queued.get_future().wait();
    std::this_thread::sleep_for(20ms);  // most likely inside SendMessage by now; either way works
    dialog.DestroyWindow();
    ASSERT_TRUE(ServeUntilReady(result));
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(dialog.handled.empty());
}

// Counts every event a widget receives.
class EventCounter : public QObject {
  public:
    int events = 0;
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        ++events;
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(LumoThreads, RepaintsRequestedFromAWorkerAreMerged) {
    auto* progress =
        static_cast<MProgress*>(dialog.CreateControl("MProgress", 34, {10, 10, 300, 30}, u""));
    QApplication::processEvents();
    EventCounter counter;
    progress->widget()->installEventFilter(&counter);
    for (int burst = 0; burst < 2; ++burst) {
        SCOPED_TRACE(burst);
        counter.events = counter.paints = 0;
        std::thread([&] {
            for (int i = 0; i <= 500; ++i) progress->SetProgress((i + burst * 7) % 101);
        }).join();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // 501 requests: one queued update and one paint, not one event per request.
        EXPECT_LT(counter.events, 10);
        EXPECT_GE(counter.paints, 1) << "merged, not lost: the last value is painted";
        EXPECT_EQ(progress->GetProgress(), (500 + burst * 7) % 101);
    }
    progress->widget()->removeEventFilter(&counter);
}

TEST_F(LumoThreads, ControlsMayBeCalledFromAWorkerThread) {
    auto* text = static_cast<MText*>(dialog.CreateControl("MText", 36, {10, 10, 210, 50}, u""));
    auto* progress =
        static_cast<MProgress*>(dialog.CreateControl("MProgress", 34, {10, 60, 210, 80}, u""));
    auto* list =
        static_cast<HFDListBox*>(dialog.CreateControl("HFDListBox", 137, {10, 90, 300, 290}, u""));
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            text->SetTitle(u"step " + std::u16string(1, char16_t(u'0' + i % 10)));
            progress->SetProgress(i % 101);
            list->AddString(u"entry", i);
            text->SetEnabled(i % 2 == 0);
        }
    });
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(list->GetItemCount(), 200);
    EXPECT_EQ(text->GetTitle(), u"step 9");
    EXPECT_FALSE(text->IsEnabled());
    EXPECT_FALSE(text->widget()->isEnabled()) << "the queued change reached the widget";
}

TEST_F(LumoThreads, CustomLightPictureStepsAndEditsFromAWorkerWhileItPaints) {
    auto* picture = static_cast<CustomLightMode*>(
        dialog.CreateControl("CustomLightMode", 143, {10, 10, 390, 290}, u""));
    brevant::KeyboardLayout layout;
    layout.width = 300;
    layout.height = 100;
    for (int code = 1; code <= 12; ++code) {
        brevant::LayoutKey key;
        key.code = code;
        key.name = u"K";
        key.rect = {(code - 1) % 6 * 50, (code - 1) / 6 * 50, (code - 1) % 6 * 50 + 50,
                    (code - 1) / 6 * 50 + 50};
        layout.keys.push_back(key);
    }
    picture->LoadLayout(layout);
    picture->widget()->show();
    constexpr int kSteps = 300;
    std::atomic<bool> done{false};
    // The keyboard worker: one animation step per cycle, reading the frame as it streams it, with
    // edits coming in between from another thread (the window's edits come from the GUI thread;
    // a third thread is the harder case).
    std::thread worker([&] {
        for (int i = 0; i < kSteps; ++i) {
            picture->UpdateLightEffect();
            const auto frame = picture->FrameKeys();
            (void)frame;
            std::this_thread::sleep_for(1ms);
        }
        done = true;
    });
    std::thread editor([&] {
        for (int i = 0; i < kSteps; ++i) {
            const int code = 1 + i % 12;
            picture->Edit([&](brevant::CustomLightState& state) {
                state.SetKeyInfo(code, i % 2 ? 7 : 11, 0x3366FFu + i, 0, i % 3 == 0);
                state.SetKeySelected(code, i % 4 == 0);
            });
            picture->SetBrightNess(i % 16);
            std::this_thread::sleep_for(1ms);
        }
    });
    // The GUI thread paints all the while.
    const auto end = std::chrono::steady_clock::now() + kGuard;
    int paints = 0;
    while (!done && std::chrono::steady_clock::now() < end) {
        picture->widget()->grab();
        QApplication::processEvents();
        ++paints;
    }
    worker.join();
    editor.join();
    QApplication::processEvents();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(picture->Snapshot().steps(), static_cast<uint64_t>(kSteps));
    EXPECT_EQ(picture->FrameKeys().size(), 12u);
    EXPECT_EQ(picture->GetBrightNess(), (kSteps - 1) % 16);
}

}  // namespace
}  // namespace lumo
