#include <gtest/gtest.h>

#include "common/test_support.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "store/config_store.h"

namespace brevant {
namespace {

KeyAssignment Assign(int key, int layer, int kind, int mv, int mv2 = 0, int mv3 = 0) {
    KeyAssignment a;
    a.profile = 4;
    a.keyvalue = key;
    a.fnlayer = layer;
    a.macrotype = kind;
    a.macrovalue = mv;
    a.macro2value = mv2;
    a.macro3value = mv3;
    return a;
}

TEST(KeyAssignment, FnKeyActsOnBothLayers) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    for (const int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        store.DeleteProfileKeys(4);
        ASSERT_TRUE(StoreAssignment(store, Assign(57, layer, 2, 175)));
        KeyAssignment other;
        ASSERT_TRUE(store.GetKey(4, OtherLayer(layer), 57, other));
        EXPECT_EQ(other.macrovalue, 175);
    }
    // Another key value, or Fn as part of a combination, stays on its own layer.
    store.DeleteProfileKeys(4);
    ASSERT_TRUE(StoreAssignment(store, Assign(57, 0, 2, 4)));
    ASSERT_TRUE(StoreAssignment(store, Assign(58, 0, 13, 175)));
    KeyAssignment none;
    EXPECT_FALSE(store.GetKey(4, 1, 57, none));
    EXPECT_FALSE(store.GetKey(4, 1, 58, none));

    // macrovalue 0 removes the key's row and is no error.
    const auto removed = StoreAssignment(store, Assign(57, 0, 0, 0));
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0);
    EXPECT_FALSE(store.GetKey(4, 0, 57, none));

    // A closed store is an error, not silence.
    ConfigStore closed;
    EXPECT_FALSE(StoreAssignment(closed, Assign(57, 0, 2, 4)));
}

TEST(KeyAssignment, ActionTextRow) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    const auto a = AttachActionText(store, Assign(4, 0, 9, 0), u"example.com", u"");
    ASSERT_TRUE(a);
    std::u16string desc, param;
    int type = 0;
    ASSERT_TRUE(store.GetKeyOtherData(a->macrovalue, desc, param, type));
    EXPECT_EQ(desc, u"example.com");
    EXPECT_EQ(type, 9);
    EXPECT_FALSE(AttachActionText(store, Assign(4, 0, 9, 0), u"", u""));
    EXPECT_FALSE(AttachActionText(store, Assign(4, 0, 2, 0), u"x", u""));
}

TEST(KeyAssignment, Validation) {
    const std::vector<MacroInfo> macros = {{12, u"m"}};
    const struct {
        const char* rule;
        KeyAssignment a;
        bool ok;
    } rows[] = {
        {"a key with a modifier", Assign(4, 0, 2, 6, 224), true},
        {"a key held with a non-modifier", Assign(4, 0, 2, 6, 5), false},
        {"no key", Assign(0, 0, 2, 6), false},
        {"layer 2", Assign(4, 2, 2, 6), false},
        {"macro played 3 times", Assign(4, 0, 3, 12, 1, 3), true},
        {"macro repeat above 255", Assign(4, 0, 3, 12, 1, 256), false},
        {"missing macro", Assign(4, 0, 3, 13), false},
        {"repeat count without play mode 1", Assign(4, 0, 3, 12, 0, 2), false},
        {"mouse 8", Assign(4, 0, 5, 8), true},
        {"mouse 9", Assign(4, 0, 5, 9), false},
        {"media 7", Assign(4, 0, 6, 7), true},
        {"shortcut 0", Assign(4, 0, 7, 0), false},
        {"extended 517", Assign(4, 0, 12, 517), true},
        {"extended 518", Assign(4, 0, 12, 518), false},
        {"action without a text row", Assign(4, 0, 10, 0), false},
        {"combination", Assign(4, 0, 13, 224, 6), true},
        {"kind 4", Assign(4, 0, 4, 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const Status status = ValidateAssignment(row.a, macros);
        EXPECT_EQ(status.ok(), row.ok) << status.reason();
    }
}

}  // namespace
}  // namespace brevant
