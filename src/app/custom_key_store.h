// The key assignment dialog's own connection to the keyboard's database: opened while the
// dialog is open, apart from the window's connection. It gives the function lists their stored
// entries and stores what Apply builds for the key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "keys/custom_key.h"
#include "platform/result.h"
#include "protocol/key_function_kind.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

class CustomKeyStore {
  public:
    CustomKeyStore();
    ~CustomKeyStore();
    CustomKeyStore(const CustomKeyStore&) = delete;
    CustomKeyStore& operator=(const CustomKeyStore&) = delete;

    // Opens the database file (an empty path opens nothing; the connection stays closed).
    void Open(const std::string& database_path);
    void Close();
    bool IsOpen() const;

    // The macros and the user key profiles, in list order.
    Result<std::vector<MacroInfo>> ReadMacros();
    Result<std::vector<KeyProfile>> ReadUserProfiles();

    // ApplyCustomKey over this connection; a connection that is not open fails and says why it
    // could not be opened.
    Result<bool> Apply(const KeyAssignment& key, const CustomKeyForm& form,
                       const KeyCapture& capture);

  private:
    std::unique_ptr<ConfigStore> store_;
};

}  // namespace brevant
