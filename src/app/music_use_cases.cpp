/*
 * Music tab use cases. Reads and changes pass the state's store and configuration profile to the
 * music layer functions. MusicFrameStream sends music picture frames from the worker, keeping the
 * frame keys and light index map built for the last layout it saw and reusing its colour and frame
 * members across calls.
 */
#include "app/music_use_cases.h"

#include "store/config_store.h"

namespace brevant {

Result<std::vector<MusicLayerInfo>> ReadMusicLayers(const KeyboardState& state) {
    // This is the only function here that checks for a missing store; the others dereference it
    // directly.
    if (state.store == nullptr) {
        return Result<std::vector<MusicLayerInfo>>::Fail("the keyboard has no store");
    }
    return state.store->ReadMusicLayers(state.config_profile);
}

Result<MusicLayerList> ReadMusicLayerList(const KeyboardState& state) {
    return LoadMusicLayerList(*state.store, state.config_profile);
}

Result<MusicLayerInfo> ReadMusicLayer(const KeyboardState& state, int layer_id) {
    return ReadExistingMusicLayer(*state.store, layer_id);
}

Result<MusicLayerInfo> AddMusicLayer(KeyboardState& state, std::u16string_view base, int entries) {
    return CreateMusicLayer(*state.store, state.config_profile, base, entries);
}

Result<int> RemoveMusicLayer(KeyboardState& state, std::span<const int> list, int selected_entry) {
    return DeleteMusicLayer(*state.store, state.config_profile, list, selected_entry);
}

Result<std::u16string> NameMusicLayer(KeyboardState& state, int layer_id,
                                      std::u16string_view name) {
    return RenameMusicLayer(*state.store, layer_id, name);
}

Result<MusicLayerInfo> StoreMusicLayerSetting(KeyboardState& state, int layer_id,
                                              MusicSetting setting, int value) {
    return StoreMusicSetting(*state.store, layer_id, setting, value);
}

Result<MusicFrameOutcome> MusicFrameStream::Send(const KeyboardState& state,
                                                 const MusicPicture& picture) {
    const auto layout = state.Layout();
    // The layout handles are compared, not their contents, so the keys and map are rebuilt only
    // when Layout() returns a different layout than the previous frame saw.
    if (layout != layout_) {
        // A layout loaded again: the frame's keys follow it.
        layout_ = layout;
        keys_ = MusicFrameKeys(*layout);
        map_ = LightIndexMap::FromLayout(*layout);
    }
    // colours_ and frame_ are members, so each call passes the ones left by the previous frame.
    return SendMusicFrame(state.Target(), picture, colours_, keys_, map_, frame_);
}

}  // namespace brevant
