#include "Support/TempDir.h"
#include "Ventrix/Project/TempFileReaderWriter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Ventrix;
using ProjectData::ProjectStore;

TEST(SolverInput, ReadsBackAwkwardNamesPlainAndEncrypted)
{
    const Support::TempDir dir;
    const ProjectStore store({dir / "a \"b\"/v1", "Säle \\ 1", dir / "a \"b\"", "v1"});
    TempFileReaderWriter written;
    written.setProjectStore(store);
    written.setCheckPointStoreName("nightly run");

    for (const bool encrypt : {false, true}) {
        ASSERT_TRUE(written.write(dir / "input", encrypt));
        EXPECT_EQ(Support::readFile(dir / "input").find("nightly") == std::string::npos, encrypt);

        TempFileReaderWriter read;
        ASSERT_TRUE(read.readSolverInput(dir / "input"));
        EXPECT_EQ(read.getProjectStore(), store);
        EXPECT_EQ(read.getCheckPointStoreDirectoryName(), "");
        EXPECT_EQ(read.getCheckPointStoreName(), "nightly run");
    }
    EXPECT_FALSE(written.write(dir / "missing/input", false));
}

TEST(SolverInput, TakesSixQuotedValuesWhateverTheirKeys)
{
    const std::string five = "A \"/s\"\r\nB   \"/t\" C \"\"\nD \"m\"\nE \"\"\n";
    const std::pair<std::string, bool> cases[] = {
        {five + "F \"x\"", true}, {five + "F \"x\"\nmore", true}, {five, false}, {five + "F x", false},
        {five + "F \"x", false},  {five + "F \"x\\\"", false},    {"", false}};
    for (const auto& [text, valid] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(TempFileReaderWriter().readSolverInput(in), valid) << text;
    }
}

TEST(SolverInput, DecodesOnlyAnArgumentThatStartsWithThePrefix)
{
    EXPECT_EQ(decodeCommandLineArgument("?UTF7?/tmp/S+AOQ-le"), "/tmp/Säle");
    EXPECT_EQ(decodeCommandLineArgument("/tmp/?UTF7?+AOQ-"), "/tmp/?UTF7?+AOQ-");
}
