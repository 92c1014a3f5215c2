/*
 * Makes a control from its class name string: a table maps each listed name to a maker that
 * returns a new default-constructed control of that class. The table is built on the first call
 * and only read after that.
 */
#include <functional>
#include <map>

#include "ui/lumo/circle_palette.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/key_func_control.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/window.h"

namespace lumo {

// The caller owns the returned control. The result is null for a name the table does not list, so
// callers must check it before use.
std::unique_ptr<MControl> CreateControlByClassName(const std::string& className) {
    using Maker = std::function<std::unique_ptr<MControl>()>;
    // A function-local static, so it is initialised once. Every maker builds a fresh object, so
    // two calls with the same name never share a control.
    static const std::map<std::string, Maker> kMakers = {
        {"CArea", [] { return std::make_unique<CArea>(); }},
        {"MText", [] { return std::make_unique<MText>(); }},
        {"MPicture", [] { return std::make_unique<MPicture>(); }},
        {"MButton", [] { return std::make_unique<MButton>(); }},
        {"CImageButton", [] { return std::make_unique<CImageButton>(); }},
        {"UpgradeButton", [] { return std::make_unique<UpgradeButton>(); }},
        {"DownloadButton", [] { return std::make_unique<DownloadButton>(); }},
        {"MProgress", [] { return std::make_unique<MProgress>(); }},
        {"CCheckButton", [] { return std::make_unique<CCheckButton>(); }},
        {"CSwitchButton", [] { return std::make_unique<CSwitchButton>(); }},
        {"KeyLayerButton", [] { return std::make_unique<KeyLayerButton>(); }},
        {"CRadioButton", [] { return std::make_unique<CRadioButton>(); }},
        {"CColorButton", [] { return std::make_unique<CColorButton>(); }},
        {"MEdit", [] { return std::make_unique<MEdit>(); }},
        {"MComboBox", [] { return std::make_unique<MComboBox>(); }},
        {"MSlider", [] { return std::make_unique<MSlider>(); }},
        {"HFDListBox", [] { return std::make_unique<HFDListBox>(); }},
        {"CRecordList", [] { return std::make_unique<CRecordList>(); }},
        {"MTabCtrl", [] { return std::make_unique<MTabCtrl>(); }},
        {"MTabLayout", [] { return std::make_unique<MTabLayout>(); }},
        {"CDeviceCtrl", [] { return std::make_unique<CDeviceCtrl>(); }},
        {"KeyboardCtrl", [] { return std::make_unique<KeyboardCtrl>(); }},
        {"KeyFuncControl", [] { return std::make_unique<KeyFuncControl>(); }},
        {"CirclePalette", [] { return std::make_unique<CirclePalette>(); }},
        {"CustomLightMode", [] { return std::make_unique<CustomLightMode>(); }},
    };
    auto it = kMakers.find(className);
    // The lookup is exact and case-sensitive. For example, "MText" makes an MText, while "mtext"
    // or an empty name reaches end() and yields nullptr.
    return it == kMakers.end() ? nullptr : it->second();
}

}  // namespace lumo
