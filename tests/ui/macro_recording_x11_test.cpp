// Recording a macro from keys typed into another window of the X display, end to end: the
// display's raw keys, the macro tab, the store and the simulated keyboard's macro memory.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <QApplication>
#include <QElapsedTimer>

#include "common/test_support.h"
#include "common/x_keys.h"
#include "common/xvfb.h"
#include "ui/keyboard/macro_tab.h"
#include "ui/keyboard_rig.h"

namespace brevant::ui {
namespace {

using namespace kb;

TEST(MacroRecordingOnX11, KeysTypedIntoAnotherWindowAreRecordedSavedAndSent) {
    test::ScopedXvfb xvfb;
    if (!xvfb.started()) GTEST_SKIP() << xvfb.why_not();
    test::ScopedEnv display("DISPLAY", xvfb.display());
    KeyboardRig rig;
    rig.Drain();
    rig.window->SelectTab(rig.window->PositionOf(kTabMacros));
    auto& tab = rig.page<MacroTab>(kTabMacros);
    const MacroTab::Controls& c = tab.controls();
    ASSERT_TRUE(tab.records_whole_display());
    EXPECT_FALSE(c.record_notice->IsVisible());

    KeyboardRig::Click(c.new_macro);
    c.no_delays->SetCheck(true);
    KeyboardRig::Click(c.no_delays);
    ASSERT_TRUE(tab.StartRecording());

    // Another client types "ab" into a window of its own that has the focus.
    test::XTypist typist(xvfb.display());
    ASSERT_TRUE(typist.connected());
    for (unsigned long keysym : {XK_a, XK_b}) typist.Type(typist.KeycodeOf(keysym));
    QElapsedTimer waited;
    waited.start();
    while (tab.steps().size() < 4 && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(tab.steps().size(), 4);
    KeyboardRig::Click(c.stop_recording);

    const int macro = rig.store().ReadMacros()->front().macro_id;
    const auto stored = rig.store().ReadMacroSteps(macro);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->size(), 4u);
    EXPECT_EQ((*stored)[0].value, 'A');
    EXPECT_EQ((*stored)[0].desc, u"A");
    EXPECT_EQ((*stored)[3].type, 3);
    EXPECT_EQ((*stored)[3].value, 'B');

    rig.Drain();
    const sim::SimMacroMemory memory = rig.keyboard->macro_memory();
    ASSERT_TRUE(memory.received) << memory.error;
    ASSERT_EQ(memory.macro_slots.size(), 1u);
    std::vector<std::pair<sim::SimMacroUnit::Kind, int>> keys;
    for (const auto& unit : memory.macro_slots[0].Decoded()) {
        if (unit.kind == sim::SimMacroUnit::Kind::kDelay) continue;  // the keyboard's 10 ms
        keys.emplace_back(unit.kind, unit.value);
    }
    using K = sim::SimMacroUnit::Kind;
    EXPECT_EQ(keys, (std::vector<std::pair<K, int>>{
                        {K::kKeyDown, 4}, {K::kKeyUp, 4}, {K::kKeyDown, 5}, {K::kKeyUp, 5}}));
}

}  // namespace
}  // namespace brevant::ui
