#include "Foundation/FileSystem/CommandLineArgumentParser.h"
#include "Foundation/FileSystem/DynamicLibraryLinker.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/FileMetaData.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/ProgramSwitches.h"
#include "Support/Environment.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace FileSystem;
using namespace testing;

TEST(EnvironmentVariables, AnEmptySwitchIsSetButHasNoValueAndThePrefixIsOptional)
{
    const Support::ScopedVariable absent("KV_SUITE_TEST", std::nullopt), absentBare("SUITE_TEST", std::nullopt);
    EXPECT_FALSE(hasEnvironmentVariable("KV_SUITE_TEST"));
    const Support::ScopedVariable emptyBare("SUITE_TEST", "");
    EXPECT_TRUE(hasEnvironmentVariable("KV_SUITE_TEST"));
    EXPECT_FALSE(hasEnvironmentVariable("SUITE"));

    const Support::ScopedVariable prefixed("KV_SUITE_TEST", "");
    EXPECT_TRUE(hasEnvironmentVariable("KV_SUITE_TEST"));
    EXPECT_EQ(getOptionalEnvironmentVariable("KV_SUITE_TEST"), std::nullopt);
    EXPECT_EQ(getEnvironmentVariable("KV_SUITE_TEST", "default"), "default");
    const Support::ScopedVariable bare("SUITE_TEST", "bare");
    EXPECT_EQ(getEnvironmentVariable("KV_SUITE_TEST", "default"), "bare");
    setEnvironmentVariable("KV_SUITE_TEST", "own");
    EXPECT_EQ(getEnvironmentVariable("KV_SUITE_TEST", "default"), "own");
}

TEST(ProgramSwitches, AreReadBeforeMainAndAnEmptyOneIsSet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, which reads them before its main
    const Support::ScopedVariable noProgressFile("KV_ORVIX_USE_NOVENTRIXPROGRESSFILE", ""),
        debug("KV_ORVIX_SHOW_SOLVER_DEBUG", std::nullopt), bareDebug("ORVIX_SHOW_SOLVER_DEBUG", std::nullopt);
    const auto check = [] {
        const ProgramSwitches& switches = ProgramSwitches::instance();
        std::exit(switches.useSolverProgressFile || switches.showSolverDebug);
    };
    EXPECT_EXIT(check(), ExitedWithCode(0), "");

    const bool before = ProgramSwitches::instance().showSolverDebug;
    setEnvironmentVariable("KV_ORVIX_SHOW_SOLVER_DEBUG", "1");
    EXPECT_EQ(ProgramSwitches::instance().showSolverDebug, before);
}

TEST(MachineCounts, AgreeWithTheSystemUnlessOverridden)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, because each override is read once
    const auto check = [] {
        setEnvironmentVariable("ORVIX_MACHINE_SOCKETS", "12 sockets");
        setEnvironmentVariable("KV_ORVIX_MACHINE_PHYSCORES", "abc");
        const std::string cores =
            Support::run({"sh", "-c", "lscpu -p=socket,core | grep -v '#' | sort -u | wc -l"}).output;
        std::exit(MachineInfo::numberOfSockets() != 12 ||
                  MachineInfo::numberOfPhysicalProcessors() != std::stoul(cores));
    };
    EXPECT_EXIT(check(), ExitedWithCode(0), "");
}

TEST(SuiteSettings, AreFoundBesideTheProgram)
{
    EXPECT_EQ(suiteSetting("ZipPasswordSuffix").size(), 9u);
    EXPECT_THAT([] { suiteSetting("Zip"); }, ThrowsMessage<std::runtime_error>(HasSubstr("config/suite.settings")));
}

TEST(DynamicLibraryLinker, LoadsByNameAndFindsSymbols)
{
    using Mode = DynamicLibraryLinker::OpenMode;
    DynamicLibraryLinker linker;
    EXPECT_FALSE(linker.open(""));
    EXPECT_FALSE(linker.open("libabsent.so"));
    EXPECT_THAT(linker.error(), HasSubstr("libabsent.so"));
    EXPECT_EQ(linker.getSymbol("malloc"), nullptr);

    ASSERT_TRUE(linker.open("libz.so.1", Mode::LoadOnly));
    const auto version = reinterpret_cast<const char* (*)()>(linker.getSymbol("zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_THAT(FileMetaData(linker.getPath()).getProductVersion().toString(), StartsWith(version()));

    DynamicLibraryLinker attached;
    EXPECT_FALSE(attached.open("libz.so.1", Mode::AttachOnly));
    EXPECT_TRUE(attached.close() && attached.isOpen());
    EXPECT_TRUE(linker.close() && !linker.isOpen());
}

namespace {

template <class Base>
struct TextOption : Base {
    TextOption(ArgumentList flags, CommandLineArgumentLevel level, std::string& value)
        : Base(std::move(flags), "help", level), target(value)
    {
    }

    void processValues(ArgumentIterator& position, ArgumentIterator end) const override
    {
        const std::string& flag = *position++;
        target = this->appendFlagAsArgument() ? CommandLineArgumentParser::extractArgument(position, end, "No value")
                                              : flag.substr(this->mainFlag().size());
    }
    void generateValues(ArgumentList& out) const override { out.insert(out.end(), {this->mainFlag(), target}); }
    bool isSet() const override { return !target.empty(); }
    bool isValid() const override { return target != "bad"; }

    std::string& target;
};

struct Parser : CommandLineArgumentParser {
    explicit Parser(std::ostream* out = nullptr) : CommandLineArgumentParser(out)
    {
        using namespace ArgumentHandlers;
        addHandler(std::make_unique<TextOption<ArgumentHandlerBase>>(createFlagsList("-np", {"-numProc"}),
                                                                     CommandLineArgumentLevel::Basic, cores));
        addHandler(std::make_unique<TextOption<ArgumentPrefixHandlerBase>>(createFlagsList("-SIG"),
                                                                           CommandLineArgumentLevel::Advanced, socket));
    }

    std::string cores;
    std::string socket;
};

} // namespace

TEST(CommandLineArgumentParser, MatchesAliasesAndPrefixesInAnyCase)
{
    Parser parser;
    parser.process({"-NUMPROC", "-help"});
    EXPECT_THAT(parser.generate(), ElementsAre("-np", "-help"));
    parser.process({"-sigPipe"});
    EXPECT_EQ(parser.socket, "Pipe");
    EXPECT_EQ(parser.exitProgramRequested(), std::nullopt);

    const std::pair<ArgumentList, const char*> failures[] = {
        {{"-np"}, "No value"}, {{"-npx"}, "Unknown argument -npx"}, {{"-np", "bad"}, "Invalid value for -np"}};
    for (const auto& failure : failures)
        EXPECT_THAT([&] { Parser().process(failure.first); }, ThrowsMessage<std::runtime_error>(StrEq(failure.second)));
}

TEST(CommandLineArgumentParser, HelpListsItsLevelAndEndsTheProgram)
{
    for (const std::string flag : {"-help", "-helpAll"}) {
        std::ostringstream help;
        Parser parser(&help);
        parser.process({flag});
        EXPECT_EQ(parser.exitProgramRequested(), 0);
        EXPECT_THAT(help.str(), HasSubstr("-np, -numProc"));
        EXPECT_EQ(help.str().find("-SIG") != std::string::npos, flag == "-helpAll");
    }
}
