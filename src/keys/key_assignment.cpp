#include "keys/key_assignment.h"

#include "protocol/key_function_kind.h"
#include "store/config_store.h"

namespace brevant {

Result<int> StoreAssignment(ConfigStore& store, const KeyAssignment& assignment) {
    if (assignment.keyvalue == 0) return Result<int>::Fail("no key given");
    const int id = store.SetKey(assignment);
    if (assignment.macrovalue != 0 && id == 0) {
        return Result<int>::Fail("the key assignment could not be stored");
    }
    if (assignment.macrotype == ToInt(KeyFunctionKind::kKeyboardKey) &&
        assignment.macrovalue == kFnKeyUsage) {
        KeyAssignment other = assignment;
        other.fnlayer = OtherLayer(assignment.fnlayer);
        if (store.SetKey(other) == 0) {
            return Result<int>::Fail("the Fn key could not be stored on the other layer");
        }
    }
    return id;
}

Result<KeyAssignment> AttachActionText(ConfigStore& store, KeyAssignment assignment,
                                       std::u16string_view desc, std::u16string_view param) {
    if (!IsComputerAction(assignment.macrotype)) {
        return Result<KeyAssignment>::Fail("only kinds 8 to 11 keep an action text");
    }
    if (desc.empty()) return Result<KeyAssignment>::Fail("the action needs a text");
    const int id = store.AddKeyOtherData(desc, param, assignment.macrotype);
    if (id <= 0) return Result<KeyAssignment>::Fail("the action text could not be stored");
    assignment.macrovalue = id;
    return assignment;
}

}  // namespace brevant
