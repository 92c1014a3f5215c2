/*
 * Checks how the program's folders are found: an environment override with a trailing slash added,
 * else the running executable's own folder, and the documents folder from XDG_DOCUMENTS_DIR with
 * the application's folder name appended.
 */
#include <gtest/gtest.h>

#include "app/paths.h"
#include "common/test_support.h"

namespace brevant {
namespace {

using test::ScopedEnv;

TEST(ProgramFolder, OverrideWinsAndGetsATrailingSlash) {
    ScopedEnv env("BREVANT_PROGRAM_FOLDER", "/opt/fixture-install");
    EXPECT_EQ(ProgramFolder(), "/opt/fixture-install/");
}

TEST(ProgramFolder, WithoutOverrideIsTheFolderOfTheRunningExecutable) {
    ScopedEnv env("BREVANT_PROGRAM_FOLDER", std::nullopt);
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(test::FileExists(folder + "app_tests"));
}

TEST(DocumentsDataFolder, IsTheDocumentsFolderWithTheApplicationsFolder) {
    ScopedEnv d("XDG_DOCUMENTS_DIR", "/data/docs");
    EXPECT_EQ(DocumentsDataFolder(), "/data/docs/Brevant Driver Files/");
}

}  // namespace
}  // namespace brevant
