/*
 * Exercises the XML document class through its public calls: parsing text into an element index
 * and the log entries for each well-formedness failure, moving a cursor with FindElement,
 * EnterElement and LeaveElement, reading attributes with character references decoded, building
 * and editing text with AddElement and SetAttribute, and loading and saving files with encoding
 * detection. Most tests are tables of cases, each run under SCOPED_TRACE so a failure names its
 * rule. Tests that read elements fill the document with SetText or LoadFile and then call Parse,
 * which builds the index and puts the cursor back before the first top-level element. Saves that
 * must fail run in a forked child, so lowered limits and dropped user ids never reach the test
 * process.
 */
#include "files/xml_document.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "files/xml_entities.h"
#include "platform/utf.h"

namespace brevant {
namespace {

using test::FixturePath;
using test::TempDir;
using test::WriteFile;

// The declaration ends in CRLF, the same line end the built layouts below expect after every
// element.
constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Logs are UTF-16, so they are converted before gtest can print them in a failure message.
std::string U8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

// The document is returned whatever Parse gave, so tests that expect a failure still reach its
// index and its ResultLog; pass wellFormed to learn Parse's result.
XmlDocument ParsedFrom(std::u16string_view text, bool* wellFormed = nullptr) {
    XmlDocument doc;
    doc.SetText(text);
    const bool ok = doc.Parse();
    if (wellFormed) *wellFormed = ok;
    return doc;
}

// ---------------------------------------------------------------------------------------------
// Well-formedness and the parser's log entries

struct ParseCase {
    // Printed by SCOPED_TRACE, so a failing case is named in the output.
    const char* rule;
    std::u16string text;
    // The value Parse is expected to return for this text.
    bool well_formed;
    std::u16string expected_entry;  // empty: no error entry expected
};

// Each case checks Parse's result, then either that the log names the expected entry or that the
// log is entirely empty; a well-formed text must leave no entry of any kind, not only no error.
TEST(XmlDocumentParse, WellFormednessRules) {
    const std::vector<ParseCase> cases = {
        {"one root with markup of every kind",
         u"<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ELEMENT r ANY>]><!-- c --><r a='1'>"
         u"<![CDATA[<not><a><tag>]]><x/><y></y>text</r>\r\n",
         true, u""},
        {"two top-level elements", u"<a/><b/>", false, u"root_has_sibling"},
        {"text without any element", u"<?xml version=\"1.0\"?> just text", false,
         u"no_root_element"},
        {"end tag without a start", u"<a></b></a>", false, u"lone_end_tag"},
        {"start tag never ended", u"<a><b></a>", false, u"unended_start_tag"},
        {"root never ended", u"<a><b/>", false, u"unended_start_tag"},
        {"blank after the less-than sign", u"<a>< b/></a>", false, u"first_tag_syntax"},
        {"start tag running into another tag", u"<a><b c='1'<d/></a>", false,
         u"unterminated_tag_syntax"},
        {"quoted value never closed", u"<a b=\"1></a>", false, u"unterminated_tag_syntax"},
        {"processing instruction never closed", u"<a/><?pi", false, u"unterminated_tag_syntax"},
        {"comment never closed", u"<a/><!-- open", false, u"comment_tag_syntax"},
        {"cdata never closed", u"<a><![CDATA[x</a>", false, u"cdata_section_syntax"},
        {"doctype never closed", u"<!DOCTYPE a [ <a/>", false, u"doctype_tag_syntax"},
        {"unknown exclamation markup", u"<a><!FOO></a>", false, u"exclamation_tag_syntax"},
        {"greater-than sign inside a quoted value", u"<a b='x>y'><c/></a>", true, u""},
        {"end tag with blanks before its close", u"<a><b></b ></a >", true, u""},
        {"names are case-sensitive", u"<a></A>", false, u"lone_end_tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        bool wellFormed = false;
        const XmlDocument doc = ParsedFrom(c.text, &wellFormed);
        // The log is printed on a mismatch, so the entry that caused the result is visible.
        EXPECT_EQ(wellFormed, c.well_formed) << U8(doc.ResultLog());
        if (!c.expected_entry.empty()) {
            EXPECT_TRUE(XmlLogHas(doc.ResultLog(), c.expected_entry)) << U8(doc.ResultLog());
        } else {
            // An empty log is checked exactly, so a stray warning on well-formed text also fails
            // the case.
            EXPECT_EQ(doc.ResultLog(), u"");
        }
    }
}

// Parse reports the duplicate root as false but still indexes the text, so the first element
// remains findable.
TEST(XmlDocumentParse, SecondTopLevelElementIsFlaggedAndTheRootStillFound) {
    bool wellFormed = true;
    XmlDocument doc = ParsedFrom(u"<device.config/>\r\n<device.config/>", &wellFormed);
    EXPECT_FALSE(wellFormed);
    // The index is still there; it is the caller's job to stop on the false result.
    EXPECT_TRUE(doc.FindElement(u"device.config"));
}

// The unended b is closed by the end tag of a, so c is a sibling of a rather than a child of b;
// Parse's result is not checked here, only the index it leaves.
TEST(XmlDocumentParse, ElementIsClosedByTheEndTagOfItsParent) {
    XmlDocument doc = ParsedFrom(u"<r><a><b></a><c/></r>");
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(u"a"));
    ASSERT_TRUE(doc.FindElement(u"c")) << "c follows a at the same level";
}

// ---------------------------------------------------------------------------------------------
// Navigation

TEST(XmlDocumentNavigation, RepeatedFindVisitsEveryMatchAndStaysOnTheLast) {
    // The document holds one device nested inside device 2 and one inside a comment; the expected
    // ids 1, 2, 3 show that the search stays on the current level and skips comments.
    XmlDocument doc = ParsedFrom(
        u"<list><device id='1'/><other id='x'/><device id='2'><device id='inner'/></device>"
        u"<!-- <device id='comment'/> --><device id='3'/><tail id='t'/></list>");
    ASSERT_TRUE(doc.FindElement(u"list"));
    ASSERT_TRUE(doc.EnterElement());
    std::vector<std::u16string> seen;
    while (doc.FindElement(u"device")) seen.push_back(doc.GetAttribute(u"id"));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"1", u"2", u"3"}));
    EXPECT_EQ(doc.GetAttribute(u"id"), u"3") << "a failed find leaves the cursor alone";
    // The search goes on from the cursor rather than from the start of the level, so tail is still
    // found after the last device.
    EXPECT_TRUE(doc.FindElement(u"tail")) << "the search goes on after the last match";
    EXPECT_FALSE(doc.FindElement(u"device"));
    // The failed search for device leaves the cursor on tail.
    EXPECT_EQ(doc.GetAttribute(u"id"), u"t");
}

TEST(XmlDocumentNavigation, EmptyNameFindsAnyElementAndEnterLeaveRememberThePlace) {
    XmlDocument doc = ParsedFrom(
        u"<r><first a='1'><k n='1'/><k n='2'/><k n='3'/></first>"
        u"<second><k n='s1'/></second></r>");
    // A freshly parsed document has no current element, so there is nothing to enter.
    EXPECT_FALSE(doc.EnterElement()) << "no current element yet";
    EXPECT_FALSE(doc.LeaveElement()) << "already at the top level";
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.EnterElement());
    // An empty name matches any element, so this lands on the first child of r.
    ASSERT_TRUE(doc.FindElement(u""));
    EXPECT_EQ(doc.CurrentName(), u"first");

    // Trace: enter first, find k n=1, find k n=2, leave; entering again resumes after n=2, so the
    // next find gives n=3.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(u"k"));
    ASSERT_TRUE(doc.FindElement(u"k"));
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.CurrentName(), u"first");
    ASSERT_TRUE(doc.EnterElement()) << "back into first, at the child it left";
    ASSERT_TRUE(doc.FindElement(u"k"));
    EXPECT_EQ(doc.GetAttribute(u"n"), u"3");
    ASSERT_TRUE(doc.LeaveElement());

    // Moving on to another element forgets the child position of the previous one.
    ASSERT_TRUE(doc.FindElement(u"second"));
    ASSERT_TRUE(doc.EnterElement());
    // Entering second starts at its first child, not at the third position kept for first.
    ASSERT_TRUE(doc.FindElement(u"k"));
    EXPECT_EQ(doc.GetAttribute(u"n"), u"s1");
}

// Parsing again puts the cursor back at the top level: a is only a child of r, so it is not found
// there, while r is.
TEST(XmlDocumentNavigation, ParseResetsTheCursor) {
    XmlDocument doc = ParsedFrom(u"<r><a/></r>");
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.Parse());
    EXPECT_FALSE(doc.FindElement(u"a"));
    EXPECT_TRUE(doc.FindElement(u"r"));
}

// ---------------------------------------------------------------------------------------------
// Attributes and character references

TEST(XmlDocumentAttributes, ValuesAndCharacterReferences) {
    // Each attribute is placed in an empty element and read back by the name v.
    struct Case {
        const char* rule;
        std::u16string attribute;  // as written in the tag
        std::u16string expected;
    };
    // The digit-count cases count the characters between the ampersand and the semicolon:
    // #00000065 has nine and is decoded, #000000065 has ten and stays as written.
    const std::vector<Case> cases = {
        {"xml entity", u"v=\"x &amp; y\"", u"x & y"},
        {"all five xml names", u"v='&lt;&gt;&quot;&apos;&amp;'", u"<>\"'&"},
        {"decimal", u"v='&#65;&#233;'", u"A\u00E9"},
        {"hexadecimal either case", u"v='&#x41;&#X42;&#x4a;'", u"ABJ"},
        {"above the basic plane", u"v='&#x1F3AE;'", u"\U0001F3AE"},
        {"zero is not decoded", u"v='&#0;'", u"&#0;"},
        {"beyond unicode is not decoded", u"v='&#x110000;'", u"&#x110000;"},
        {"surrogate code point is not decoded", u"v='&#xD800;'", u"&#xD800;"},
        {"html 4 names", u"v='&eacute;&nbsp;&euro;&thetasym;&hearts;'",
         u"\u00E9\u00A0\u20AC\u03D1\u2665"},
        {"names are case-sensitive", u"v='&Eacute;&AMP;'", u"\u00C9&AMP;"},
        {"unknown name stays", u"v='&bogus; &'", u"&bogus; &"},
        {"nine characters is a reference", u"v='&#00000065;'", u"A"},
        {"ten characters is not", u"v='&#000000065;'", u"&#000000065;"},
        {"no digits", u"v='&#; &#x;'", u"&#; &#x;"},
        {"ampersand at the end", u"v='a&'", u"a&"},
        {"unquoted value ends at a blank", u"v=plain ", u"plain"},
        {"unquoted value takes a slash", u"v=a/b ", u"a/b"},
        {"blanks around the equals sign", u"v = \"spaced\"", u"spaced"},
        {"attribute without a value", u"v", u""},
        {"missing attribute", u"other='1'", u""},
        {"prefix of another name does not match", u"vv='no' v='yes'", u"yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Cases with an unquoted value end with a blank because a slash belongs to such a value;
        // without the blank the closing slash would be read into it.
        XmlDocument doc = ParsedFrom(u"<e " + c.attribute + u"/>");
        // A failed find prints the log, since a case that breaks the tag would otherwise report
        // only that e is missing.
        ASSERT_TRUE(doc.FindElement(u"e")) << U8(doc.ResultLog());
        EXPECT_EQ(doc.GetAttribute(u"v"), c.expected);
    }
}

// Unknown names give nullopt, which callers use to leave the reference as written.
TEST(XmlDocumentAttributes, EntityTableIsTheHtml4SetPlusApos) {
    EXPECT_EQ(NamedEntityCount(), 253u);
    EXPECT_EQ(LookupNamedEntity(u"apos"), u'\'');
    EXPECT_EQ(LookupNamedEntity(u"AElig"), u'\u00C6');
    EXPECT_EQ(LookupNamedEntity(u"zwnj"), u'\u200C');
    EXPECT_EQ(LookupNamedEntity(u"hellip"), u'\u2026');
    EXPECT_EQ(LookupNamedEntity(u"hello"), std::nullopt);
}

// Parse leaves no current element, so GetAttribute has nothing to read and returns an empty
// string.
TEST(XmlDocumentAttributes, NoCurrentElementGivesEmptyText) {
    XmlDocument doc = ParsedFrom(u"<e v='1'/>");
    EXPECT_EQ(doc.GetAttribute(u"v"), u"");
}

// ---------------------------------------------------------------------------------------------
// Creation

TEST(XmlDocumentCreate, BuiltDocumentHasTheExactLayout) {
    // Built from the declaration alone: each added element goes on its own CRLF-ended line, a
    // parent turns from an empty tag into a start and end tag once it gets a child, and
    // SetAttribute escapes the ampersand.
    XmlDocument doc;
    ASSERT_TRUE(doc.SetText(kDeclaration));
    ASSERT_TRUE(doc.AddElement(u"profile"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(u"item"));
    ASSERT_TRUE(doc.SetAttribute(u"name", u"A&B"));
    ASSERT_TRUE(doc.LeaveElement());

    TempDir dir;
    const std::string path = dir / "built.xml";
    // No log pointer is passed, yet the save still records its write entry in ResultLog.
    ASSERT_TRUE(doc.SaveFile(path));
    EXPECT_EQ(test::ReadFileOrEmpty(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<profile>\r\n"
              "<item name=\"A&amp;B\"/>\r\n"
              "</profile>\r\n");
    EXPECT_TRUE(XmlLogHas(doc.ResultLog(), u"write"));
}

// Trace: attributes set on root, then a gets x, y, and x again; the repeated x is replaced where
// it stands, so x stays before y.
TEST(XmlDocumentCreate, SiblingsAttributesAndNestingKeepTheLayout) {
    XmlDocument doc;
    ASSERT_TRUE(doc.SetText(kDeclaration));
    ASSERT_TRUE(doc.AddElement(u"root"));
    ASSERT_TRUE(doc.SetAttribute(u"version", u"1"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(u"a"));
    ASSERT_TRUE(doc.SetAttribute(u"x", u"1"));
    ASSERT_TRUE(doc.SetAttribute(u"y", u"<'\">"));
    ASSERT_TRUE(doc.SetAttribute(u"x", u"replaced"));
    // Entering a and leaving again puts the cursor back on a, so b is added as the next sibling of
    // a, not inside it.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(u"deep"));
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.AddElement(u"b"));
    ASSERT_TRUE(doc.LeaveElement());
    // SetAttribute on root after its children were written rewrites only the value in its start
    // tag.
    ASSERT_TRUE(doc.SetAttribute(u"version", u"2"));

    // The expected text shows all four of < ' " > escaped in the y value.
    EXPECT_EQ(doc.Text(), std::u16string(kDeclaration) +
                              u"<root version=\"2\">\r\n"
                              u"<a x=\"replaced\" y=\"&lt;&apos;&quot;&gt;\">\r\n"
                              u"<deep/>\r\n"
                              u"</a>\r\n"
                              u"<b/>\r\n"
                              u"</root>\r\n");

    // What was built reads back the same way.
    ASSERT_TRUE(doc.Parse()) << U8(doc.ResultLog());
    ASSERT_TRUE(doc.FindElement(u"root"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(u"a"));
    EXPECT_EQ(doc.GetAttribute(u"y"), u"<'\">");
    ASSERT_TRUE(doc.FindElement(u"b"));
}

// Edits a parsed text in place: the existing bytes are kept and only the new child and its line
// ends are inserted.
TEST(XmlDocumentCreate, AddingIntoAParsedDocument) {
    struct Case {
        const char* rule;
        std::u16string text;
        std::u16string expected;
    };
    // An empty tag loses only its slash, so the blank before it stays; a root with no end tag gets
    // the new child appended with no end tag added.
    const std::vector<Case> cases = {
        {"empty element with attributes is rewritten", u"<r a='1' />",
         u"<r a='1' >\r\n<n/>\r\n</r>"},
        {"start and end tag without children", u"<r></r>", u"<r>\r\n<n/>\r\n</r>"},
        {"after the last child", u"<r>\r\n<c/>\r\n</r>", u"<r>\r\n<c/>\r\n<n/>\r\n</r>"},
        {"root never ended", u"<r><c/>", u"<r><c/>\r\n<n/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        XmlDocument doc = ParsedFrom(c.text);
        ASSERT_TRUE(doc.FindElement(u"r"));
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.AddElement(u"n"));
        EXPECT_EQ(doc.Text(), c.expected);
        // The index follows the edit.
        ASSERT_TRUE(doc.LeaveElement());
        EXPECT_EQ(doc.CurrentName(), u"r");
        ASSERT_TRUE(doc.EnterElement());
        EXPECT_EQ(doc.CurrentName(), u"n");
        EXPECT_FALSE(doc.FindElement(u"n"));
    }
}

// Refused calls change nothing: an element name with a blank or an empty name, an attribute name
// with an equals sign, and SetAttribute with no current element all return false, and without
// SetText no declaration is written.
TEST(XmlDocumentCreate, RefusesWhatCannotBeWritten) {
    XmlDocument doc;
    EXPECT_FALSE(doc.SetAttribute(u"a", u"1")) << "no current element";
    EXPECT_FALSE(doc.AddElement(u"bad name"));
    EXPECT_FALSE(doc.AddElement(u""));
    ASSERT_TRUE(doc.AddElement(u"r"));
    EXPECT_FALSE(doc.SetAttribute(u"a=b", u"1"));
    EXPECT_EQ(doc.Text(), u"<r/>\r\n");
}

// ---------------------------------------------------------------------------------------------
// Files and encodings

TEST(XmlDocumentFiles, Utf16LeWithBomLoadsLikeItsUtf8Twin) {
    XmlDocument utf8;
    XmlDocument utf16;
    std::u16string log8;
    std::u16string log16;
    // The two fixtures hold the same document, one in UTF-8 and one in UTF-16LE with a byte order
    // mark, and must load to identical text.
    ASSERT_TRUE(utf8.LoadFile(FixturePath("files/twin_utf8.xml"), &log8));
    ASSERT_TRUE(utf16.LoadFile(FixturePath("files/twin_utf16le_bom.xml"), &log16));
    EXPECT_EQ(utf8.Text(), utf16.Text());
    EXPECT_TRUE(XmlLogHas(log16, u"bom"));
    EXPECT_TRUE(XmlLogHas(log8, u"read"));
    // Only the UTF-16 file has a mark, so only its log names bom.
    EXPECT_FALSE(XmlLogHas(log8, u"bom"));

    // The same navigation runs on both documents, checking that the decoded text parses and reads
    // alike.
    for (XmlDocument* doc : {&utf8, &utf16}) {
        ASSERT_TRUE(doc->Parse());
        ASSERT_TRUE(doc->FindElement(u"device.config"));
        ASSERT_TRUE(doc->EnterElement());
        ASSERT_TRUE(doc->FindElement(u"Singledevice.info"));
        ASSERT_TRUE(doc->EnterElement());
        ASSERT_TRUE(doc->FindElement(u"device"));
        EXPECT_EQ(doc->GetAttribute(u"name"), u"Brevant Q93 键盘");
        EXPECT_EQ(doc->GetAttribute(u"note"), u"x & y \U0001F3AE");
    }
}

// Each case writes raw bytes to a file and loads it; entries lists log names that must all appear,
// not the whole log.
TEST(XmlDocumentFiles, EncodingDetection) {
    struct Case {
        const char* rule;
        std::string bytes;
        std::u16string expected_text;
        std::vector<std::u16string> entries;
    };
    // Cases whose bytes contain NUL use the length-taking std::string constructor, since a plain
    // literal would stop at the first NUL.
    const std::vector<Case> cases = {
        {"utf-8 mark", "\xEF\xBB\xBF<a v='\xC3\xA9'/>", u"<a v='\u00E9'/>", {u"bom", u"read"}},
        {"utf-16be mark is swapped",
         std::string("\xFE\xFF\0<\0a\0/\0>", 10),
         u"<a/>",
         {u"bom", u"endian_swap"}},
        {"declared latin-1",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'/>",
         u"<?xml version='1.0' encoding='ISO-8859-1'?><a v='\u00E9'/>",
         {u"converted_from"}},
        {"declared gbk",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><a v=\"\xBC\xFC\xC5\xCC\"/>",
         u"<?xml version=\"1.0\" encoding=\"GBK\"?><a v=\"键盘\"/>",
         {u"converted_from"}},
        {"html meta charset",
         "<html><meta charset=\"windows-1252\"><a v='\x80'/></html>",
         u"<html><meta charset=\"windows-1252\"><a v='\u20AC'/></html>",
         {u"converted_from"}},
        {"unknown charset name falls back to windows-1252",
         "<?xml version='1.0' encoding='no-such-set'?><a v='\xE9'/>",
         u"<?xml version='1.0' encoding='no-such-set'?><a v='\u00E9'/>",
         {u"converted_from"}},
        {"no declaration, starts with <, taken as utf-8",
         "<a v='\xE2\x82\xAC'/>",
         u"<a v='\u20AC'/>",
         {u"read"}},
        {"undeclared valid utf-8 after blanks",
         "  <a v='\xE2\x82\xAC'/>",
         u"  <a v='\u20AC'/>",
         {u"utf8_detection"}},
        {"undeclared invalid utf-8 is ANSI",
         "  <a v='\xE9'/>",
         u"  <a v='\u00E9'/>",
         {u"utf8_detection", u"converted_from"}},
        {"utf-8 cut at the end counts as utf-8",
         "  <a/>\xE2\x82",
         u"  <a/>\uFFFD",
         {u"utf8_detection", u"truncation_error"}},
        {"invalid utf-8 bytes become replacement characters",
         "\xEF\xBB\xBF<a v='\xC3( \xF0\x9F\x8E\xAE \xE0\x80\x80 \xED\xA0\x80'/>",
         u"<a v='\uFFFD( \U0001F3AE \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD'/>",
         {u"bom", u"conversion_loss"}},
        {"nul characters are dropped",
         std::string("<a\0 v='1'\0/>", 12),
         u"<a v='1'/>",
         {u"nulls_removed"}},
        {"utf-16le mark with odd length",
         std::string("\xFF\xFE<\0a\0/\0>\0!", 11),
         u"<a/>",
         {u"bom", u"truncation_error"}},
    };
    // One folder serves all cases; in.xml is overwritten for each.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string path = dir / "in.xml";
        WriteFile(path, c.bytes);
        XmlDocument doc;
        std::u16string log;
        // LoadFile succeeds in every case, also where bytes were lost or replaced: the loss shows
        // only as log entries.
        ASSERT_TRUE(doc.LoadFile(path, &log));
        EXPECT_EQ(doc.Text(), c.expected_text) << U8(log);
        for (const auto& entry : c.entries) EXPECT_TRUE(XmlLogHas(log, entry)) << U8(log);
    }
}

// A missing file fails the load with a file_error entry that carries the system's error text; a
// save into a missing folder fails the same way.
TEST(XmlDocumentFiles, MissingFileIsAFileError) {
    TempDir dir;
    XmlDocument doc;
    std::u16string log;
    EXPECT_FALSE(doc.LoadFile(dir / "absent.xml", &log));
    EXPECT_TRUE(XmlLogHas(log, u"file_error"));
    EXPECT_NE(log.find(u"No such file"), std::u16string::npos) << U8(log);
    EXPECT_FALSE(doc.SaveFile(dir / "no-folder/out.xml", &log));
    EXPECT_TRUE(XmlLogHas(log, u"file_error"));
}

// Sorted names of everything in the folder, used to prove that no temporary file is left beside
// the saved one.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Saves the document in a child process after `restrict` has taken something away from it
// (limits and users are per process). Returns whether the save succeeded and its log.
struct ChildSave {
    // False also when the child could not report at all.
    bool saved = false;
    // The child's log, already converted to UTF-8 for the pipe.
    std::string log;
};
// The child gets a copy of doc through fork, so nothing the save does in it reaches the parent's
// document; the report is a leading 1 or 0 followed by the log.
ChildSave SaveInChild(XmlDocument& doc, const std::string& path,
                      const std::function<bool()>& restrict) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Exit codes 3 and 4 tell a failed restriction or a failed pipe write apart; _exit skips
        // the exit handlers and copied stdio buffers inherited from the test process.
        if (!restrict()) ::_exit(3);
        std::u16string log;
        const bool saved = doc.SaveFile(path, &log);
        const std::string report = std::string(saved ? "1" : "0") + U8(log);
        if (::write(pipeFds[1], report.data(), report.size()) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // Reads until end of file, which comes only after the parent's own copy of the write end is
    // closed.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A nonzero exit or an empty report means the child never saved, so the case fails here rather
    // than being read as a refused save.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
        ADD_FAILURE() << "the saving process failed, status " << status;
        return {};
    }
    // The first byte is the save result and the rest is the log.
    return {report[0] == '1', report.substr(1)};
}

// A save that fails part way (the disk fills up, the folder or the file may not be written)
// leaves the old file whole and no temporary file behind.
TEST(XmlDocumentFiles, FailedSaveKeepsTheOldFile) {
    constexpr uid_t kNobody = 65534;
    // As root, permission checks do not stop a write, so two cases change what they set up when
    // the test runs as root.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        int error;  // expected in the file_error entry
        // Runs in the test process before the old file's mode and owner are recorded.
        std::function<void(const std::string& folder, const std::string& file)> setup;
        std::function<bool()> restrict;  // run in the saving process
    };
    const std::string old = "<?xml version=\"1.0\"?>\r\n<profile name=\"old\"/>\r\n";
    // Each case expects the errno that must appear in the file_error entry.
    const Case cases[] = {
        {"the file-size limit is reached while writing", EFBIG,
         [](const std::string&, const std::string&) {},
         [] {
             // Past the limit write() fails with EFBIG instead of the signal ending the process.
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             // Only the soft limit is lowered, in the child alone; 64 bytes is far below the new
             // text of more than 500 characters, so writing stops part way.
             limit.rlim_cur = 64;
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         }},
        {"read-only folder", EACCES,
         [root](const std::string& folder, const std::string& file) {
             // The file itself could be written in place; the folder takes no new file.
             if (root) {
                 // The chown leaves nobody able to write the file itself, so only the read-only
                 // folder can stop the save.
                 ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
             }
             ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
         },
         [root] {
             // Root may write any folder: save as an ordinary user.
             return !root || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 &&
                              ::setuid(kNobody) == 0);
         }},
        {"read-only file (also for root)", EACCES,
         [](const std::string&, const std::string& file) {
             ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
         },
         [] { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Opened to others so the child, once nobody, can still reach the folder inside.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir / "exports";
        const std::string file = folder + "/profile.xml";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        WriteFile(file, old);
        c.setup(folder, file);
        // Taken after setup, so the mode and owner compared later are those the case set.
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        XmlDocument doc;
        // Five hundred characters in the value make the new text longer than the 64-byte limit of
        // the first case.
        ASSERT_TRUE(doc.SetText(std::u16string(kDeclaration) + u"<profile name=\"" +
                                std::u16string(500, u'n') + u"\"/>\r\n"));
        const ChildSave result = SaveInChild(doc, file, c.restrict);

        EXPECT_FALSE(result.saved);
        const std::u16string log = Utf8ToUtf16(result.log);
        EXPECT_TRUE(XmlLogHas(log, u"file_error")) << result.log;
        // The error number is looked for after a blank, as it is written in the file_error entry.
        EXPECT_NE(result.log.find(" " + std::to_string(c.error)), std::string::npos) << result.log;
        EXPECT_FALSE(XmlLogHas(log, u"write")) << result.log;
        // The old file must be intact, alone in its folder, and have its mode and owner unchanged.
        EXPECT_EQ(test::ReadFileOrEmpty(file), old);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"profile.xml"});
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

// A new file gets the usual mode (0666 less the umask); a replaced one keeps its own. Any name
// the system takes can be saved, also one at the length limit.
TEST(XmlDocumentFiles, SavedFiles) {
    struct Case {
        const char* name;
        std::string file_name;
        // Zero means the save creates the file.
        mode_t existing;  // 0: no file yet
        mode_t expected;
    } cases[] = {
        {"new file", "out.xml", 0, 0644},
        {"replaced private file", "out.xml", 0600, 0600},
        {"replaced group-readable file", "out.xml", 0640, 0640},
        {"name of 255 bytes", std::string(251, 'n') + ".xml", 0640, 0640},
    };
    // With umask 022 a new file gets 0666 & ~022 = 0644; the previous umask is kept and restored
    // after the loop.
    const mode_t umask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / c.file_name;
        if (c.existing != 0) {
            WriteFile(file, "<old/>");
            ASSERT_EQ(::chmod(file.c_str(), c.existing), 0);
        }
        XmlDocument doc;
        ASSERT_TRUE(doc.SetText(u"<new/>"));
        uint32_t flags = 0;
        std::u16string log;
        // The flags word is passed in cleared and is expected to stay zero once the save is done.
        ASSERT_TRUE(doc.SaveFile(file, &log, &flags)) << U8(log);
        EXPECT_EQ(flags, 0u) << "the open bit is cleared once the file is written";
        EXPECT_EQ(test::ReadFileOrEmpty(file), "<new/>");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file-type bits, leaving only the permission bits set by the save or
        // kept from the old file.
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        // The saved file must be the only entry, so no temporary file survives a successful save
        // either.
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{c.file_name});
    }
    ::umask(umask);
}

// With the open bit set, LoadFile is refused and so is a following SetText; a load with a cleared
// flags word then succeeds and leaves it zero.
TEST(XmlDocumentFiles, OpenFileFlagRefusesLoadingAndSetText) {
    TempDir dir;
    WriteFile(dir / "a.xml", "<a/>");
    XmlDocument doc;
    uint32_t flags = XmlDocument::kFlagReadOpen;
    EXPECT_FALSE(doc.LoadFile(dir / "a.xml", nullptr, &flags));
    EXPECT_FALSE(doc.SetText(u"<b/>"));
    flags = 0;
    EXPECT_TRUE(doc.LoadFile(dir / "a.xml", nullptr, &flags));
    EXPECT_EQ(flags, 0u) << "the open bit is cleared once the file is read";
}

// Every expected output starts with the text's first character, so no byte order mark is written
// in any encoding.
TEST(XmlDocumentFiles, SaveUsesTheDeclaredEncodingWithoutAMark) {
    struct Case {
        const char* rule;
        std::u16string text;
        std::string expected_bytes;
        std::vector<std::u16string> entries;
    };
    const std::vector<Case> cases = {
        {"no declaration: utf-8",
         u"<a v='\u00E9\U0001F3AE'/>",
         "<a v='\xC3\xA9\xF0\x9F\x8E\xAE'/>",
         {u"write"}},
        {"declared windows-1252",
         u"<?xml encoding='windows-1252'?><a v='\u00E9\u20AC'/>",
         "<?xml encoding='windows-1252'?><a v='\xE9\x80'/>",
         {u"converted_to"}},
        {"character the set cannot hold",
         u"<?xml encoding='ISO-8859-1'?><a v='\u4E2D'/>",
         "<?xml encoding='ISO-8859-1'?><a v='?'/>",
         {u"conversion_loss"}},
        {"declared utf-16 is written as utf-8",
         u"<?xml encoding='UTF-16'?><a v='\u00E9'/>",
         "<?xml encoding='UTF-16'?><a v='\xC3\xA9'/>",
         {u"write"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        XmlDocument doc;
        ASSERT_TRUE(doc.SetText(c.text));
        std::u16string log;
        ASSERT_TRUE(doc.SaveFile(dir / "out.xml", &log));
        EXPECT_EQ(test::ReadFileOrEmpty(dir / "out.xml"), c.expected_bytes);
        for (const auto& entry : c.entries) EXPECT_TRUE(XmlLogHas(log, entry)) << U8(log);
        // And it reads back to the same text.
        XmlDocument back;
        ASSERT_TRUE(back.LoadFile(dir / "out.xml"));
        // The lossy case is not compared on reload, because its question mark no longer matches
        // the original character; every case lists at least one entry, so the first can be read.
        if (c.entries[0] != u"conversion_loss") {
            EXPECT_EQ(back.Text(), c.text);
        }
    }
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// A text with an error every few characters logs the first few and counts the rest: the log
// stays small however many there are.
TEST(XmlDocumentLog, MarkupErrorsAreLoggedAFewAtATimeWithACount) {
    // Both texts give thousands of markup errors, far more than the log keeps.
    const struct {
        const char* name;
        std::u16string text;
        size_t errors;
    } cases[] = {
        {"stray <", u"<r>" + std::u16string(20000, u'<') + u"</r>", 20000},
        {"lone end tags", u"<r/>" + [] {
             std::u16string t;
             for (int i = 0; i < 5000; ++i) t += u"</x>";
             return t;
         }(), 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocument doc;
        doc.SetText(c.text);
        // Parse still returns false, however few of the errors are written out.
        EXPECT_FALSE(doc.Parse());
        const std::u16string& log = doc.ResultLog();
        // Log lines are counted by their newline characters.
        const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), u'\n'));
        // The count may exceed kMaxLoggedErrors by at most two lines.
        EXPECT_LE(lines, XmlDocument::kMaxLoggedErrors + 2) << lines;
        EXPECT_TRUE(XmlLogHas(log, u"more_errors"));
        // The whole log stays under 2000 code units, whether the text has 5000 errors or 20000.
        EXPECT_LT(log.size(), 2000u);
    }
}

}  // namespace
}  // namespace brevant
