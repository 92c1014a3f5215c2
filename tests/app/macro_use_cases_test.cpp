// The macro tab's changes as the core carries them out: only a stored save queues the macros,
// a store that fails changes nothing and queues nothing, a paste is whole or absent, and the
// memory meter and the save agree on what fits.
#include "app/macro_use_cases.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "macros/macro_editor.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

constexpr int kVkA = 65;

MacroStep Step(int type, int value) {
    MacroStep step;
    step.type = type;
    step.value = value;
    step.desc = u"s";
    return step;
}

std::vector<MacroStep> Pauses(int count) {
    return std::vector<MacroStep>(count, Step(kStepDelay, 10));
}

// Presses and releases of one key, one after the other: the image puts a pause between each.
std::vector<MacroStep> KeyStrokes(int count) {
    std::vector<MacroStep> steps;
    for (int i = 0; i < count; ++i) steps.push_back(Step(i % 2 ? kStepKeyUp : kStepKeyDown, kVkA));
    return steps;
}

struct MacroRig {
    test::StoreOnDisk s;
    KeyboardState state;
    int macro = 0;  // a stored macro of two steps

    MacroRig() {
        state.store = &s.store;
        macro = *AddMacro(state, u"First");
        std::vector<MacroStep> steps = KeyStrokes(2);
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i].macro_id = macro;
            steps[i].record_index = static_cast<int>(i);
        }
        EXPECT_TRUE(s.store.ReplaceMacroSteps(macro, steps));
    }
    // Everything stored about macros, read over a connection of its own.
    std::string Stored() const {
        test::RawDb raw(s.path());
        return raw.Text(
                   "SELECT group_concat(macro_id || ':' || name || ':' || delay_type || ':' "
                   "|| delay_time, ',') FROM t_macro_data") +
               " / " +
               raw.Text(
                   "SELECT group_concat(macro_id || ':' || type || ':' || value, ',') FROM "
                   "(SELECT * FROM t_macrorecord ORDER BY record_id)");
    }
};

// Holds the write lock over a connection of its own while it lives.
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) : raw_(path) {
        locked_ = raw_.Exec("BEGIN EXCLUSIVE");
    }
    ~WriteLock() { raw_.Exec("ROLLBACK"); }
    bool locked() const { return locked_; }

  private:
    test::RawDb raw_;
    bool locked_ = false;
};

TEST(MacroUseCases, OnlyAStoredSaveQueuesAndAFailingStoreChangesNothing) {
    struct Case {
        const char* what;
        std::function<Status(MacroRig&)> change;
        std::vector<int> queued;
    };
    const Case cases[] = {
        {"new", [](MacroRig& r) { return AddMacro(r.state, u"New").status(); }, {}},
        {"rename", [](MacroRig& r) { return RenameMacro(r.state, r.macro, u"Other"); }, {}},
        {"delete", [](MacroRig& r) { return RemoveMacro(r.state, r.macro); }, {}},
        {"paste", [](MacroRig& r) { return PasteMacro(r.state, r.macro).status(); }, {}},
        {"save",
         [](MacroRig& r) {
             return SaveMacroSteps(r.state, MacroPlayback(r.macro, DelayMode::kFixed, u"25"),
                                   Pauses(3))
                 .stored;
         },
         {kDownloadMacros}},
    };
    enum Fault { kNone, kClosed, kLocked };
    for (const Case& c : cases) {
        for (Fault fault : {kNone, kClosed, kLocked}) {
            SCOPED_TRACE(std::string(c.what) + (fault == kClosed   ? ", closed store"
                                                : fault == kLocked ? ", locked store"
                                                                   : ""));
            MacroRig rig;
            const std::string before = rig.Stored();
            if (fault == kNone) {
                ASSERT_TRUE(c.change(rig));
                EXPECT_EQ(rig.state.queue.Snapshot(), c.queued);
                EXPECT_NE(rig.Stored(), before);
                continue;
            }
            Status changed = Status::Ok();
            if (fault == kClosed) {
                rig.s.store.Close();
                changed = c.change(rig);
            } else {
                rig.s.store.Close();
                rig.s.store.set_busy_timeout_ms(20);
                ASSERT_TRUE(rig.s.store.OpenPath(rig.s.path()));
                WriteLock lock(rig.s.path());
                ASSERT_TRUE(lock.locked());
                changed = c.change(rig);
            }
            EXPECT_FALSE(changed);
            EXPECT_TRUE(rig.state.queue.Snapshot().empty());
            EXPECT_EQ(rig.Stored(), before);
        }
    }
}

// The tab tells an empty name from a store failure by kInvalidArgument.
TEST(MacroUseCases, AnEmptyNameIsRefusedAndTheStoredNameStays) {
    MacroRig rig;
    const std::string before = rig.Stored();
    const Status renamed = RenameMacro(rig.state, rig.macro, u"");
    EXPECT_TRUE(renamed.Is(ErrorCode::kInvalidArgument)) << renamed.reason();
    EXPECT_EQ(rig.Stored(), before);
}

TEST(MacroUseCases, APasteIsTheWholeMacroOrNothing) {
    MacroRig rig;
    ASSERT_TRUE(RenameMacro(rig.state, rig.macro, u"Copied"));

    const Result<ImportedItem> pasted = PasteMacro(rig.state, rig.macro);
    ASSERT_TRUE(pasted) << pasted.reason();
    EXPECT_NE(pasted->id, rig.macro);
    EXPECT_EQ(pasted->name, u"Copied");
    const auto copy = rig.s.store.ReadMacroSteps(pasted->id);
    const auto original = rig.s.store.ReadMacroSteps(rig.macro);
    ASSERT_TRUE(copy && original);
    ASSERT_EQ(copy->size(), original->size());
    for (size_t i = 0; i < copy->size(); ++i) {
        EXPECT_EQ((*copy)[i].type, (*original)[i].type);
        EXPECT_EQ((*copy)[i].value, (*original)[i].value);
    }

    // Steps the store refuses after the macro's row went in take the row with them.
    const std::string before = rig.Stored();
    ASSERT_TRUE(test::RawDb(rig.s.path())
                    .Exec("CREATE TRIGGER refuse_steps BEFORE INSERT ON t_macrorecord "
                          "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    EXPECT_FALSE(PasteMacro(rig.state, rig.macro));
    EXPECT_EQ(rig.Stored(), before);

    // A macro deleted since it was copied says so.
    ASSERT_TRUE(RemoveMacro(rig.state, pasted->id));
    const Result<ImportedItem> gone = PasteMacro(rig.state, pasted->id);
    EXPECT_TRUE(gone.status().Is(ErrorCode::kNotFound));
    EXPECT_EQ(gone.reason(), "the copied macro is no longer stored");
    EXPECT_TRUE(rig.state.queue.Snapshot().empty());
}

// At each limit: the most steps that fit are saved and queued with the meter's figures; one
// step more, as the meter counts it while editing, is stored but refused for the keyboard with
// the very figures the meter shows.
TEST(MacroUseCases, TheMeterAndTheSaveAgreeAtEachLimit) {
    struct Case {
        const char* what;
        std::function<std::vector<MacroStep>(int)> steps;
        int fitting;  // steps of the one macro that just fit
        int used, budget;
        int used_over;  // with one step more
        MacroImageStatus over;
    };
    const Case cases[] = {
        // (673 + 2 x 1) x 4 = 2700 bytes of the stored-size rule; the blocks take 8 + 673 x 4.
        {"stored size", Pauses, 673, 2700, 2700, 2704, MacroImageStatus::kOverAdmissionBudget},
        // 389 key steps are 777 units with the pauses between them: 8 + 777 x 4 = 3116 of 3120.
        {"image room", KeyStrokes, 389, 3116, 3120, 3124, MacroImageStatus::kImageFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroRig rig;
        const MacroInfo playback = MacroPlayback(rig.macro, DelayMode::kRecorded, u"");

        const MacroSave fits = SaveMacroSteps(rig.state, playback, c.steps(c.fitting));
        ASSERT_TRUE(fits.stored);
        ASSERT_TRUE(fits.fit);
        EXPECT_TRUE(fits.fit->fits());
        EXPECT_TRUE(fits.queued);
        EXPECT_EQ(rig.state.queue.Snapshot(), std::vector<int>{kDownloadMacros});
        EXPECT_EQ(fits.fit->used, c.used);
        EXPECT_EQ(fits.fit->budget, c.budget);
        const auto shown = MeasureMacros(rig.state);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->used, fits.fit->used);
        EXPECT_EQ(shown->percent, c.used * 100 / c.budget);

        const std::vector<MacroStep> more = c.steps(c.fitting + 1);
        const auto meter = MeasureMacros(rig.state, MacroContent{rig.macro, more});
        ASSERT_TRUE(meter);
        EXPECT_FALSE(meter->fits());
        EXPECT_EQ(meter->used, c.used_over);
        EXPECT_EQ(meter->budget, c.budget);
        EXPECT_EQ(meter->percent, 100);

        const MacroSave over = SaveMacroSteps(rig.state, playback, more);
        ASSERT_TRUE(over.stored);
        ASSERT_TRUE(over.fit);
        EXPECT_TRUE(over.refused());
        EXPECT_FALSE(over.queued);
        EXPECT_EQ(rig.state.queue.Snapshot(), std::vector<int>{kDownloadMacros});
        EXPECT_EQ(over.fit->status, c.over);
        EXPECT_EQ(over.fit->used, meter->used);
        EXPECT_EQ(over.fit->budget, meter->budget);
        EXPECT_EQ(over.fit->reason, meter->reason);
        EXPECT_NE(over.fit->reason.find(std::to_string(c.used_over)), std::string::npos)
            << over.fit->reason;
        EXPECT_NE(over.fit->reason.find(std::to_string(c.budget)), std::string::npos);
    }
}

}  // namespace
}  // namespace brevant
