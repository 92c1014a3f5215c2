/*
 * Resets a key profile and its preset effects inside a single store transaction, holding the store
 * lock throughout. First every key of layers 0 and 1 is rewritten with macrovalue 0; then preset
 * effects 1 to 19 get brightness 15 and speed 10. The first failed read or write stops all further
 * steps, and FinishWriteStatus ends the transaction with that status.
 */
#include "app/maintenance.h"

#include <mutex>

#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

Status ResetProfile(ConfigStore& store, int key_profile, int config_profile) {
    const std::string action = "reset key profile " + std::to_string(key_profile);
    // The guard is declared before the transaction, so the transaction object is destroyed first
    // and the lock is held until it has ended.
    std::lock_guard guard(store.lock());
    SQLiteDB& db = store.connection();
    SQLiteAutoTransaction transaction(&db);
    if (Status begun = internal::CheckBegun(transaction, db, action, store.database_path());
        !begun) {
        return begun;
    }
    Status status = Status::Ok();
    for (int layer : {0, 1}) {
        auto keys = store.ReadKeys(key_profile, layer);
        if (!keys) {
            status = keys.status();
            break;
        }
        for (KeyAssignment key : *keys) {
            key.macrovalue = 0;  // no row: the key's own function
            auto removed = store.WriteKey(key);
            if (!removed) {
                status = removed.status();
                break;
            }
        }
        // The inner break leaves only the key loop; this one also leaves the layer loop.
        if (!status) break;
    }
    // Testing status in the loop condition skips every light mode once a key step has failed.
    for (int mode = kResetFirstMode; status && mode <= kResetLastMode; ++mode) {
        auto record = store.ReadLightMode(config_profile, mode);
        if (!record) {
            status = record.status();
            break;
        }
        // An effect with no stored row is left without one; no row is created for it.
        if (!record->has_value()) continue;
        LightModeRecord changed = **record;
        changed.set_brightness(kResetBrightness);
        changed.set_speed(kResetSpeed);
        status = store.WriteLightMode(config_profile, mode, changed);
    }
    return internal::FinishWriteStatus(transaction, db, status, action, store.database_path());
}

}  // namespace brevant
