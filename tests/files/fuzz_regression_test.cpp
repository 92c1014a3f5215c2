// Inputs the XML fuzz target once failed on, replayed through the same checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "exchange_fuzz_checks.h"
#include "platform/utf.h"
#include "xml_fuzz_checks.h"

namespace brevant {
namespace {

TEST(XmlFuzzRegressions, EveryFoundInputPassesTheChecks) {
    const std::filesystem::path folder = test::FixturePath("files/fuzz");
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = test::ReadFileOrEmpty(entry.path().string());
        std::string failure;
        EXPECT_TRUE(fuzz::CheckXmlInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size(), &failure))
            << failure;
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}

// The first input found: an empty-form root whose "/>" was preceded by stray slashes kept
// ending in "/>" after a child was added into it.
TEST(XmlFuzzRegressions, AddingIntoAnEmptyElementWithStraySlashes) {
    XmlDocument doc;
    doc.SetText(u"<r x=\"1\" ///>");
    ASSERT_TRUE(doc.Parse());
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(u"c"));
    EXPECT_EQ(doc.Text(), u"<r x=\"1\" >\r\n<c/>\r\n</r>");
    XmlDocument fresh;
    fresh.SetText(doc.Text());
    EXPECT_TRUE(fresh.Parse());
}

}  // namespace
}  // namespace brevant

// The exchange-file readers' fuzz targets: every input kept for them passes their checks.

namespace brevant {
namespace {

TEST(ExchangeFuzzRegressions, EveryKeptInputPassesTheChecks) {
    const struct {
        const char* folder;
        ExchangeKind kind;
    } kinds[] = {{"profile", ExchangeKind::kProfile},
                 {"customlight", ExchangeKind::kCustomLight},
                 {"lightmode", ExchangeKind::kLightMode},
                 {"macro", ExchangeKind::kMacro}};
    for (const auto& k : kinds) {
        const std::filesystem::path folder =
            test::FixturePath(std::string("files/exchange_fuzz/") + k.folder);
        size_t replayed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            const std::string bytes = test::ReadFileOrEmpty(entry.path().string());
            std::string failure;
            EXPECT_TRUE(fuzz::CheckExchangeInput(
                k.kind, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &failure))
                << failure;
            // Every other kind refuses the file, with a reason.
            for (const auto& other : kinds) {
                if (other.kind != k.kind) {
                    EXPECT_FALSE(ParseExchangeText(other.kind, Utf8ToUtf16(bytes)));
                }
            }
            ++replayed;
        }
        EXPECT_GT(replayed, 0u) << k.folder;
    }
}

}  // namespace
}  // namespace brevant
