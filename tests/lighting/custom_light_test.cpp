// The per-key state of a custom light and its effect engine.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "app/language_table.h"
#include "app/text_numbers.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "lighting/custom_light.h"
#include "protocol/light_index.h"

namespace brevant {
namespace {

// Loads the full-size layout from the source data once and shares it across every test in this
// file.
const KeyboardLayout& FullLayout() {
    // A function-local static is initialised once, and thread-safely by the language, so the XML
    // is parsed only on first use.
    static const KeyboardLayout layout =
        LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    return layout;
}

// Every key of the full-size layout playing one effect.
CustomLightState AllKeys(KeyEffect effect, uint32_t colour, bool colourful, int speed = 15) {
    CustomLightState state(FullLayout());
    std::vector<CustomRgbRecord> entries;
    for (const auto& key : FullLayout().keys) {
        // Every key gets the same record: light 1, the colour cast to int, the effect number, and
        // 1 or 0 for the colourful flag.
        entries.push_back({0, 1, key.code, static_cast<int>(colour), static_cast<int>(effect),
                           colourful ? 1 : 0, 0});
    }
    // Speeds outside the allowed range are clamped on load; a speed of 99 reads back as 15.
    state.Load(entries, speed);
    return state;
}

// The colours every key shows, step after step.
std::vector<uint32_t> Film(CustomLightState& state, int steps) {
    // After each Step, the shown colour of every frame key is appended, so the vector holds steps
    // × 104 values on the full layout; later tests slice it by 104.
    std::vector<uint32_t> film;
    for (int s = 0; s < steps; ++s) {
        state.Step();
        for (const auto& key : state.frame_keys()) film.push_back(ShownColour(key));
    }
    return film;
}

TEST(CustomLightState, LoadSelectAndStoreBack) {
    CustomLightState state(FullLayout());
    // The slices of 104 in later tests depend on the full layout having exactly this many keys.
    ASSERT_EQ(state.keys().size(), 104u);
    const std::vector<CustomRgbRecord> entries = {
        {1, 9, 0x29, 0x0000FF, 7, 0, 3},   // Esc breathing red, light type 3
        {2, 9, 0x04, 0x00FF00, 1, 1, 0},   // A static, colourful
        {3, 9, 0x999, 0xFFFFFF, 1, 0, 0},  // no such key: ignored
    };
    // The entry for code 0x999 matches no layout key and is dropped without error.
    state.Load(entries, 99);
    EXPECT_EQ(state.speed(), 15);  // clamped
    // Returns a default KeyLight for a missing code, so find(0x05).effect being 0 shows that a key
    // without an entry loads as off.
    const auto find = [&](int32_t code) {
        for (const auto& k : state.keys()) {
            if (k.code == code) return k;
        }
        return KeyLight{};
    };
    EXPECT_EQ(find(0x29).effect, 7);
    EXPECT_EQ(find(0x29).light_type, 3);
    EXPECT_TRUE(find(0x04).colourful);
    EXPECT_EQ(find(0x05).effect, 0);

    // Apply to the selected keys, then read them back as the entries the apply operation stores.
    state.SetKeySelected(0x29, true);
    state.SetKeySelected(0x16, true);
    // 11 is the number of KeyEffect::kWave, as the stored records below show.
    state.SetSelectedEffect(static_cast<int32_t>(KeyEffect::kWave));
    state.SetSelectedColour(0x123456, true);
    // Esc keeps the light type 3 it was loaded with, while 0x16 had no entry and gets 0; the light
    // id 9 comes from the argument, and the colourful flag 1 from SetSelectedColour.
    EXPECT_EQ(state.SelectedEntries(9),
              (std::vector<CustomRgbRecord>{{0, 9, 0x29, 0x123456, 11, 1, 3},
                                            {0, 9, 0x16, 0x123456, 11, 1, 0}}));
    state.SelectAll(false);
    EXPECT_TRUE(state.SelectedEntries(9).empty());

    // Loading another light starts from every key off.
    state.Load({}, 15);
    for (const auto& key : state.frame_keys()) EXPECT_EQ(ShownColour(key), 0u);
}

TEST(CustomLightState, DeterministicAndSpeedScalesTime) {
    auto a = AllKeys(KeyEffect::kRaindrop, 0x33CC66, true, 7);
    auto b = AllKeys(KeyEffect::kRaindrop, 0x33CC66, true, 7);
    // Two states built alike give the same 25-step film, so the raindrop output depends only on
    // its inputs and the step count.
    EXPECT_EQ(Film(a, 25), Film(b, 25));

    // 17 steps at speed 0 cover the animation time of 2 steps at speed 15.
    ASSERT_EQ(17 * AnimationTimePerStep(0), 2 * AnimationTimePerStep(15));
    for (const KeyEffect effect : OfferedKeyEffects()) {
        SCOPED_TRACE(KeyEffectName(effect));
        auto slow = AllKeys(effect, 0x3366CC, false, 0);
        auto fast = AllKeys(effect, 0x3366CC, false, 15);
        // Slow after 17 steps must match fast after 2, so effects follow accumulated animation
        // time, while steps() still counts the calls.
        for (int i = 0; i < 17; ++i) slow.Step();
        fast.Step();
        fast.Step();
        std::vector<uint32_t> s, f;
        for (const auto& k : slow.frame_keys()) s.push_back(ShownColour(k));
        for (const auto& k : fast.frame_keys()) f.push_back(ShownColour(k));
        EXPECT_EQ(s, f);
        EXPECT_EQ(slow.steps(), 17u);
    }
}

TEST(CustomLightState, EveryEffectLooksItsOwnWay) {
    std::map<KeyEffect, std::vector<uint32_t>> films;
    for (const KeyEffect effect : OfferedKeyEffects()) {
        SCOPED_TRACE(KeyEffectName(effect));
        for (const bool colourful : {false, true}) {
            auto state = AllKeys(effect, 0x3366CC, colourful);
            const auto film = Film(state, 60);
            std::set<uint32_t> colours(film.begin(), film.end());
            // The first and the last frames of the 60-step film, 104 keys each.
            const std::vector<uint32_t> first(film.begin(), film.begin() + 104);
            const std::vector<uint32_t> later(film.end() - 104, film.end());
            // Static must hold still, and in plain mode it shows a single colour; colourful static
            // is checked only for holding still.
            if (effect == KeyEffect::kStatic) {
                EXPECT_EQ(first, later);  // static holds still
                if (!colourful) {
                    EXPECT_EQ(colours.size(), 1u);
                }
            } else {
                // Every moving effect must change between the first and last frame and show at
                // least three colours over the film.
                EXPECT_NE(first, later) << "colourful " << colourful;
                // At least three shades (flicker: full, sagging, out).
                EXPECT_GE(colours.size(), 3u) << "colourful " << colourful;
            }
            // Only the plain films are kept, so the pairwise check below compares each offered
            // effect with every other in plain mode.
            if (!colourful) films[effect] = film;
        }
    }
    for (auto a = films.begin(); a != films.end(); ++a) {
        for (auto b = std::next(a); b != films.end(); ++b) {
            EXPECT_NE(a->second, b->second)
                << KeyEffectName(a->first) << " and " << KeyEffectName(b->first);
        }
    }
}

// The base colour 0x0000FF is pure red here, so a plain effect can only dim it, and any other hue
// must come from colourful mode.
TEST(CustomLightState, ColourfulChangesTheColoursOfTheEffectsThatHonourIt) {
    for (const KeyEffect effect :
         {KeyEffect::kStarlight, KeyEffect::kRaindrop, KeyEffect::kBreathing, KeyEffect::kFlicker,
          KeyEffect::kWaterfall, KeyEffect::kWave, KeyEffect::kSparkle}) {
        SCOPED_TRACE(KeyEffectName(effect));
        auto plain = AllKeys(effect, 0x0000FF, false);
        auto colourful = AllKeys(effect, 0x0000FF, true);
        // A plain red effect never shows green or blue without red; a colourful one does.
        const auto hasNonRedHue = [](const std::vector<uint32_t>& film) {
            for (const uint32_t c : film) {
                // A colour counts when its green or blue exceeds red by more than 8; for example
                // 0x00FF00 has green 0xFF against red 0.
                if (((c >> 8) & 0xFF) > (c & 0xFF) + 8 || ((c >> 16) & 0xFF) > (c & 0xFF) + 8) {
                    if ((c & 0xFFFFFF) != 0xFFFFFF) return true;
                }
            }
            return false;
        };
        const auto plainFilm = Film(plain, 60);
        // Over 60 steps, the plain film must never show such a colour, and the colourful film must
        // show one at least once.
        EXPECT_FALSE(hasNonRedHue(plainFilm));
        EXPECT_TRUE(hasNonRedHue(Film(colourful, 60)));
    }
}

TEST(CustomLightState, StaticKeysShowTheirColourWhateverTheColourfulFlag) {
    // The lighting tabs store static keys with the colourful flag set; they must still stream
    // the colour they were painted with, on every step.
    for (const bool colourful : {false, true}) {
        SCOPED_TRACE(colourful);
        auto state = AllKeys(KeyEffect::kStatic, 0x123456, colourful);
        for (int step = 0; step < 5; ++step) {
            state.Step();
            ColourFrame frame;
            // BuildColourFrame returns how many keys it wrote, 104 here, using 4 bytes for each
            // key.
            ASSERT_EQ(BuildColourFrame(state.frame_keys(), LightIndexMap::FromLayout(FullLayout()),
                                       frame),
                      104u);
            for (size_t k = 0; k < 104; ++k) {
                // Byte 0 of each key is its light index, and bytes 1 to 3 carry the colour from
                // its low byte up: 0x56, 0x34, 0x12 for 0x123456.
                ASSERT_EQ(frame[4 * k + 1], 0x56) << k;
                ASSERT_EQ(frame[4 * k + 2], 0x34) << k;
                ASSERT_EQ(frame[4 * k + 3], 0x12) << k;
            }
        }
    }
}

TEST(CustomLightState, BreathingCarriesItsSwellInTheLevel) {
    auto state = AllKeys(KeyEffect::kBreathing, 0x3264C8, false, 3);
    int low = 255, high = 0;
    for (int i = 0; i < 120; ++i) {
        state.Step();
        const FrameKey& key = state.frame_keys()[0];
        // The frame key keeps its painted colour and effect 7 throughout; only the level moves.
        EXPECT_EQ(key.colour, 0x3264C8u);  // the colour stays; the frame scales it
        EXPECT_EQ(key.effect, 7);
        low = std::min(low, key.level);
        high = std::max(high, key.level);
    }
    // Over 120 steps at speed 3, the level must sink to 8 or below and rise to 240 or above, so
    // the swell covers nearly the whole range.
    EXPECT_LE(low, 8);
    EXPECT_GE(high, 240);
}

TEST(CustomLightState, OffKeysAreDarkAndTheFrameCoversTheLayout) {
    auto state = AllKeys(KeyEffect::kWave, 0x00FF00, true);
    state.SetKeySelected(0x29, true);
    // Effect 0 turns only the selected Esc off; the other keys keep waving.
    state.SetSelectedEffect(0);
    state.Step();
    ColourFrame frame;
    EXPECT_EQ(BuildColourFrame(state.frame_keys(), LightIndexMap::FromLayout(FullLayout()), frame),
              104u);
    // 1 is Esc's light index; the three colour bytes after it must all be zero.
    EXPECT_EQ(frame[0], 1);  // Esc, the first key of the layout, off
    EXPECT_EQ(frame[1] | frame[2] | frame[3], 0);
}

TEST(KeyEffects, NamedLikeThePresetEffectsWithTheSameNumbers) {
    // The table reads its language through an atomic it is given; the fixed value 1033 is the one
    // this test names english.
    const std::atomic<int> english{1033};
    const LanguageTable texts(test::SourceDataPath(""), english);
    std::set<std::u16string> names;
    for (const KeyEffect effect : OfferedKeyEffects()) {
        const int n = static_cast<int>(effect);
        EXPECT_TRUE(IsKeyEffect(n));
        // Key effect numbers share the text numbers of the preset effects, offset by
        // kPresetEffectTextBase.
        EXPECT_EQ(KeyEffectTextNumber(effect), kPresetEffectTextBase + n);
        const std::u16string name =
            texts.Lookup(kKeyboardDialogSection, KeyEffectTextNumber(effect));
        EXPECT_FALSE(name.empty()) << n;
        names.insert(name);
    }
    // Every offered effect must have its own distinct name, not just a non-empty one.
    EXPECT_EQ(names.size(), OfferedKeyEffects().size());
    EXPECT_EQ(texts.Lookup(kKeyboardDialogSection, KeyEffectTextNumber(KeyEffect::kBreathing)),
              u"Breathing");
    // 2 and 13 fall outside the key effects, so IsKeyEffect must reject them.
    EXPECT_FALSE(IsKeyEffect(2));
    EXPECT_FALSE(IsKeyEffect(13));
}

}  // namespace
}  // namespace brevant
