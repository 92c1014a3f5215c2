// ConfigStore: reads and writes of music layers that say why they failed.
#include <string>

#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

namespace {

// Builds the wording that the error messages below use for a layer; for example, id 3 gives "music
// layer 3".
std::string LayerName(int id) {
    return "music layer " + std::to_string(id);
}

// Reads by position, so indexes 0 to 7 must match the column list in kMusicLayerColumns. That list
// names its columns, so the table's own column order does not matter here. The sel column is not
// read.
MusicLayerInfo ReadMusicLayerRow(const SQLiteStatement& st) {
    MusicLayerInfo info;
    info.layer_id = st.ColumnInt(0);
    info.profile = st.ColumnInt(1);
    info.name = st.ColumnText16(2);
    info.deviceindex = st.ColumnInt(3);
    info.foremode = st.ColumnInt(4);
    info.fore_amplitude = st.ColumnInt(5);
    info.backmode = st.ColumnInt(6);
    info.backb_right = st.ColumnInt(7);
    return info;
}

// Ends with a space so that a WHERE clause can be appended directly, as ReadMusicLayers and
// ReadMusicLayer do.
constexpr const char* kMusicLayerColumns =
    "SELECT layer_id, profile, name, deviceindex, foremode, fore_amplitude, backmode, "
    "backb_right FROM t_musiclayer_data ";

}  // namespace

Result<std::vector<MusicLayerInfo>> ConfigStore::ReadMusicLayers(int profile) {
    std::lock_guard guard(lock_);
    // sql is a local that lives until the return, so the pointer from c_str() stays valid while
    // ReadRows uses it.
    const std::string sql = std::string(kMusicLayerColumns) + "WHERE profile = ?";
    return internal::ReadRows<MusicLayerInfo>(
        db_, database_path_, "read the music layers of profile " + std::to_string(profile),
        sql.c_str(), [&](SQLiteStatement& st) { st.BindInt(1, profile); }, ReadMusicLayerRow);
}

Result<std::optional<MusicLayerInfo>> ConfigStore::ReadMusicLayer(int layer_id) {
    std::lock_guard guard(lock_);
    // The query is built the same way as in ReadMusicLayers; a missing layer gives an empty
    // optional rather than a failure.
    const std::string sql = std::string(kMusicLayerColumns) + "WHERE layer_id = ?";
    return internal::ReadFirstRow<MusicLayerInfo>(
        db_, database_path_, "read " + LayerName(layer_id), sql.c_str(),
        [&](SQLiteStatement& st) { st.BindInt(1, layer_id); }, ReadMusicLayerRow);
}

Result<int> ConfigStore::ReadSelectedMusicLayer(int profile) {
    std::lock_guard guard(lock_);
    auto row = internal::ReadFirstRow<int>(
        db_, database_path_, "read the selected music layer of profile " + std::to_string(profile),
        "SELECT layer_id FROM t_musiclayer_data WHERE profile = ? AND sel = 1",
        [&](SQLiteStatement& st) { st.BindInt(1, profile); },
        [](const SQLiteStatement& st) { return st.ColumnInt(0); });
    // A failed read keeps its status. A profile with no row marked sel = 1 yields 0, so 0 stands
    // for no selected layer.
    if (!row) return Result<int>::Fail(row.status());
    return row->value_or(0);
}

// A new layer starts with the default device index and default fore and back settings. sel is
// bound to 0, so creating a layer never changes which layer of the profile is selected.
Result<int> ConfigStore::WriteNewMusicLayer(int profile, std::u16string_view name) {
    return InsertRow("store a new music layer",
                     "INSERT INTO t_musiclayer_data(profile, name, deviceindex, foremode, "
                     "fore_amplitude, backmode, backb_right, sel) VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
                     [&](SQLiteStatement& st) {
                         st.BindInt(1, profile);
                         st.BindText16(2, name);
                         st.BindInt(3, kMusicDefaultDeviceIndex);
                         st.BindInt(4, kMusicDefaultForeMode);
                         st.BindInt(5, kMusicDefaultForeAmplitude);
                         st.BindInt(6, kMusicDefaultBackMode);
                         st.BindInt(7, kMusicDefaultBackBright);
                         st.BindInt(8, 0);
                     });
}

Status ConfigStore::WriteMusicLayerName(int layer_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(db_, database_path_, "rename " + LayerName(layer_id),
                                    "UPDATE t_musiclayer_data SET name = ? WHERE layer_id = ?",
                                    [&](SQLiteStatement& st) {
                                        st.BindText16(1, name);
                                        st.BindInt(2, layer_id);
                                    });
}

// Changes only the five device and mode columns; name, profile and sel stay untouched. layer_id is
// bound last to pick the row.
Status ConfigStore::WriteMusicLayerSettings(const MusicLayerInfo& info) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "store the settings of " + LayerName(info.layer_id),
        "UPDATE t_musiclayer_data SET deviceindex= ?, foremode= ?, fore_amplitude = ?, "
        "backmode= ?, backb_right= ? WHERE layer_id = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, info.deviceindex);
            st.BindInt(2, info.foremode);
            st.BindInt(3, info.fore_amplitude);
            st.BindInt(4, info.backmode);
            st.BindInt(5, info.backb_right);
            st.BindInt(6, info.layer_id);
        });
}

Status ConfigStore::WriteSelectedMusicLayer(int profile, int layer_id) {
    // 0 is refused here because WriteSelection treats an id of 0 as clearing only. That would
    // leave the profile with no selected layer.
    if (layer_id == 0) {
        return Status::Fail(ErrorCode::kInvalidArgument, "no music layer to select");
    }
    // WriteSelection first sets sel to 0 on every layer of the profile. It then sets sel to 1 on
    // the row whose profile and layer_id match.
    return WriteSelection("select " + LayerName(layer_id),
                          "UPDATE t_musiclayer_data SET sel = ? WHERE profile = ?",
                          "UPDATE t_musiclayer_data SET sel = ? WHERE profile = ? AND layer_id = ?",
                          profile, layer_id);
}

// The DELETE goes through the same UpdateExisting helper as the updates, with the single layer_id
// parameter.
Status ConfigStore::WriteMusicLayerDeleted(int layer_id) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(db_, database_path_, "delete " + LayerName(layer_id),
                                    "DELETE FROM t_musiclayer_data WHERE layer_id = ?",
                                    [&](SQLiteStatement& st) { st.BindInt(1, layer_id); });
}

}  // namespace brevant
