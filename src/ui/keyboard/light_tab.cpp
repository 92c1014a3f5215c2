#include "ui/keyboard/light_tab.h"

#include <string>

#include "app/lighting_use_cases.h"
#include "app/text_numbers.h"
#include "app/key_profile_use_cases.h"
#include "platform/clock.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr int kDefaultEffectAfterReset = 11;
// How often the idle job reads the keyboard's LEDs back for the picture.
constexpr int64_t kReadBackIntervalMs = 250;
constexpr lumo::Argb kChosenCaptionColour = 0xFFCA5100;
constexpr lumo::Argb kCaptionColour = 0xFFE6E8EB;
// The directions of the direction buttons, in button order.
constexpr int kDirectionValues[] = {kDirectionRight, kDirectionLeft, kDirectionUp, kDirectionDown};

// Whether the effect list has a row for the effect: effects 1 to 19 and lights off.
bool Listed(int effect) {
    return effect == kLightsOffEffect ||
           (effect >= kFirstPresetEffect && effect <= kLastPresetEffect);
}

}  // namespace

LightTab::LightTab(KeyboardContext& context) : TabPage(context), colours_(context, c_.colours) {}

void LightTab::InitUI(lumo::MTabLayout* page) {
    c_.title = Make<lumo::MText>(page);
    c_.title->SetFontSize(18);
    c_.effects = Make<lumo::HFDListBox>(page);
    c_.effects->SetItemHeight(28);
    // Effects 1 to 19 in order, lights off last.
    for (int effect = kFirstPresetEffect; effect <= kLastPresetEffect; ++effect) {
        c_.effects->AddString(u"", effect);
    }
    c_.effects->AddString(u"", kLightsOffEffect);
    c_.picture = Make<lumo::KeyboardCtrl>(page);
    c_.picture->SetKeyboardType(2);
    colours_.Create(page, kPresetColours, [this](const ColourChooser::Choice& choice) {
        PresetChange change;
        change.colour = choice.colour;
        StoreChange(change);
    });
    c_.colourful_caption = Make<lumo::MText>(page);
    c_.colourful = Make<lumo::CSwitchButton>(page);
    c_.colourful->SetCheck(true);
    c_.brightness_caption = Make<lumo::MText>(page);
    c_.brightness = Make<lumo::MSlider>(page);
    c_.brightness->SetShowValue(true);
    c_.brightness->SetRange(0, kMaxLightLevel);
    c_.brightness->SetProgress(kMaxLightLevel);
    c_.speed_caption = Make<lumo::MText>(page);
    c_.speed = Make<lumo::MSlider>(page);
    c_.speed->SetShowValue(true);
    c_.speed->SetRange(0, kMaxLightLevel);
    c_.speed->SetProgress(10);
    c_.direction_caption = Make<lumo::MText>(page);
    const char* images[] = {"img_direction_right.png", "img_direction_left.png",
                            "img_direction_top.png", "img_direction_bottom.png"};
    const char16_t* arrows[] = {u"→", u"←", u"↑", u"↓"};
    for (int i = 0; i < 4; ++i) {
        auto* b = Make<lumo::CRadioButton>(page);
        b->SetGroupName("GROUP_LIGHT_DIRECTION");
        b->SetImage(images[i]);
        b->SetTitle(arrows[i]);
        b->SetVisible(false);
        c_.directions[i] = b;
    }
    c_.base_layer = Make<lumo::MButton>(page);
    c_.fn_layer = Make<lumo::MButton>(page);
    c_.sleep_caption = Make<lumo::MText>(page);
    c_.sleep_caption->SetFontSize(15);
    for (int i = 0; i < 4; ++i) {
        auto* b = Make<lumo::CRadioButton>(page);
        b->SetGroupName("GROUP_LIGHT_SLEEPTIME");
        c_.sleep[i] = b;
        c_.sleep_captions[i] = Make<lumo::MText>(page);
    }
    ShowSleepLight(0);
    // What assistive technology names the controls by: the captions beside them.
    c_.effects->SetLabel(c_.title);
    c_.colourful->SetLabel(c_.colourful_caption);
    c_.brightness->SetLabel(c_.brightness_caption);
    c_.speed->SetLabel(c_.speed_caption);
    for (int i = 0; i < 4; ++i) c_.sleep[i]->SetLabel(c_.sleep_captions[i]);
    Connect();
}

void LightTab::Connect() {
    c_.effects->OnSelect([this] { SelectPresetMode(); });
    c_.colourful->OnClick([this] {
        const bool on = c_.colourful->GetCheck();
        SetPickersEnabled(!on);
        PresetChange change;
        change.colourful = on;
        StoreChange(change);
    });
    c_.brightness->OnClick([this] {
        PresetChange change;
        change.brightness = c_.brightness->GetProgress();
        StoreChange(change);
    });
    c_.speed->OnClick([this] {
        PresetChange change;
        change.speed = c_.speed->GetProgress();
        StoreChange(change);
    });
    for (auto* direction : c_.directions) {
        direction->OnClick([this] {
            for (int i = 0; i < 4; ++i) {
                if (c_.directions[i]->GetCheck()) {
                    PresetChange change;
                    change.direction = kDirectionValues[i];
                    StoreChange(change);
                    break;
                }
            }
        });
    }
    for (int i = 0; i < 4; ++i) c_.sleep[i]->OnClick([this, i] { SetSleepLight(i); });
    c_.base_layer->OnClick([this] { ctx_.select_layer(0); });
    c_.fn_layer->OnClick([this] { ctx_.select_layer(1); });
}

void LightTab::LayoutLoaded() {
    c_.picture->ClearItem();
    lumo::AddLayoutKeys(*c_.picture, *ctx_.Layout());
    c_.picture->SetKeyboardType(2);
    picture_current_ = false;  // the keys are new: the next read-back is shown on them
}

void LightTab::Layout(const lumo::Rect& a) {
    const int l = a.left + 8, r = a.right - 8;
    c_.title->SetRect({l, a.top + 8, l + 400, a.top + 40});
    c_.base_layer->SetRect({r - 308, a.top + 8, r - 158, a.top + 40});
    c_.fn_layer->SetRect({r - 150, a.top + 8, r, a.top + 40});
    c_.effects->SetRect({l, a.top + 50, l + 200, a.bottom - 8});
    const int x0 = l + 216;
    const int pictureHeight = (r - x0) * 375 / 1245;
    c_.picture->SetRect({x0, a.top + 50, r, a.top + 50 + pictureHeight});
    const int y = a.top + 50 + pictureHeight + 16;
    colours_.Place(x0, y, 300);
    // Middle column: the colourful switch and the effect's levels and direction.
    const int xb = x0 + 330, wb = 260;
    c_.colourful_caption->SetRect({xb, y, xb + wb - 70, y + 30});
    c_.colourful->SetRect({xb + wb - 60, y, xb + wb, y + 30});
    c_.brightness_caption->SetRect({xb, y + 44, xb + wb, y + 68});
    c_.brightness->SetRect({xb, y + 70, xb + wb, y + 96});
    c_.speed_caption->SetRect({xb, y + 106, xb + wb, y + 130});
    c_.speed->SetRect({xb, y + 132, xb + wb, y + 158});
    c_.direction_caption->SetRect({xb, y + 168, xb + wb, y + 192});
    for (int i = 0; i < 4; ++i) {
        c_.directions[i]->SetRect({xb + i * 62, y + 196, xb + i * 62 + 56, y + 226});
    }
    // Right column: the sleep light.
    const int xc = xb + wb + 40;
    c_.sleep_caption->SetRect({xc, y, r, y + 30});
    for (int i = 0; i < 4; ++i) {
        const int row = y + 40 + i * 38;
        c_.sleep[i]->SetRect({xc, row, xc + 30, row + 30});
        c_.sleep_captions[i]->SetRect({xc + 36, row, r, row + 30});
    }
}

void LightTab::RefreshTexts() {
    c_.picture->SetAccessibleName(ctx_.text(kTextKeyboardPicture));
    c_.title->SetTitle(ctx_.text(kTextLightTab));
    for (int row = 0; row < c_.effects->GetItemCount(); ++row) {
        const int effect = static_cast<int>(c_.effects->GetItemData(row));
        c_.effects->ModifyItemString(
            row, ctx_.text(effect == kLightsOffEffect ? kLightsOffText
                                                      : kPresetEffectTextBase + effect));
    }
    colours_.RefreshTexts();
    c_.colourful_caption->SetTitle(ctx_.text(kTextColourful));
    c_.brightness_caption->SetTitle(ctx_.text(kTextBrightness));
    c_.speed_caption->SetTitle(ctx_.text(kTextSpeed));
    c_.direction_caption->SetTitle(ctx_.text(kTextDirection));
    c_.sleep_caption->SetTitle(ctx_.text(kTextSleepLight));
    for (int i = 0; i < 4; ++i) c_.sleep_captions[i]->SetTitle(ctx_.text(kTextSleepNever + i));
    c_.base_layer->SetTitle(ctx_.text(kTextBaseLayer));
    c_.fn_layer->SetTitle(ctx_.text(kTextFnLayer));
}

void LightTab::ShowLayer(int layer) {
    ShowLayerButtons(c_.base_layer, c_.fn_layer, layer);
}

void LightTab::SetPickersEnabled(bool enabled) {
    colours_.SetEnabled(enabled);
}

void LightTab::ShowStaticColour(const LightModeRecord& row) {
    // A colourful effect plays its own colours: the picture waits for the read-back.
    if (row.colourful()) {
        c_.picture->ClearColors();
    } else {
        c_.picture->SetStaticModeColor(row.colour());
    }
    c_.picture->UpdateControl();
    picture_current_ = false;  // the read-back is shown over it again
}

void LightTab::Remember(const LightModeRecord& row) {
    std::lock_guard lock(shown_mutex_);
    shown_ = row;
}

LightModeRecord LightTab::LastShown() const {
    std::lock_guard lock(shown_mutex_);
    return shown_;
}

void LightTab::ShowSettings(int effect, const LightModeRecord& row) {
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    const bool panel = effect != kLightsOffEffect;
    // The whole panel hides for lights off.
    colours_.SetVisible(panel);
    for (lumo::MControl* c : std::initializer_list<lumo::MControl*>{
             c_.colourful_caption, c_.colourful, c_.brightness_caption, c_.brightness,
             c_.speed_caption, c_.speed, c_.direction_caption}) {
        c->SetVisible(panel);
    }
    for (auto* direction : c_.directions) direction->SetVisible(panel);
    ShowStaticColour(row);
    if (!panel) return;
    c_.brightness->SetProgress(row.brightness());
    c_.speed->SetProgress(row.speed());
    c_.speed_caption->SetVisible(offers.speed);
    c_.speed->SetVisible(offers.speed);
    const bool colourful = row.colourful();
    c_.colourful->SetCheck(colourful);
    c_.colourful->SetEnabled(offers.colour);
    c_.colourful_caption->SetEnabled(offers.colour);
    SetPickersEnabled(offers.colour && !colourful);
    colours_.Show(row.colour());
    // Only the directions the effect offers are shown; the stored one is checked, else the
    // first of them.
    bool anyDirection = false;
    int checked = -1;
    for (int i = 0; i < 4; ++i) {
        const bool offered = (offers.direction_mask & (1u << kDirectionValues[i])) != 0;
        c_.directions[i]->SetVisible(offered);
        anyDirection = anyDirection || offered;
        if (offered && (checked < 0 || row.direction() == kDirectionValues[i])) checked = i;
    }
    // 10 checks down unless up is stored; 11, 16 and 18 check left unless right is stored.
    if (effect == 10 && row.direction() != kDirectionUp) checked = 3;
    if ((effect == 11 || effect == 16 || effect == 18) && row.direction() != kDirectionRight)
        checked = 1;
    for (int i = 0; i < 4; ++i) c_.directions[i]->SetCheck(i == checked);
    c_.direction_caption->SetVisible(anyDirection);
}

LightTab::Made LightTab::MakeCurrent(int effect, LightModeRecord& shown) {
    if (effect == current_effect_.load()) return Made::kAlready;  // nothing to do
    // Making current stores nothing but the choice; a read or write that fails leaves the
    // effect that was current.
    auto stored = ChoosePresetEffect(ctx_, effect);
    if (!stored) {
        ctx_.job_status(kJobPresetLoad, stored.status());
        return Made::kFailed;
    }
    ctx_.job_status(kJobPresetLoad, Status::Ok());
    shown = *stored;
    Remember(shown);
    current_effect_ = effect;
    return Made::kMade;
}

void LightTab::SelectPresetMode() {
    const int rowIndex = c_.effects->GetCurSel();
    if (rowIndex < 0) return;
    const int effect = static_cast<int>(c_.effects->GetItemData(rowIndex));
    LightModeRecord shown;
    switch (MakeCurrent(effect, shown)) {
        case Made::kFailed:
            c_.effects->SetCurData(current_effect_.load());
            break;
        case Made::kMade:
            ShowSettings(effect, shown);
            break;
        case Made::kAlready:
            break;
    }
}

void LightTab::ShowAfterProfileReset() {
    c_.effects->SetCurData(kDefaultEffectAfterReset);
    current_effect_ = 0;
    SelectPresetMode();
}

void LightTab::LoadProfile() {
    // Worker thread.
    auto selected = ReadSelectedPresetEffect(ctx_);
    ctx_.job_status(kJobPresetLoad, selected.status());
    // An effect the list has no row for leaves the list (and the current effect) as they are.
    if (selected && Listed(*selected)) {
        const int effect = *selected;
        // The same effect as shown is shown and sent again: it may have changed underneath.
        if (effect == current_effect_.load()) current_effect_ = -1;
        LightModeRecord shown;
        if (MakeCurrent(effect, shown) == Made::kMade) {
            OnWindowThread([this, effect, shown] {
                c_.effects->SetCurData(effect);
                ShowSettings(effect, shown);
            });
        } else {
            OnWindowThread(
                [this, current = current_effect_.load()] { c_.effects->SetCurData(current); });
        }
    }
    auto sleep = ReadSleepLight(ctx_);
    if (sleep) {
        const int value = *sleep;
        sleep_light_shown_ = value;
        OnWindowThread([this, value] { ShowSleepLight(value); });
    }
}

void LightTab::StoreChange(const PresetChange& change) {
    const int effect = current_effect_.load();
    auto stored = ChangePresetEffect(ctx_, effect, change);
    if (!stored) {
        ctx_.show_error(stored.status());
        // The panel shows what is stored again.
        ShowSettings(effect, LastShown());
        return;
    }
    Remember(*stored);
    ShowStaticColour(*stored);
}

void LightTab::StoreChanged() {
    // Worker thread: the selected effect and its settings as stored now become the current
    // effect, shown; the keyboard has them from the program that stored them.
    auto selected = ReadSelectedPresetEffect(ctx_);
    ctx_.job_status(kJobPresetLoad, selected.status());
    if (selected && Listed(*selected)) {
        const int effect = *selected;
        auto record = ReadPresetEffect(ctx_, effect);
        ctx_.job_status(kJobPresetLoad, record.status());
        if (record) {
            current_effect_ = effect;
            Remember(*record);
            OnWindowThread([this, effect, shown = *record] {
                c_.effects->SetCurData(effect);
                ShowSettings(effect, shown);
            });
        }
    }
    if (auto sleep = ReadSleepLight(ctx_)) {
        const int value = *sleep;
        sleep_light_shown_ = value;
        OnWindowThread([this, value] { ShowSleepLight(value); });
    }
}

void LightTab::ShowSleepLight(int value) {
    sleep_light_shown_ = value;
    for (int i = 0; i < 4; ++i) {
        c_.sleep[i]->SetCheck(i == value);
        c_.sleep_captions[i]->SetTextColor(i == value ? kChosenCaptionColour : kCaptionColour);
    }
}

void LightTab::SetSleepLight(int value) {
    const Status stored = brevant::SetSleepLight(ctx_, value);
    if (!stored) {
        ShowSleepLight(sleep_light_shown_.load());  // back to what is stored while it is said
        ctx_.show_error(stored);
        return;
    }
    ShowSleepLight(value);
}

void LightTab::Idle() {
    // Worker thread: the picture follows what the keyboard's LEDs show, read back at the
    // picture's own pace rather than on every cycle.
    const int64_t now = ClockOr(ctx_.clock).NowMs();
    if (read_back_at_ && now - *read_back_at_ < kReadBackIntervalMs) return;
    read_back_at_ = now;
    auto colours = ReadBackLayoutColours(ctx_);
    if (!colours) {
        // A read now and then may fail while the keyboard is busy; a keyboard that keeps
        // refusing is named in the status line.
        if (++read_back_failures_ >= 10) ctx_.job_status(kJobReadBack, colours.status());
        return;
    }
    read_back_failures_ = 0;
    ctx_.job_status(kJobReadBack, Status::Ok());
    // The window repaints only when the LEDs show something else than the picture does.
    if (picture_current_.exchange(true) && *colours == shown_colours_) return;
    shown_colours_ = *colours;
    OnWindowThread([this, colours = std::move(*colours)] {
        for (const KeyColour& key : colours) c_.picture->SetCustomModeColor(key.code, key.colour);
        c_.picture->UpdateControl();
    });
}

}  // namespace brevant::ui
