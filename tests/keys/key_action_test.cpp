/*
 * Tests the actions a keyboard key can hold: typing text through a key injector, opening addresses
 * and files, starting programs from desktop entries, and switching profiles. Actions are
 * ConfigStore text rows whose id sits in a key's macrovalue. RunKeyAction looks the row up by id
 * and acts on its type, while RunReportedKeyAction first recovers a full id from the single byte
 * the keyboard reports. ActionRig swaps opening and starting for recorders, so tests check what
 * would have been launched; TypingQueue moves typing onto its own thread.
 */
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "keys/key_action.h"
#include "keys/typing_queue.h"
#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// U and K each build one expected injection: a UTF-16 unit sent as a character, or a virtual-key
// code sent as a key, each with its up flag.
InjectedInput U(char16_t c, bool up) {
    return {true, c, up};
}
InjectedInput K(uint8_t vk, bool up) {
    return {false, vk, up};
}

TEST(TypeTextInput, CharactersAndKeys) {
    using Inputs = std::vector<InjectedInput>;
    const struct {
        const char* rule;
        std::u16string text;
        Inputs inputs;
    } rows[] = {
        {"letters as characters, the blank as the space key",
         u"a b",
         {U('a', false), U('a', true), K(32, false), K(32, true), U('b', false), U('b', true)}},
        {"capitals and shifted digits as characters",
         u"A!",
         {U('A', false), U('A', true), U('!', false), U('!', true)}},
        {"punctuation as its key, with Shift when shifted",
         u";:",
         {K(186, false), K(186, true), K(16, false), K(186, false), K(186, true), K(16, true)}},
        {"Enter and Tab as keys", u"\n\t", {K(13, false), K(13, true), K(9, false), K(9, true)}},
        {"characters no key types go as characters",
         u"é中",
         {U(u'é', false), U(u'é', true), U(u'中', false), U(u'中', true)}},
        {"the units of a surrogate pair each go as a character",
         u"\U0001F600",
         {U(0xD83D, false), U(0xD83D, true), U(0xDE00, false), U(0xDE00, true)}},
    };
    // Each row gets a fresh injector, so the recorded inputs are exactly those of that text. A
    // shifted punctuation mark, such as ':' on key 186, has Shift (16) pressed before the key and
    // released after it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        RecordingKeyInjector injector;
        EXPECT_TRUE(TypeTextInput(row.text, injector));
        EXPECT_EQ(injector.inputs(), row.inputs);
    }
}

TEST(TypeTextInput, StopsAtTheFirstFailure) {
    RecordingKeyInjector injector;
    injector.FailAfter(2);  // Shift down and the key down go through, the key up fails
    // The recorded inputs end at the two that went through; no Shift up follows the failed key up.
    const Status status = TypeTextInput(u":x", injector);
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.reason().empty());
    // Nothing of "x" was typed.
    EXPECT_EQ(injector.inputs(), (std::vector<InjectedInput>{K(16, false), K(186, false)}));
}

TEST(KeyAction, WebsiteAddress) {
    EXPECT_EQ(WebsiteAddress(u"example.com"), u"www.example.com");
    EXPECT_EQ(WebsiteAddress(u"https://www.example.com"), u"https://www.example.com");
    EXPECT_EQ(WebsiteAddress(u"example.com/www.x"), u"example.com/www.x");
    EXPECT_EQ(WebsiteAddress(u""), u"");
}

// Builds a key that holds action id with macrotype kind. The key value 4 + id % 20 spreads ids
// over keys: id 300 sits on key 4 and id 44 on key 8, so the same id on two layers lands on the
// same key.
KeyAssignment Action(int kind, int id, int layer = 0) {
    KeyAssignment a;
    a.keyvalue = 4 + id % 20;
    a.fnlayer = layer;
    a.macrotype = kind;
    a.macrovalue = id;
    return a;
}

TEST(KeyAction, ResolveReportedLowByte) {
    const struct {
        const char* rule;
        uint8_t reported;
        std::vector<KeyAssignment> keys;
        int id;
        bool ambiguous;
    } rows[] = {
        {"id 300 is reported as 44", 44, {Action(8, 300)}, 300, false},
        {"a low id is itself", 7, {Action(9, 7), Action(10, 300)}, 7, false},
        {"two ids with the same low byte: the newest",
         44,
         {Action(8, 44), Action(11, 300, 1)},
         300,
         true},
        {"the same id on two keys is no ambiguity",
         44,
         {Action(8, 300), Action(8, 300, 1)},
         300,
         false},
        {"other kinds do not count", 44, {Action(3, 300), Action(13, 556)}, 44, false},
        {"nothing matches: the reported byte", 9, {}, 9, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // The reported byte is matched against the low byte of each action id of kinds 8, 9, 10
        // and 11. 300 is 256 + 44, so a report of 44 finds it, while kinds 3 and 13 are ignored
        // even when 556 = 2 × 256 + 44 matches. With two different ids on the byte, 300 is
        // returned and ambiguous is set; the same id on two keys is a single candidate. With no
        // match, the byte itself is the id.
        const auto r = ResolveActionId(row.reported, row.keys);
        EXPECT_EQ(r.id, row.id);
        EXPECT_EQ(r.ambiguous, row.ambiguous);
    }
}

// Bundles a store in a temporary directory with services whose open and start callbacks record
// their argument and succeed, so nothing is launched. Members are built in declaration order, so
// dir and store exist before the constructor puts their addresses into services. The lambdas
// capture this, so they record into this rig object.
struct ActionRig {
    test::TempDir dir;
    ConfigStore store;
    RecordingKeyInjector injector;
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> started;
    KeyActionServices services;
    ActionRig() {
        store.OpenPath(dir / "a.db");
        services.store = &store;
        services.injector = &injector;
        services.open = [this](const std::string& target) {
            opened.push_back(target);
            return Status::Ok();
        };
        services.start = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return Status::Ok();
        };
    }
};

TEST(KeyAction, RunsTheStoredAction) {
    ActionRig rig;
    // A shell script is not a desktop entry, so running it goes through open like any other file,
    // and the outcome's target is the stored path.
    const std::string tool = rig.dir / "tool";
    test::WriteFile(tool, "#!/bin/sh\n");
    // WriteKeyOtherData takes the description, the parameter and the type, and returns the new
    // row's id; value_or(0) turns a failed write into id 0.
    const int run = rig.store.WriteKeyOtherData(u"tool", Utf8ToUtf16(tool), 8).value_or(0);
    const int web = rig.store.WriteKeyOtherData(u"example.com", u"", 9).value_or(0);
    const int text = rig.store.WriteKeyOtherData(u"hi", u"", 10).value_or(0);
    const int profile = rig.store.WriteKeyOtherData(u"Games", u"7", 11).value_or(0);
    const int other = rig.store.WriteKeyOtherData(u"x", u"y", 3).value_or(0);

    EXPECT_EQ(RunKeyAction(run, rig.services).target, Utf8ToUtf16(tool));
    EXPECT_EQ(RunKeyAction(web, rig.services).target, u"www.example.com");
    EXPECT_EQ(rig.opened, (std::vector<std::string>{tool, "www.example.com"}));

    const auto typed = RunKeyAction(text, rig.services);
    EXPECT_TRUE(typed.status);
    // hi types as two characters, each a down and an up, so four inputs.
    EXPECT_EQ(rig.injector.inputs().size(), 4u);

    const auto switched = RunKeyAction(profile, rig.services);
    EXPECT_EQ(switched.switch_to_profile, 7);

    rig.opened.clear();
    // A row of kind 3 neither opens nor switches, and an id with no row yields type 0. The
    // injector count staying at 4 shows that neither of them typed.
    EXPECT_EQ(RunKeyAction(other, rig.services).switch_to_profile, 0);
    EXPECT_EQ(RunKeyAction(9999, rig.services).type, 0);  // no row: nothing
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_EQ(rig.injector.inputs().size(), 4u);

    // A failed open is reported with its reason.
    rig.services.open = [](const std::string&) { return Status::Fail("no xdg-open"); };
    // The failure reason from open is passed on inside the outcome status rather than replaced.
    const Status failed = RunKeyAction(web, rig.services).status;
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.reason().find("no xdg-open"), std::string::npos);
}

TEST(KeyAction, ProgramKeysStartWhatThePathNames) {
    ActionRig rig;
    // The Exec line quotes a path that contains a space, which must stay one argument, and ends in
    // the %U field code, which the expected argv drops.
    const std::string entry = rig.dir / "editor.desktop";
    test::WriteFile(entry,
                    "[Desktop Entry]\nType=Application\nName=Editor\n"
                    "Exec=\"/opt/my editor/run\" --new-window %U\n");
    const std::string document = rig.dir / "notes.txt";
    test::WriteFile(document, "x");
    const std::string broken = rig.dir / "broken.desktop";
    // Type=Link names no application, so this entry must fail rather than be opened.
    test::WriteFile(broken, "[Desktop Entry]\nType=Link\nURL=http://x\n");
    const struct {
        const char* rule;
        std::string path;
        bool ok;
        std::vector<std::vector<std::string>> started;
        std::vector<std::string> opened;
    } rows[] = {
        {"a desktop entry starts its Exec line",
         entry,
         true,
         {{"/opt/my editor/run", "--new-window"}},
         {}},
        {"any other file is opened", document, true, {}, {document}},
        {"a missing program is an error", rig.dir / "gone", false, {}, {}},
        {"an empty path is an error", "", false, {}, {}},
        {"a desktop entry of no application is an error", broken, false, {}, {}},
    };
    // Each row stores a fresh kind 8 row and clears the recorders, so the expectations cover only
    // this path; an error must launch nothing by either route.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        rig.started.clear();
        rig.opened.clear();
        const int id = rig.store.WriteKeyOtherData(u"p", Utf8ToUtf16(row.path), 8).value_or(0);
        const auto outcome = RunKeyAction(id, rig.services);
        EXPECT_EQ(outcome.status.ok(), row.ok) << outcome.status.reason();
        EXPECT_EQ(rig.started, row.started);
        EXPECT_EQ(rig.opened, row.opened);
    }
}

TEST(KeyAction, AStoreThatCannotBeReadRunsNothingAndSaysWhy) {
    ActionRig rig;
    const int web = rig.store.WriteKeyOtherData(u"example.com", u"", 9).value_or(0);
    // A ConfigStore that was never opened serves as the unreadable store; both entry points must
    // fail without opening anything.
    ConfigStore closed;
    rig.services.store = &closed;
    EXPECT_FALSE(RunKeyAction(web, rig.services).status);
    EXPECT_FALSE(RunReportedKeyAction(static_cast<uint8_t>(web), 4, rig.services).status);
    EXPECT_TRUE(rig.opened.empty());
}

TEST(KeyAction, TypingWhereItCannotReachProgramsSaysWhy) {
    ActionRig rig;
    const int text = rig.store.WriteKeyOtherData(u"hello", u"", 10).value_or(0);
    // A non-empty typing_unavailable makes text actions fail with that reason before anything
    // reaches the injector.
    rig.services.typing_unavailable = "typing text is not available in a Wayland session";
    const auto outcome = RunKeyAction(text, rig.services);
    EXPECT_FALSE(outcome.status);
    EXPECT_NE(outcome.status.reason().find("Wayland"), std::string::npos);
    EXPECT_TRUE(rig.injector.inputs().empty());
    // The window's typing thread takes the text when it is given.
    rig.services.typing_unavailable.clear();
    std::u16string handed;
    // With services.type set, the whole text is handed to it instead of to the injector, which
    // stays empty.
    rig.services.type = [&](const std::u16string& t) {
        handed = t;
        return Status::Ok();
    };
    EXPECT_TRUE(RunKeyAction(text, rig.services).status);
    EXPECT_EQ(handed, u"hello");
    EXPECT_TRUE(rig.injector.inputs().empty());
}

TEST(KeyAction, TypingIsUnavailableInAWaylandSession) {
    const struct {
        const char* session;
        const char* wayland;
        const char* display;
        bool available;
    } rows[] = {
        {"x11", nullptr, ":0", true},
        {"wayland", nullptr, ":0", false},
        {nullptr, "wayland-0", ":0", false},
        {"x11", nullptr, nullptr, false},
    };
    // Turns a null cell into nullopt for ScopedEnv; each ScopedEnv lasts for one pass of the loop.
    const auto value = [](const char* v) {
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    };
    // Per the rows, typing needs an X display. A wayland XDG_SESSION_TYPE or a set WAYLAND_DISPLAY
    // makes it unavailable even with DISPLAY set, and an x11 session without DISPLAY is
    // unavailable too.
    for (const auto& row : rows) {
        test::ScopedEnv session("XDG_SESSION_TYPE", value(row.session));
        test::ScopedEnv wayland("WAYLAND_DISPLAY", value(row.wayland));
        test::ScopedEnv display("DISPLAY", value(row.display));
        EXPECT_EQ(XTestTypingUnavailable().empty(), row.available)
            << (row.session ? row.session : "-") << " " << (row.wayland ? row.wayland : "-");
    }
}

TEST(KeyAction, ReportedByteStartsTheActionAbove255) {
    ActionRig rig;
    // Ids 1 to 299 exist; the key holds 300, which the keyboard reports as 44.
    for (int i = 1; i < 300; ++i) ASSERT_TRUE(rig.store.WriteKeyOtherData(u"old", u"", 9).ok());
    // The 299 earlier rows make this row id 300, whose low byte is 44; ASSERT_EQ stops the test if
    // the numbering differs.
    const int id = rig.store.WriteKeyOtherData(u"new.example", u"", 9).value_or(0);
    ASSERT_EQ(id, 300);
    KeyAssignment a = Action(9, id);
    a.profile = 4;
    ASSERT_GT(rig.store.WriteKey(a).value_or(0), 0);
    const auto outcome = RunReportedKeyAction(44, 4, rig.services);
    EXPECT_EQ(outcome.target, u"www.new.example");
    // Another profile does not hold 300: the plain lookup of 44 runs.
    EXPECT_EQ(RunReportedKeyAction(44, 5, rig.services).target, u"www.old");
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// Two texts queued back to back are typed in order: ab gives four inputs, and c follows as inputs
// 4 and 5. WaitIdle blocks until the queue has drained, so the counts are read only after typing
// is done.
TEST(TypingQueue, TypesInOrderOnItsThreadAndSaysWhatFailed) {
    RecordingKeyInjector injector;
    std::mutex mutex;
    std::vector<std::string> failures;
    {
        // The failure callback runs on the queue's thread, hence the mutex around failures.
        TypingQueue queue(injector, [&](const Status& s) {
            std::lock_guard lock(mutex);
            failures.push_back(s.reason());
        });
        queue.Type(u"ab");
        queue.Type(u"c");
        queue.WaitIdle();
        EXPECT_EQ(injector.inputs().size(), 6u);
        EXPECT_EQ(injector.inputs()[4], U(u'c', false));
        // FailAfter(0) refuses the very first input, so d fails at once, and the one failure
        // carries the injector's own reason text.
        injector.FailAfter(0);
        queue.Type(u"d");
        queue.WaitIdle();
    }
    // Checked after the queue's scope has ended and the queue has been destroyed.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "input refused");
}

}  // namespace
}  // namespace brevant
