/*
 * Builds and lays out the music tab, keeps the list of stored music layers, and passes the
 * selected layer's settings to the renderer and user changes back to the store. On the worker,
 * StartMusicCapture starts the capture and the render thread once; each Idle pass then sends the
 * renderer's newest picture through the frame stream and posts the key colours to the window
 * thread when they changed. The capture's state reaches the device list and notice through
 * ShowSoundState, which posts only when the capture's generation moved. The capture stays paused
 * except while the tab is shown, and the destructor stops the renderer before the capture it reads
 * from.
 */
#include "ui/keyboard/music_tab.h"

#include "app/lighting_use_cases.h"
#include "lighting/light_editing.h"
#include "platform/utf.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"

namespace brevant::ui {

using namespace kb;

namespace {

// A keyboard that keeps refusing frames is named in the status line after this many in a row.
constexpr int kFramesFailedBeforeShown = 10;

// Refills a combo from a pattern table, each item's text looked up by the entry's text id and its
// data set to the entry's code. The selection is restored by row index, not by data, so it
// survives a language change because the table order is fixed; with no selection (-1) row 0 is
// chosen.
template <size_t N>
void FillPatterns(lumo::MComboBox& combo, const std::array<MusicPatternEntry, N>& entries,
                  const std::function<std::u16string(int)>& text) {
    const int selected = combo.GetCurSel();
    combo.ResetContent();
    for (const MusicPatternEntry& e : entries) combo.AddItem(text(e.text), e.code);
    combo.SetCurSel(selected < 0 ? 0 : selected);
}

}  // namespace

// The sound server name is moved into the capture; the renderer times its settling by the
// context's clock.
MusicTab::MusicTab(KeyboardContext& context, std::string sound_server)
    : TabPage(context), capture_(std::move(sound_server)) {
    renderer_.set_settle_clock(context.clock);
    // The sound flows while the tab is shown (OnShow), not before.
    capture_.SetPaused(true);
}

MusicTab::~MusicTab() {
    // The render thread drains the capture: it ends first.
    renderer_.Stop();
    capture_.Stop();
}

// Creates every control before Connect runs, because the handlers it installs dereference the
// pointers in c_. The device combo starts with only the default entry (data 0); ShowSound later
// fills in the server's devices.
void MusicTab::InitUI(lumo::MTabLayout* page) {
    c_.title = Make<lumo::MText>(page);
    c_.title->SetFontSize(18);
    c_.new_layer = Make<lumo::CImageButton>(page);
    c_.new_layer->SetImage("imgbtn_add.png", 4);
    c_.delete_layer = Make<lumo::CImageButton>(page);
    c_.delete_layer->SetImage("imgbtn_del.png", 4);
    c_.rename_layer = Make<lumo::CImageButton>(page);
    c_.rename_layer->SetImage("imgbtn_edit.png", 4);
    c_.layers_caption = Make<lumo::MText>(page);
    c_.layers_caption->SetTextColor(0xFF9AA0AB);
    c_.layers = Make<lumo::HFDListBox>(page);
    c_.layers->SetSelectedIcon("img_edit.png");
    c_.layers->SetEditable(true);
    c_.picture = Make<lumo::KeyboardCtrl>(page);
    c_.picture->SetKeyboardType(2);
    c_.picture->SetLightLook(lumo::KeyLightLook::kLed);
    c_.notice = Make<lumo::MText>(page);
    c_.notice->SetTextColor(0xFFCA5100);
    c_.notice->SetWrap(true);
    c_.notice->SetVisible(false);
    c_.device_caption = Make<lumo::MText>(page);
    c_.device = Make<lumo::MComboBox>(page);
    c_.device->AddItem(ctx_.text(kTextDefaultSoundDevice), 0);
    c_.device->SetCurSel(0);
    c_.foreground_caption = Make<lumo::MText>(page);
    c_.foreground = Make<lumo::MComboBox>(page);
    c_.amplitude_caption = Make<lumo::MText>(page);
    c_.amplitude = Make<lumo::MSlider>(page);
    c_.amplitude->SetShowValue(true);
    c_.amplitude->SetRange(0, kMusicAmplitudeMax);
    c_.amplitude->SetProgress(kMusicAmplitudeDefault);
    c_.background_caption = Make<lumo::MText>(page);
    c_.background = Make<lumo::MComboBox>(page);
    c_.back_brightness_caption = Make<lumo::MText>(page);
    c_.back_brightness = Make<lumo::MSlider>(page);
    c_.back_brightness->SetShowValue(true);
    c_.back_brightness->SetRange(0, 100);
    c_.back_brightness->SetProgress(kMusicBrightnessDefault);
    c_.base_layer = Make<lumo::MButton>(page);
    c_.fn_layer = Make<lumo::MButton>(page);
    // What assistive technology names the controls by: the captions beside them.
    c_.layers->SetLabel(c_.layers_caption);
    c_.device->SetLabel(c_.device_caption);
    c_.foreground->SetLabel(c_.foreground_caption);
    c_.amplitude->SetLabel(c_.amplitude_caption);
    c_.background->SetLabel(c_.background_caption);
    c_.back_brightness->SetLabel(c_.back_brightness_caption);
    Connect();
}

void MusicTab::Connect() {
    c_.new_layer->OnClick([this] { NewLayer(); });
    c_.delete_layer->OnClick([this] { DeleteLayer(); });
    // Renaming only opens the inline edit when a row is selected; the edit's end comes back
    // through kNotifyBoxLeft as RenameEnded.
    c_.rename_layer->OnClick([this] {
        if (c_.layers->GetCurSel() >= 0) c_.layers->ShowEdit();
    });
    c_.layers->OnSelect([this] { LoadLayer(SelectedLayer()); });
    c_.layers->On(lumo::kNotifyBoxLeft, [this](intptr_t) { RenameEnded(); });
    // The device is passed as its row index; ShowSound gives each row item data equal to its
    // index, so the row is the device index.
    c_.device->OnSelect([this] { ChangeSetting(MusicSetting::kDevice, c_.device->GetCurSel()); });
    c_.foreground->OnSelect([this] {
        ChangeSetting(MusicSetting::kForeground, static_cast<int>(c_.foreground->GetCurData()));
    });
    c_.background->OnSelect([this] {
        ChangeSetting(MusicSetting::kBackground, static_cast<int>(c_.background->GetCurData()));
    });
    // The sliders report through OnClick with their current progress, which ChangeSetting converts
    // where needed.
    c_.amplitude->OnClick(
        [this] { ChangeSetting(MusicSetting::kAmplitude, c_.amplitude->GetProgress()); });
    c_.back_brightness->OnClick(
        [this] { ChangeSetting(MusicSetting::kBrightness, c_.back_brightness->GetProgress()); });
    // The layer buttons only ask the context to switch layers, 0 for base and 1 for Fn; the
    // highlight follows later through ShowLayer.
    c_.base_layer->OnClick([this] { ctx_.select_layer(0); });
    c_.fn_layer->OnClick([this] { ctx_.select_layer(1); });
}

// Rebuilds the picture's keys from the context's current layout. The keyboard type is set again
// after the keys are added, and clearing picture_current_ makes the next Idle post its colours
// even if they did not change.
void MusicTab::LayoutLoaded() {
    const auto layout = ctx_.Layout();
    c_.picture->ClearItem();
    lumo::AddLayoutKeys(*c_.picture, *layout);
    c_.picture->SetKeyboardType(2);
    picture_current_ = false;  // the keys are new: the next frame's colours are shown on them
}

// Left column of layer buttons and list is 230 wide; the picture takes the rest of the width with
// a 1245:375 aspect, e.g. a width of 830 gives a height of 830*375/1245 = 250.
void MusicTab::Layout(const lumo::Rect& a) {
    const int l = a.left + 8, r = a.right - 8;
    c_.title->SetRect({l, a.top + 8, l + 400, a.top + 40});
    c_.base_layer->SetRect({r - 308, a.top + 8, r - 158, a.top + 40});
    c_.fn_layer->SetRect({r - 150, a.top + 8, r, a.top + 40});
    c_.layers_caption->SetRect({l, a.top + 50, l + 230, a.top + 74});
    lumo::CImageButton* buttons[] = {c_.new_layer, c_.delete_layer, c_.rename_layer};
    for (int i = 0; i < 3; ++i) {
        const int x = l + i * 40;
        buttons[i]->SetRect({x, a.top + 78, x + 34, a.top + 112});
    }
    c_.layers->SetRect({l, a.top + 118, l + 230, a.bottom - 8});
    const int x0 = l + 246;
    const int pictureHeight = (r - x0) * 375 / 1245;
    c_.picture->SetRect({x0, a.top + 50, r, a.top + 50 + pictureHeight});
    int y = a.top + 50 + pictureHeight + 12;
    c_.notice->SetRect({x0, y, r, y + 40});
    y += 48;
    // Two columns of captioned controls.
    const int w = std::min(320, (r - x0 - 40) / 2);
    const int x1 = x0 + w + 40;
    // Each row is a 24-high caption and a 32-high control 26 below it; rows are placed 70 apart,
    // with the right column starting one row down.
    const auto row = [](lumo::MControl* caption, lumo::MControl* control, int x, int top,
                        int width) {
        caption->SetRect({x, top, x + width, top + 24});
        control->SetRect({x, top + 26, x + width, top + 58});
    };
    row(c_.device_caption, c_.device, x0, y, w);
    row(c_.foreground_caption, c_.foreground, x0, y + 70, w);
    row(c_.amplitude_caption, c_.amplitude, x0, y + 140, w);
    row(c_.background_caption, c_.background, x1, y + 70, w);
    row(c_.back_brightness_caption, c_.back_brightness, x1, y + 140, w);
}

// Patterns are refilled so their texts follow the language. Listed layers are matched to the
// stored ones by id and renamed through ListedLightName, so default names change language while
// user names do not; if the store cannot be read, the list keeps its old names.
void MusicTab::RefreshTexts() {
    c_.picture->SetAccessibleName(ctx_.text(kTextKeyboardPicture));
    c_.title->SetTitle(ctx_.text(kTextMusicTab));
    c_.layers_caption->SetTitle(ctx_.text(kTextMusicLayers));
    c_.new_layer->SetTooltip(ctx_.text(kTextNew));
    c_.delete_layer->SetTooltip(ctx_.text(kTextDelete));
    c_.rename_layer->SetTooltip(ctx_.text(kTextRenameLayer));
    c_.device_caption->SetTitle(ctx_.text(kTextSoundDevice));
    if (c_.device->GetCount() > 0) c_.device->SetItemText(0, ctx_.text(kTextDefaultSoundDevice));
    c_.foreground_caption->SetTitle(ctx_.text(kTextForeground));
    c_.amplitude_caption->SetTitle(ctx_.text(kTextAmplitude));
    c_.background_caption->SetTitle(ctx_.text(kTextBackground));
    c_.back_brightness_caption->SetTitle(ctx_.text(kTextBackBrightness));
    c_.notice->SetTitle(ctx_.text(kTextNoSoundDevice));
    c_.base_layer->SetTitle(ctx_.text(kTextBaseLayer));
    c_.fn_layer->SetTitle(ctx_.text(kTextFnLayer));
    FillPatterns(*c_.foreground, kForegroundMusicPatterns, ctx_.text);
    FillPatterns(*c_.background, kBackgroundMusicPatterns, ctx_.text);
    // Default names in the current language; the stored names stay as they are.
    auto stored = ReadMusicLayers(ctx_);
    if (!stored) return;
    const std::u16string defaultName = ctx_.text(kTextDefaultName);
    for (int row = 0; row < c_.layers->GetItemCount(); ++row) {
        for (const auto& layer : *stored) {
            if (layer.layer_id != c_.layers->GetItemData(row)) continue;
            c_.layers->ModifyItemString(row, ListedLightName(layer.name, ctx_.language.load(),
                                                             defaultName, NamedList::kMusicLayers));
        }
    }
}

void MusicTab::ShowLayer(int layer) {
    ShowLayerButtons(c_.base_layer, c_.fn_layer, layer);
}

// Sound state is handed over before the capture resumes, so the notice and devices match what the
// capture reported while paused.
void MusicTab::OnShow() {
    ShowSoundState();
    capture_.SetPaused(false);
    renderer_.set_shown(true);
}

void MusicTab::OnHide() {
    renderer_.set_shown(false);
    // Nobody watches the picture: the server sends no sound until the tab is shown again.
    capture_.SetPaused(true);
}

// started_ guards the start: the capture runs before the renderer is given it as source and
// started. Later calls only reread the layers and the sound state.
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

// Inside the posted job, a layer still listed after the refresh stays selected and is not
// reloaded, so the renderer keeps its settings; otherwise the stored selection is chosen and
// loaded.
void MusicTab::StoreChanged() {
    // Worker thread: the layer list as stored now, the chosen layer kept while it is listed.
    auto list = ReadMusicLayerList(ctx_);
    ctx_.job_status(kJobMusicLoad, list.status());
    if (!list) return;
    OnWindowThread([this, layers = std::move(list->layers), selected = list->selected] {
        const int shown = SelectedLayer();
        ListLayers(layers);
        if (shown > 0 && c_.layers->SetCurData(shown)) return;
        c_.layers->SetCurData(selected);
        LoadLayer(SelectedLayer());
    });
}

// The renderer is made inactive before the read; ApplyLayer runs here on the worker, and only the
// list and controls go to the window thread.
void MusicTab::LoadMusicLayers() {
    renderer_.set_active(false);
    auto list = ReadMusicLayerList(ctx_);
    ctx_.job_status(kJobMusicLoad, list.status());
    if (!list) return;
    std::optional<MusicLayerInfo> layer = ApplyLayer(list->selected);
    OnWindowThread([this, layers = std::move(list->layers), selected = list->selected, layer] {
        ListLayers(layers);
        c_.layers->SetCurData(selected);
        ShowLayerSettings(layer);
    });
}

void MusicTab::ListLayers(const std::vector<MusicLayerInfo>& layers) {
    c_.layers->ResetContent();
    const std::u16string defaultName = ctx_.text(kTextDefaultName);
    for (const MusicLayerInfo& layer : layers) {
        c_.layers->AddString(
            ListedLightName(layer.name, ctx_.language.load(), defaultName, NamedList::kMusicLayers),
            layer.layer_id);
    }
}

// An id of 0 or less, such as SelectedLayer's 0 for no selection, leaves the renderer untouched.
// The read's status is reported under kJobMusicLoad whether it succeeds or not.
std::optional<MusicLayerInfo> MusicTab::ApplyLayer(int layer_id) {
    if (layer_id <= 0) return std::nullopt;
    auto layer = ReadMusicLayer(ctx_, layer_id);
    ctx_.job_status(kJobMusicLoad, layer.status());
    if (!layer) {
        // The visualizer stays as it was.
        renderer_.set_active(renderer_.shown());
        return std::nullopt;
    }
    renderer_.ApplySettings(MusicSettingsOf(*layer), true);
    return *layer;
}

// All controls are reset first so nothing from the previous layer remains. A stored device index
// past the list's end leaves row 0. Amplitude is stored as a gain and shown through
// AmplitudeOfGain; ChangeSetting converts back with GainOfAmplitude.
void MusicTab::ShowLayerSettings(const std::optional<MusicLayerInfo>& layer) {
    c_.device->SetCurSel(0);
    c_.foreground->SetCurSel(0);
    c_.background->SetCurSel(0);
    c_.amplitude->SetProgress(kMusicAmplitudeDefault);
    c_.back_brightness->SetProgress(kMusicBrightnessDefault);
    // Without a layer the controls stay at their reset values.
    if (!layer) return;
    if (layer->deviceindex < c_.device->GetCount()) c_.device->SetCurSel(layer->deviceindex);
    c_.foreground->SelectData(layer->foremode);
    c_.amplitude->SetProgress(AmplitudeOfGain(layer->fore_amplitude));
    c_.background->SelectData(layer->backmode);
    c_.back_brightness->SetProgress(layer->backb_right);
}

void MusicTab::LoadLayer(int layer_id) {
    ShowLayerSettings(ApplyLayer(layer_id));
}

int MusicTab::SelectedLayer() const {
    const int row = c_.layers->GetCurSel();
    return row < 0 ? 0 : static_cast<int>(c_.layers->GetItemData(row));
}

// The layer is created in the store with the default name and the current row count; its row is
// then selected and loaded so the renderer takes its settings.
void MusicTab::NewLayer() {
    auto layer = AddMusicLayer(ctx_, ctx_.text(kTextDefaultName), c_.layers->GetItemCount());
    if (!layer) {
        ctx_.show_error(layer.status());
        return;
    }
    c_.layers->SetCurSel(c_.layers->AddString(layer->name, layer->layer_id));
    LoadLayer(layer->layer_id);
}

// Ids are collected in list order and the store removes the selected row's layer, returning the id
// to select next. The list row is dropped only after the store succeeded.
void MusicTab::DeleteLayer() {
    std::vector<int> ids;
    for (int row = 0; row < c_.layers->GetItemCount(); ++row) {
        ids.push_back(static_cast<int>(c_.layers->GetItemData(row)));
    }
    const int row = c_.layers->GetCurSel();
    // With one layer left, or none selected, there is nothing to do.
    if (ids.size() <= 1 || row < 0) return;
    auto next = RemoveMusicLayer(ctx_, ids, row);
    if (!next) {
        ctx_.show_error(next.status());
        return;
    }
    c_.layers->DeleteItem(row);
    c_.layers->SetCurData(*next);
    LoadLayer(*next);
}

// The name shown afterwards is the one the store returns, not necessarily the typed text. On
// failure the row returns to the stored name, or to the text from before the edit when even that
// read fails.
void MusicTab::RenameEnded() {
    const int row = c_.layers->GetCurSel();
    if (row < 0) return;
    const int id = static_cast<int>(c_.layers->GetItemData(row));
    auto shown = NameMusicLayer(ctx_, id, c_.layers->GetItemText(row));
    if (!shown) {
        ctx_.show_error(shown.status());
        // What is stored, if it can be read; else the name it had.
        auto stored = ReadMusicLayer(ctx_, id);
        c_.layers->ModifyItemString(row, stored ? stored->name : c_.layers->GetEditOriginal());
        return;
    }
    c_.layers->ModifyItemString(row, *shown);
}

// Only the changed field of a copy of the renderer's settings is altered, and the second argument
// is true only for a device change. The renderer is updated even with no layer selected; the store
// gets the raw control value, so amplitude is stored as the slider value and the renderer gets the
// gain.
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
    auto stored = StoreMusicLayerSetting(ctx_, layer, setting, value);
    if (!stored) ctx_.show_error(stored.status());
}

// shown_generation_ starts at all ones, so the first call always posts. Holding the lock while
// comparing and posting keeps the worker and the window thread from posting states out of order.
void MusicTab::ShowSoundState() {
    std::lock_guard lock(sound_state_mutex_);
    const uint64_t generation = capture_.generation();
    if (shown_generation_ == generation) return;
    shown_generation_ = generation;
    const SoundState state = capture_.state();
    SoundView view;
    view.silent = state == SoundState::kNoServer || state == SoundState::kNoDevice;
    view.error = capture_.error();
    view.devices = capture_.DeviceNames();
    view.device_index = capture_.device_index();
    // Handed over under the lock: the window thread shows the states in the order taken.
    OnWindowThread([this, view = std::move(view)] { ShowSound(view); });
}

// The device combo is rebuilt only when the number of devices changed; otherwise its texts are
// replaced in place and the selection stays. An index past the end falls back to the default
// entry.
void MusicTab::ShowSound(const SoundView& view) {
    c_.notice->SetVisible(view.silent);
    c_.notice->SetTooltip(Utf8ToUtf16(view.error));
    const std::vector<std::string>& names = view.devices;
    // Entry 0 is the default device, named in the interface language; the others are the
    // outputs as the sound server names them.
    const auto name = [&](size_t i) {
        return i == 0 ? ctx_.text(kTextDefaultSoundDevice) : Utf8ToUtf16(names[i]);
    };
    if (static_cast<int>(names.size()) != c_.device->GetCount()) {
        c_.device->ResetContent();
        for (size_t i = 0; i < names.size(); ++i) {
            c_.device->AddItem(name(i), static_cast<intptr_t>(i));
        }
    } else {
        for (size_t i = 0; i < names.size(); ++i) c_.device->SetItemText(static_cast<int>(i), name(i));
    }
    const int index = view.device_index;
    c_.device->SetCurSel(index < c_.device->GetCount() ? index : 0);
}

// picture_current_.exchange(true) returns false once after LayoutLoaded, forcing a post to the new
// keys. Send failures are reported only after kFramesFailedBeforeShown in a row: nine failures
// then a success reset the count without a message. Only kSent outcomes add to frames_sent_.
void MusicTab::Idle() {
    // Worker thread, while the tab is shown: the newest picture to the keyboard, then on the keys.
    ShowSoundState();
    auto sent = stream_.Send(ctx_, renderer_.ReadyPicture());
    const std::vector<MusicKeyColour>& colours = stream_.colours();
    // The window repaints only when the keys' colours are not those the picture shows.
    if (!picture_current_.exchange(true) || colours != shown_colours_) {
        shown_colours_ = colours;
        std::vector<lumo::KEY_INFO> shown;
        shown.reserve(colours.size());
        for (const MusicKeyColour& c : colours) shown.push_back({c.code, c.colour});
        OnWindowThread(
            [this, shown = std::move(shown)] { c_.picture->SetCustomModeColors(shown); });
    }
    if (!sent) {
        // A frame cut short now and then is taken up by the next one.
        if (++frame_failures_ >= kFramesFailedBeforeShown) {
            ctx_.job_status(kJobMusicFrame, sent.status());
        }
        return;
    }
    frame_failures_ = 0;
    ctx_.job_status(kJobMusicFrame, Status::Ok());
    if (*sent == MusicFrameOutcome::kSent) ++frames_sent_;
}

}  // namespace brevant::ui
