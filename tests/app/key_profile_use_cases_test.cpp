// The window's key profile, key and option changes as the core carries them out: what each
// queues for the keyboard, and that a change the store refuses queues nothing.
#include "app/key_profile_use_cases.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

// The two key codes the rig's layout holds.
constexpr int kCapsLock = 0x39;
constexpr int kF = 0x09;

// Each rig has its own on-disk store with profile defaults written and a state pointing at it. It
// also holds a two-key layout and the id of the first user profile, which the tests choose before
// acting.
struct UseCaseRig {
    test::StoreOnDisk s;
    KeyboardState state;
    int first_user = 0;

    UseCaseRig() {
        EXPECT_TRUE(s.store.WriteProfileDefaults(1));
        state.store = &s.store;
        KeyboardLayout layout;
        layout.has_keyboard = true;
        for (int code : {kCapsLock, kF}) {
            LayoutKey key;
            key.code = code;
            key.name = u"K";
            layout.keys.push_back(key);
        }
        state.SetLayout(layout);
        first_user = s.store.ReadProfiles(kKeyProfileUser)->front().profile_id;
    }
};

TEST(KeyProfileUseCases, EachChangeQueuesItsSendOnlyWhenTheStoreTookIt) {
    struct Case {
        const char* what;
        std::function<Status(UseCaseRig&)> change;
        std::vector<int> queued;
    };
    KeyAssignment letterB;
    letterB.macrotype = 2;
    letterB.macrovalue = 5;
    letterB.macrodesc = u"B";
    const Case cases[] = {
        {"new profile",
         [](UseCaseRig& r) { return AddKeyProfile(r.state, u"Mine").status(); },
         {kUploadKeyMap}},
        {"key assigned",
         [&](UseCaseRig& r) { return AssignChosenKey(r.state, kF, letterB).status(); },
         {kUploadKeyMap}},
        {"profile reset", [](UseCaseRig& r) { return ResetChosenProfile(r.state); },
         {kUploadKeyMap}},
        {"game mode", [](UseCaseRig& r) { return SetGameMode(r.state, true); },
         {kUploadSystemSettings}},
        {"block", [](UseCaseRig& r) {
             return SetGameModeBlock(r.state, KeyboardSettings::Block::kWin, true);
         },
         {kUploadSystemSettings}},
        {"respond time", [](UseCaseRig& r) { return SetRespondTime(r.state, 3); },
         {kUploadSystemSettings}},
        {"fn switch", [](UseCaseRig& r) { return SetFnSwitch(r.state, 1); },
         {kUploadSystemSettings}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            UseCaseRig rig;
            rig.state.key_profile = rig.first_user;
            // With the store open, the change must succeed and queue exactly its one upload.
            ASSERT_TRUE(c.change(rig));
            EXPECT_EQ(rig.state.queue.Snapshot(), c.queued);
        }
        {
            UseCaseRig rig;
            rig.state.key_profile = rig.first_user;
            // With the store closed, the change must return an error and leave the queue empty, so
            // a send is queued only after the store took the change.
            rig.s.store.Close();
            EXPECT_FALSE(c.change(rig));
            EXPECT_TRUE(rig.state.queue.Snapshot().empty());
        }
    }
}

TEST(KeyProfileUseCases, ANewProfileIsChosenAndTheLastOneIsNeverDeleted) {
    UseCaseRig rig;
    // The lists choose the first user profile and offer two layouts at most.
    const KeyProfileLists lists = ReadKeyProfileLists(rig.state);
    ASSERT_TRUE(lists.status());
    EXPECT_EQ(rig.state.key_profile.load(), rig.first_user);
    EXPECT_LE(lists.layouts->size(), kListedLayouts);

    const Result<int> added = AddKeyProfile(rig.state, u"Mine");
    ASSERT_TRUE(added);
    // Adding a profile also makes it the chosen one.
    EXPECT_EQ(rig.state.key_profile.load(), *added);
    EXPECT_EQ(**ReadKeyProfileName(rig.state, *added), u"Mine");

    ASSERT_TRUE(RemoveKeyProfile(rig.state, *added));
    // Removing the only user profile left is refused with kInvalidArgument, and one profile stays
    // stored.
    const Status last = RemoveKeyProfile(rig.state, rig.first_user);
    EXPECT_TRUE(last.Is(ErrorCode::kInvalidArgument));
    EXPECT_EQ(rig.s.store.ReadProfiles(kKeyProfileUser)->size(), 1u);
}

TEST(KeyProfileUseCases, AKeyIsStoredUnderTheChosenProfileAndLayer) {
    UseCaseRig rig;
    // A second profile shows that the key is stored only under the chosen one. Adding it chose it,
    // so ChooseKeyProfile switches back to the first.
    const int other = *AddKeyProfile(rig.state, u"Other");
    ChooseKeyProfile(rig.state, rig.first_user, false);
    // With layer 1 chosen, the key is expected under layer 1 and not under layer 0.
    ChooseFnLayer(rig.state, 1);
    KeyAssignment a;
    a.macrotype = 2;
    a.macrovalue = 5;
    a.macrodesc = u"B";
    ASSERT_TRUE(AssignChosenKey(rig.state, kF, a));
    auto stored = rig.s.store.ReadKey(rig.first_user, 1, kF);
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ((*stored)->macrovalue, 5);
    EXPECT_FALSE(rig.s.store.ReadKey(rig.first_user, 0, kF)->has_value());
    EXPECT_FALSE(rig.s.store.ReadKey(other, 1, kF)->has_value());
    // ReadChosenKey reads through the same chosen profile and layer, so it finds the key just
    // stored.
    EXPECT_TRUE((*ReadChosenKey(rig.state, kF)).has_value());
}

}  // namespace
}  // namespace brevant
