#include "ui/keyboard/music_tab.h"

#include "lighting/light_editing.h"
#include "platform/utf.h"
#include "protocol/light_index.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

using namespace kb;

namespace {

// Tooltips of the new, delete and rename buttons.
constexpr int kLayerButtonTips[] = {57, 51, 58};
constexpr int kTextSoundDevice = 660;
constexpr int kTextForeground = 661;
constexpr int kTextBackground = 662;
constexpr int kTextBackBrightness = 663;
constexpr int kTextAmplitude = 667;
// A keyboard that keeps refusing frames is named in the status line after this many in a row.
constexpr int kFramesFailedBeforeShown = 10;

template <size_t N>
void FillPatterns(lumo::MComboBox& combo, const std::array<MusicPatternEntry, N>& entries,
                  const std::function<std::u16string(int)>& text) {
    const int selected = combo.GetCurSel();
    combo.ResetContent();
    for (const MusicPatternEntry& e : entries) combo.AddItem(text(e.text), e.code);
    combo.SetCurSel(selected < 0 ? 0 : selected);
}

}  // namespace

MusicTab::MusicTab(KeyboardContext& context, std::string sound_server)
    : TabPage(context), capture_(std::move(sound_server)) {
    renderer_.set_settle_clock(context.clock);
}

MusicTab::~MusicTab() {
    // The render thread drains the capture: it ends first.
    renderer_.Stop();
    capture_.Stop();
}

void MusicTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", kMusicTitleId)->SetFontSize(18);
    const char* images[] = {"imgbtn_add.png", "imgbtn_del.png", "imgbtn_edit.png"};
    for (int i = 0; i < 3; ++i) make("CImageButton", kNewMusicLayerId + i)->SetImage(images[i], 4);
    make("MText", kMusicLayersCaptionId)->SetTextColor(0xFF9AA0AB);
    layers_ = static_cast<lumo::HFDListBox*>(make("HFDListBox", kMusicLayerListId));
    layers_->SetSelectedIcon("img_edit.png");
    layers_->SetEditable(true);
    picture_ = static_cast<lumo::KeyboardCtrl*>(make("KeyboardCtrl", kMusicPictureId));
    picture_->SetKeyboardType(2);
    picture_->SetLightLook(lumo::KeyLightLook::kLed);
    auto* notice = static_cast<lumo::MText*>(make("MText", kSoundNoticeId));
    notice->SetTextColor(0xFFCA5100);
    notice->SetWrap(true);
    notice->SetVisible(false);
    make("MText", kSoundDeviceCaptionId);
    device_ = static_cast<lumo::MComboBox*>(make("MComboBox", kSoundDeviceId));
    device_->AddItem(Utf8ToUtf16(kDefaultSoundDeviceName), 0);
    device_->SetCurSel(0);
    make("MText", kMusicForegroundCaptionId);
    foreground_ = static_cast<lumo::MComboBox*>(make("MComboBox", kMusicForegroundId));
    make("MText", kAmplitudeCaptionId);
    amplitude_ = static_cast<lumo::MSlider*>(make("MSlider", kAmplitudeId));
    amplitude_->SetRange(0, kMusicAmplitudeMax);
    amplitude_->SetProgress(kMusicAmplitudeDefault);
    make("MText", kMusicBackgroundCaptionId);
    background_ = static_cast<lumo::MComboBox*>(make("MComboBox", kMusicBackgroundId));
    make("MText", kBackBrightnessCaptionId);
    brightness_ = static_cast<lumo::MSlider*>(make("MSlider", kBackBrightnessId));
    brightness_->SetRange(0, 100);
    brightness_->SetProgress(kMusicBrightnessDefault);
    make("MButton", kMusicBaseLayerId);
    make("MButton", kMusicFnLayerId);
}

void MusicTab::LayoutLoaded() {
    const auto layout = ctx_.Layout();
    picture_->ClearItem();
    lumo::AddLayoutKeys(*picture_, *layout);
    picture_->SetKeyboardType(2);
}

void MusicTab::Layout(const lumo::Rect& a) {
    const int l = a.left + 8, r = a.right - 8;
    Place(kMusicTitleId, {l, a.top + 8, l + 400, a.top + 40});
    Place(kMusicBaseLayerId, {r - 308, a.top + 8, r - 158, a.top + 40});
    Place(kMusicFnLayerId, {r - 150, a.top + 8, r, a.top + 40});
    Place(kMusicLayersCaptionId, {l, a.top + 50, l + 230, a.top + 74});
    for (int i = 0; i < 3; ++i) {
        const int x = l + i * 40;
        Place(kNewMusicLayerId + i, {x, a.top + 78, x + 34, a.top + 112});
    }
    Place(kMusicLayerListId, {l, a.top + 118, l + 230, a.bottom - 8});
    const int x0 = l + 246;
    const int pictureHeight = (r - x0) * 375 / 1245;
    Place(kMusicPictureId, {x0, a.top + 50, r, a.top + 50 + pictureHeight});
    int y = a.top + 50 + pictureHeight + 12;
    Place(kSoundNoticeId, {x0, y, r, y + 40});
    y += 48;
    // Two columns of captioned controls.
    const int w = std::min(320, (r - x0 - 40) / 2);
    const int x1 = x0 + w + 40;
    const auto row = [this](int caption, int control, int x, int top, int width) {
        Place(caption, {x, top, x + width, top + 24});
        Place(control, {x, top + 26, x + width, top + 58});
    };
    row(kSoundDeviceCaptionId, kSoundDeviceId, x0, y, w);
    row(kMusicForegroundCaptionId, kMusicForegroundId, x0, y + 70, w);
    row(kAmplitudeCaptionId, kAmplitudeId, x0, y + 140, w);
    row(kMusicBackgroundCaptionId, kMusicBackgroundId, x1, y + 70, w);
    row(kBackBrightnessCaptionId, kBackBrightnessId, x1, y + 140, w);
}

void MusicTab::RefreshTexts() {
    const auto title = [this](int id, int number) { SetTitle(id, ctx_.text(number)); };
    title(kMusicTitleId, kTextMusicTab);
    title(kMusicLayersCaptionId, kTextMusicLayers);
    for (int i = 0; i < 3; ++i) SetTooltip(kNewMusicLayerId + i, ctx_.text(kLayerButtonTips[i]));
    title(kSoundDeviceCaptionId, kTextSoundDevice);
    title(kMusicForegroundCaptionId, kTextForeground);
    title(kAmplitudeCaptionId, kTextAmplitude);
    title(kMusicBackgroundCaptionId, kTextBackground);
    title(kBackBrightnessCaptionId, kTextBackBrightness);
    title(kSoundNoticeId, kTextNoSoundDevice);
    title(kMusicBaseLayerId, kTextBaseLayer);
    title(kMusicFnLayerId, kTextFnLayer);
    FillPatterns(*foreground_, kForegroundMusicPatterns, ctx_.text);
    FillPatterns(*background_, kBackgroundMusicPatterns, ctx_.text);
    // Default names in the current language; the stored names stay as they are.
    if (ctx_.store == nullptr) return;
    auto stored = ctx_.store->ReadMusicLayers(ctx_.config_profile);
    if (!stored) return;
    const std::u16string defaultName = ctx_.text(kTextDefaultName);
    for (int row = 0; row < layers_->GetItemCount(); ++row) {
        for (const auto& layer : *stored) {
            if (layer.layer_id != layers_->GetItemData(row)) continue;
            layers_->ModifyItemString(
                row, CustomLightDisplayName(layer.name, ctx_.language.load(), defaultName));
        }
    }
}

void MusicTab::ShowLayer(int layer) {
    ShowLayerButtons(kMusicBaseLayerId, kMusicFnLayerId, layer);
}

void MusicTab::OnShow() {
    ShowSoundState();
    renderer_.set_shown(true);
}

void MusicTab::OnHide() {
    renderer_.set_shown(false);
}

void MusicTab::StartMusicCapture() {
    // Worker thread, once per window.
    if (!started_) {
        started_ = true;
        capture_.Start();
        renderer_.set_source(&capture_);
        renderer_.Start();
    }
    LoadMusicLayers();
    ShowSoundState();
}

void MusicTab::LoadProfile() {
    LoadMusicLayers();
}

void MusicTab::LoadMusicLayers() {
    renderer_.set_active(false);
    auto list = LoadMusicLayerList(*ctx_.store, ctx_.config_profile);
    ctx_.job_status(kJobMusicLoad, list.status());
    if (!list) return;
    layers_->ResetContent();
    const std::u16string defaultName = ctx_.text(kTextDefaultName);
    for (const MusicLayerInfo& layer : list->layers) {
        layers_->AddString(CustomLightDisplayName(layer.name, ctx_.language.load(), defaultName),
                           layer.layer_id);
    }
    layers_->SetCurData(list->selected);
    LoadLayer(list->selected);
}

void MusicTab::LoadLayer(int layer_id) {
    device_->SetCurSel(0);
    foreground_->SetCurSel(0);
    background_->SetCurSel(0);
    amplitude_->SetProgress(kMusicAmplitudeDefault);
    brightness_->SetProgress(kMusicBrightnessDefault);
    if (layer_id <= 0) return;
    auto layer = ReadExistingMusicLayer(*ctx_.store, layer_id);
    ctx_.job_status(kJobMusicLoad, layer.status());
    if (!layer) {
        // The controls stay at their reset values and the visualizer as it was.
        renderer_.set_active(renderer_.shown());
        return;
    }
    if (layer->deviceindex < device_->GetCount()) device_->SetCurSel(layer->deviceindex);
    foreground_->SelectData(layer->foremode);
    amplitude_->SetProgress(AmplitudeOfGain(layer->fore_amplitude));
    background_->SelectData(layer->backmode);
    brightness_->SetProgress(layer->backb_right);
    renderer_.ApplySettings(MusicSettingsOf(*layer), true);
}

int MusicTab::SelectedLayer() const {
    const int row = layers_->GetCurSel();
    return row < 0 ? 0 : static_cast<int>(layers_->GetItemData(row));
}

void MusicTab::NewLayer() {
    auto layer = CreateMusicLayer(*ctx_.store, ctx_.config_profile, ctx_.text(kTextDefaultName),
                                  layers_->GetItemCount());
    if (!layer) {
        ctx_.show_error(layer.status());
        return;
    }
    layers_->SetCurSel(layers_->AddString(layer->name, layer->layer_id));
    LoadLayer(layer->layer_id);
}

void MusicTab::DeleteLayer() {
    std::vector<int> ids;
    for (int row = 0; row < layers_->GetItemCount(); ++row) {
        ids.push_back(static_cast<int>(layers_->GetItemData(row)));
    }
    const int row = layers_->GetCurSel();
    // With one layer left, or none selected, there is nothing to do.
    if (ids.size() <= 1 || row < 0) return;
    auto next = DeleteMusicLayer(*ctx_.store, ctx_.config_profile, ids, row);
    if (!next) {
        ctx_.show_error(next.status());
        return;
    }
    layers_->DeleteItem(row);
    layers_->SetCurData(*next);
    LoadLayer(*next);
}

void MusicTab::RenameEnded() {
    const int row = layers_->GetCurSel();
    if (row < 0) return;
    const int id = static_cast<int>(layers_->GetItemData(row));
    auto shown = RenameMusicLayer(*ctx_.store, id, layers_->GetItemText(row));
    if (!shown) {
        ctx_.show_error(shown.status());
        // What is stored, if it can be read; else the name it had.
        auto stored = ReadExistingMusicLayer(*ctx_.store, id);
        layers_->ModifyItemString(row, stored ? stored->name : layers_->GetEditOriginal());
        return;
    }
    layers_->ModifyItemString(row, *shown);
}

void MusicTab::ChangeSetting(MusicSetting setting, int value) {
    MusicSettings settings = renderer_.settings();
    switch (setting) {
        case MusicSetting::kDevice: settings.device = value; break;
        case MusicSetting::kForeground: settings.foreground = value; break;
        case MusicSetting::kAmplitude: settings.gain = GainOfAmplitude(value); break;
        case MusicSetting::kBackground: settings.background = value; break;
        case MusicSetting::kBrightness: settings.brightness = value; break;
    }
    renderer_.ApplySettings(settings, setting == MusicSetting::kDevice);
    const int layer = SelectedLayer();
    if (layer <= 0) return;
    auto stored = StoreMusicSetting(*ctx_.store, layer, setting, value);
    if (!stored) ctx_.show_error(stored.status());
}

bool MusicTab::OnMessage(int id, int code, intptr_t /*param*/) {
    switch (id) {
        case kNewMusicLayerId:
        case kDeleteMusicLayerId:
        case kRenameMusicLayerId:
            if (code != lumo::kNotifyClick) return true;
            if (id == kNewMusicLayerId) NewLayer();
            if (id == kDeleteMusicLayerId) DeleteLayer();
            if (id == kRenameMusicLayerId && layers_->GetCurSel() >= 0) layers_->ShowEdit();
            return true;
        case kMusicLayerListId:
            if (code == lumo::kNotifySelect) LoadLayer(SelectedLayer());
            if (code == lumo::kNotifyBoxLeft) RenameEnded();
            return true;
        case kSoundDeviceId:
            if (code == lumo::kNotifySelect) ChangeSetting(MusicSetting::kDevice, device_->GetCurSel());
            return true;
        case kMusicForegroundId:
            if (code == lumo::kNotifySelect) {
                ChangeSetting(MusicSetting::kForeground, static_cast<int>(foreground_->GetCurData()));
            }
            return true;
        case kMusicBackgroundId:
            if (code == lumo::kNotifySelect) {
                ChangeSetting(MusicSetting::kBackground, static_cast<int>(background_->GetCurData()));
            }
            return true;
        case kAmplitudeId:
            if (code == lumo::kNotifyClick) ChangeSetting(MusicSetting::kAmplitude, amplitude_->GetProgress());
            return true;
        case kBackBrightnessId:
            if (code == lumo::kNotifyClick) {
                ChangeSetting(MusicSetting::kBrightness, brightness_->GetProgress());
            }
            return true;
        default:
            return false;
    }
}

void MusicTab::ShowSoundState() {
    std::lock_guard lock(sound_state_mutex_);
    const uint64_t generation = capture_.generation();
    if (shown_generation_ == generation) return;
    shown_generation_ = generation;
    const SoundState state = capture_.state();
    const bool silent = state == SoundState::kNoServer || state == SoundState::kNoDevice;
    if (auto* notice = ctx_.window->GetControl(kSoundNoticeId)) {
        notice->SetVisible(silent);
        notice->SetTooltip(Utf8ToUtf16(capture_.error()));
    }
    const std::vector<std::string> names = capture_.DeviceNames();
    if (static_cast<int>(names.size()) != device_->GetCount()) {
        device_->ResetContent();
        for (size_t i = 0; i < names.size(); ++i) {
            device_->AddItem(Utf8ToUtf16(names[i]), static_cast<intptr_t>(i));
        }
    } else {
        for (size_t i = 0; i < names.size(); ++i) {
            device_->SetItemText(static_cast<int>(i), Utf8ToUtf16(names[i]));
        }
    }
    const int index = capture_.device_index();
    device_->SetCurSel(index < device_->GetCount() ? index : 0);
}

void MusicTab::Idle() {
    // Worker thread, while the tab is shown: the newest picture on the keys, then to the keyboard.
    ShowSoundState();
    const auto layout = ctx_.Layout();
    if (layout != keys_layout_) {
        // A layout loaded again: the frame's keys follow it.
        keys_layout_ = layout;
        keys_ = MusicFrameKeys(*layout);
        map_ = LightIndexMap::FromLayout(*layout);
    }
    auto sent =
        SendMusicFrame(ctx_.Target(), renderer_.ReadyPicture(), colours_, keys_, map_, frame_);
    std::vector<lumo::KEY_INFO> shown;
    shown.reserve(colours_.size());
    for (const MusicKeyColour& c : colours_) shown.push_back({c.code, c.colour});
    picture_->SetCustomModeColors(shown);
    if (!sent) {
        // A frame cut short now and then is taken up by the next one.
        if (++frame_failures_ >= kFramesFailedBeforeShown) ctx_.job_status(kJobMusicFrame, sent.status());
        return;
    }
    frame_failures_ = 0;
    ctx_.job_status(kJobMusicFrame, Status::Ok());
    if (*sent == MusicFrameOutcome::kSent) ++frames_sent_;
}

}  // namespace brevant::ui
