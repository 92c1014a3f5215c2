/*
 * Owns a ConfigStore through a unique_ptr created in the constructor. Open passes only a non-empty
 * path to it, and the read calls forward to it unchanged. Apply first checks that the store is
 * open and otherwise fails with the reason from the last open attempt.
 */
#include "app/custom_key_store.h"

#include "store/config_store.h"

namespace brevant {

CustomKeyStore::CustomKeyStore() : store_(std::make_unique<ConfigStore>()) {}

CustomKeyStore::~CustomKeyStore() = default;

void CustomKeyStore::Open(const std::string& database_path) {
    if (!database_path.empty()) store_->OpenPath(database_path);
}

void CustomKeyStore::Close() {
    store_->Close();
}

bool CustomKeyStore::IsOpen() const {
    return store_->IsOpen();
}

Result<std::vector<MacroInfo>> CustomKeyStore::ReadMacros() {
    return store_->ReadMacros();
}

Result<std::vector<KeyProfile>> CustomKeyStore::ReadUserProfiles() {
    return store_->ReadProfiles(kKeyProfileUser);
}

Result<bool> CustomKeyStore::Apply(const KeyAssignment& key, const CustomKeyForm& form,
                                   const KeyCapture& capture) {
    if (!store_->IsOpen()) {
        // The failure text carries the store's last open status, so the caller learns why the
        // database did not open rather than only that it is closed.
        return Result<bool>::Fail("the keyboard's database could not be opened: " +
                                  store_->LastOpenStatus().reason());
    }
    return ApplyCustomKey(*store_, key, form, capture);
}

}  // namespace brevant
