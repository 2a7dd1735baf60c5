#include "Foundation/CFDProgress/ProgressReader.h"
#include "Foundation/CFDProgress/ProgressText.h"
#include "Foundation/CFDProgress/ToolCFDJobProgress.h"
#include "Foundation/CFDProgress/WriteFormat.h"
#include "Foundation/FileSystem/Retry.h"
#include "Support/Environment.h"
#include "Support/SilentProgress.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace CFDProgress;
using namespace Tools::Progress;
using namespace std::string_literals;

namespace {

AdditionalCFDProgress iteration(int number, std::vector<std::string> variables)
{
    AdditionalCFDProgress record;
    record.header() = {.transient = true, .variableNames = variables, .monitorInfos = {{"Rack, 1", 3, 10002, "T"}}};
    record.data().iteration = number;
    record.data().transientStep = {.time = 1.5, .newTimeStep = true};
    record.data().residuals.assign(variables.size(), 0.1 / number);
    record.data().monitorValues = {21.25};
    record.data().timings = {{0, 1.0}, {1, 2.0}};
    return record;
}

std::vector<ProgressInfo> everyKind()
{
    std::vector<ProgressInfo> records;
    const auto add = [&](const ProgressAbstract& message) {
        records.emplace_back(TimePoint(std::chrono::milliseconds(1683205331120 + records.size())), message.clone());
    };
    add(TotalProgressSteps(250));
    for (const auto& record : {iteration(1, {"P", "X Velocity"}), iteration(2, {"P", "X Velocity"}),
                               AdditionalCFDProgress(), iteration(3, {"P"})})
        add(ProgressStep(17, &record));
    add(IncrementProgressSteps(2));
    add(AddToTotalProgressSteps(-4));
    add(Warning("two \"quoted\"\nlines"));
    add(Message(""));
    add(Debug_L3("é"));
    add(Custom("x"));
    add(MemoryUsage(0.75));
    add(DisableTimeEstimates());
    add(Finished(true));
    add(ExitCode({102, true}));
    return records;
}

std::vector<std::string> linesOf(const std::vector<ProgressInfo>& records)
{
    std::vector<std::string> lines;
    for (const auto& record : records) {
        std::ostringstream line(timeStampText(record.getTime()), std::ios::ate);
        writeMessageText(line, record.getProgress().get(), true);
        lines.push_back(line.str());
    }
    return lines;
}

std::string encoded(ProgressDataFormat format, const std::vector<ProgressInfo>& records, bool times = true)
{
    std::ostringstream bytes;
    const auto output = createOutputStream(format, bytes, times);
    output->options.writeMemoryUsage = true;
    EXPECT_TRUE(output->writeBatch(records));
    return bytes.str();
}

} // namespace

TEST(Progress, EveryDataFormReadsBackWhenCutAtAnyByte)
{
    using enum ProgressDataFormat;
    const auto expected = linesOf(everyKind());
    for (const auto format : {Text, Binary, BinaryHex, BinaryBase64}) {
        const std::string bytes = encoded(format, everyKind());
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            ProgressReader reader;
            auto records = reader.feed(bytes.substr(0, cut));
            ASSERT_EQ(records.size() == expected.size(), cut == bytes.size());
            std::ranges::copy(reader.feed(bytes.substr(cut)), std::back_inserter(records));
            ASSERT_EQ(linesOf(records), expected) << "form " << int(format) << ", cut at " << cut;
        }
    }
}

TEST(Progress, DataFormsHaveTheAgreedBytes)
{
    const auto first = iteration(1, {"P"});
    const std::vector<ProgressInfo> steps(2, {{}, ProgressStep(7, &first).clone()});
    const auto values = "D 1 0 1 -1 1 1.50000000000000000e+00 1.00000000000000006e-01 2.12500000000000000e+01 "
                        "2 0 1.00000000000000000e+00 1 2.00000000000000000e+00 \n"s;
    EXPECT_EQ(encoded(ProgressDataFormat::Text, steps, false),
              "R9PDT D W64 - C 6\n259 7 1 H 0 1 1 1 P 1 7 Rack, 1 3 10002 1 T " + values + "259 7 1 " + values);

    const std::vector<ProgressInfo> exit = {{TimePoint(std::chrono::milliseconds(1)), nullptr},
                                            {TimePoint(std::chrono::milliseconds(2)), ExitCode({3, true}).clone()}};
    EXPECT_EQ(encoded(ProgressDataFormat::Binary, exit), "R9PDB L W64 M 6\n\2\0\0\0\0\0\0\0\x21\1\3\0\0\0\1"s);
    EXPECT_EQ(encoded(ProgressDataFormat::BinaryHex, exit, false), "R9PDB16 L W64 - 6\n21010300000001");
}

TEST(Progress, StandardLines)
{
    std::ostringstream text;
    {
        ToolCFDJobProgress progress(false, &text);
        const auto record = iteration(2, {"P", "T"});
        progress.informational("bare");
        progress.fatalError("two\nlines");
        progress.memoryUsage(1);
        progress.warning("with a record text", "x");
        progress.progressStep(4, &record);
        progress.streamOutput()->options.logOnly = true;
        progress.streamOutput()->options.debugLevel = DebugLevel::L1;
        progress.debug("shown", DebugLevel::L1);
        progress.debug("hidden", DebugLevel::L2);
        progress.finished(true);
        progress.streamOutput()->options.logOnly = false;
        EXPECT_TRUE(progress.hadFatalError());
    }
    EXPECT_EQ(text.str(),
              "bare\nError: two\tlines\n"
              "Progress: 4 CFDData: Iteration: 2 #End! FlowNetworkIteration: -1 #End!  Variables: P,T #End!  "
              "Residuals: 0.050000000000000003,0.050000000000000003 #End!  MonitorNameSeparator: #,! #End!  "
              "Monitors: Rack, 1 #End!  MonitorValues: 21.25 #End!  MonitorItems: 3 #End!  MonitorPartTypes: 10002 "
              "#End!  MonitorVariableNames: T #End!  Profiler: 1.000000,-1.000000,-1.000000,2.000000 #End!  "
              "Transient: new 1.500000000000 #End!  Progress Type: 0 #EndProgress! \n"
              "Debug: shown\nExitCode: 1 0\n");
    EXPECT_EQ(linesOf(everyKind()).front(), "2023-05-04T13:02:11.120ZTotal Progress: 250");
}

TEST(Progress, AnOutputThatWillNotOpenLosesTheBatchAfterTwelveTriesAndTriesAgainForTheNext)
{
    /// A stream that opens only once it has been asked `refusals` times more.
    struct Reluctant final : OStreamContainerAbstract {
        std::ostringstream& text;
        int& refusals;
        Reluctant(std::ostringstream& text, int& refusals) : text(text), refusals(refusals) {}
        std::ostream* open() override { return refusals-- > 0 ? nullptr : &text; }
        void close() override {}
    };
    std::ostringstream text;
    int refusals = 0;
    const auto output =
        createWriteFormat(ProgressDataFormat::Standard, std::make_unique<Reluctant>(text, refusals), false);
    const auto batch = [&](const char* line, int refused) {
        refusals = refused;
        const ProgressInfo record(TimePoint(std::chrono::milliseconds(1)), Informational(line).clone());
        return output->writeBatch(std::span(&record, 1));
    };
    EXPECT_TRUE(batch("after eleven", 11));
    EXPECT_TRUE(batch("lost after twelve", 12)) << "a lost batch is no failure of the run";
    EXPECT_TRUE(batch("next", 0));
    EXPECT_EQ(text.str(), "Info: after eleven\nInfo: next\n");
}

TEST(ProgressText, NamesEveryKindLabelsOnlyPayloadsAndRefusesARecordAtOddsWithItsHeader)
{
    const std::pair<int, const char*> names[] = {
        {0, "None"},     {3, "Error"},     {37, "Info"}, {57, "LogInfo"},
        {65, "Debug"},   {69, "Debug_L5"}, {255, "All"}, {258, "Additional Progress Steps"},
        {4097, "Custom"}};
    for (const auto& [kind, name] : names)
        EXPECT_EQ(progressTypeName(Kind(kind)), name) << kind;
    EXPECT_EQ(debugLevelName(DebugLevel::L1), "Debug");
    EXPECT_EQ(debugLevelName(DebugLevel::None), "None");
    const auto refused = [](auto name, const std::string& text) {
        EXPECT_THAT(name, testing::ThrowsMessage<std::runtime_error>(text));
    };
    refused([] { progressTypeName(Kind(7)); }, "Invalid progress type : 7");
    refused([] { progressTypeName(Kind(300)); }, "Invalid progress type : 300");
    refused([] { logLevelName(LogLevel(4)); }, "Invalid Log Level : 4");
    refused([] { debugLevelName(DebugLevel(6)); }, "Invalid Debug Level : 6");
    EXPECT_EQ(additionalProgressTypeName(AdditionalKind::None), "");

    const auto text = [](const ProgressAbstract& message, bool label) {
        std::ostringstream line;
        writeMessageText(line, &message, label);
        return line.str();
    };
    EXPECT_EQ(text(Message("m"), true), "Message: m");
    EXPECT_EQ(text(Message("m"), false), "m");
    EXPECT_EQ(text(EnableTimeEstimates(), true), "EnableTimeEstimates");
    EXPECT_EQ(text(ExitCode({2, true}), true), "ExitCode: 2 1");
    EXPECT_EQ(text(None(), true), "");

    AdditionalCFDProgress steady = iteration(1, {"P"});
    steady.header().transient = false;
    steady.data().transientStep.reset();
    steady.data().monitorValues.clear();
    steady.data().timings = {{0, 1.0}, {1, 2.0}};
    EXPECT_EQ(text(ProgressStep(3, &steady), false),
              "3 CFDData: Iteration: 1 #End! FlowNetworkIteration: -1 #End!  Variables: P #End!  Residuals: "
              "0.10000000000000001 #End!  Profiler: 1.000000,-1.000000,-1.000000,2.000000 #End!  Progress Type: 0 "
              "#EndProgress! ");
    std::ostringstream line;
    writeMessageText(line, ProgressStep(3, &steady).clone().get(), true);
    steady.header().transient = true;
    EXPECT_THAT([&] { writeMessageText(line, ProgressStep(3, &steady).clone().get(), true); },
                testing::ThrowsMessage<std::logic_error>("invalid header"));
    EXPECT_EQ(line.str(), "Progress: 3 CFDData: Iteration: 1 #End! FlowNetworkIteration: -1 #End!  Variables: P #End!  "
                          "Residuals: 0.10000000000000001 #End!  Profiler: 1.000000,-1.000000,-1.000000,2.000000 "
                          "#End!  Progress Type: 0 #EndProgress! ")
        << "nothing of the refused record is written";
}

TEST(Progress, FileIsFollowedAndSurvivesAnInvalidRecord)
{
    const Support::TempDir folder;
    ProgressFileReader reader(folder / "progress");
    EXPECT_TRUE(reader.readNew().empty());

    ToolCFDJobProgress progress(false, nullptr);
    progress.setProgressFile(folder / "no/such/folder");
    progress.setProgressFile(folder / "progress");
    progress.message("first");
    EXPECT_EQ(reader.readNew().size(), 1u);

    auto broken = iteration(1, {"P"});
    broken.data().residuals.push_back(1);
    EXPECT_THROW(progress.progressStep(1, &broken), std::logic_error);
    const auto good = iteration(1, {"P"});
    progress.progressStep(2, &good);

    const auto records = reader.readNew();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(AdditionalCFDProgress::of(*records[0].as<ProgressStep>())->header(), good.header());
}

TEST(Progress, FileIsEmptiedAtSetUpAndNeverWrittenThroughALink)
{
    const Support::TempDir folder;
    Support::writeFile(folder / "progress", "an earlier solve's records");
    Support::writeFile(folder / "precious", "kept");
    std::filesystem::create_symlink(folder / "precious", folder / "link");
    const double scale = FileSystem::setRetryDelayScale(0);
    {
        ToolCFDJobProgress progress(false, nullptr);
        progress.setProgressFile(folder / "progress");
        // Set up, but no record yet: the file is empty, without a header line.
        EXPECT_EQ(Support::readFile(folder / "progress"), "");
        progress.setProgressFile(folder / "link");
        progress.message("first");
        // The file is kept open: a link put at its name meanwhile takes nothing.
        std::filesystem::rename(folder / "progress", folder / "moved");
        std::filesystem::create_symlink(folder / "precious", folder / "progress");
        progress.message("second");
    }
    FileSystem::setRetryDelayScale(scale);
    EXPECT_EQ(Support::readFile(folder / "precious"), "kept");
    ProgressFileReader reader(folder / "moved");
    EXPECT_EQ(reader.readNew().size(), 3u); // both messages and the exit code of the destructor
}

TEST(Progress, ReaderRefusesWhatIsNoProgressStream)
{
    for (const auto& bytes :
         {"hello\n"s, "R9PDB L W64 M 7\n"s, "R9PDB L W64 - 6\n\7\0rest"s, "R9PDT D W64 - C 6\n259 1 9 \n"s})
        EXPECT_THROW(ProgressReader().feed(bytes), std::runtime_error) << bytes;
    // A huge count is a record that never ends, not an allocation.
    EXPECT_TRUE(ProgressReader().feed("R9PDT D W64 - C 6\n259 1 1 H 0 0 99999999999999 1 P ").empty());
}

TEST(Progress, SectionsScaleSteps)
{
    std::ostringstream text;
    ToolCFDJobProgress progress(false, &text);
    progress.setSectionSteps(100);
    {
        const Tools::ProgressSectionGuard outer(&progress, 0, 100);
        progress.reportScaledProgressStep(1); // not yet divided: at its end
        progress.setSectionSteps(10);
        const Tools::ProgressSectionGuard inner(&progress, 2, 6);
        progress.setSectionSteps(4);
        for (const int step : {2, 3, 8})
            progress.reportScaledProgressStep(step);
    }
    progress.reportScaledProgressStep(7);
    EXPECT_EQ(text.str(),
              "Total Progress: 100\nProgress: 100\nProgress: 40\nProgress: 50\nProgress: 60\nProgress: 7\n");
}

TEST(Progress, EnvironmentChoosesTheStreamForm)
{
    for (const auto& [name, start] : {std::pair{"B64", "R9PDB64 L"}, {"binary", "hello\n"}, {"CSV", ""}}) {
        const Support::ScopedVariable format("KV_ORVIXCFDPROGRESSFORMAT", name);
        std::ostringstream text;
        ToolCFDJobProgress progress(false, &text);
        progress.message("hello");
        EXPECT_EQ(text.str().substr(0, 9), start);
    }
}

namespace {

/// Notes the kind of the operation that each message reaches: the kind of the overload's own type, or of the log line.
template <bool isConst>
struct Arrivals final : BasicProgressVisitor<isConst> {
    template <class T>
    using Ref = typename BasicProgressVisitor<isConst>::template Ref<T>;
    std::vector<Kind> kinds;

    void visitLog(Ref<ProgressLogAbstract> line) override { kinds.push_back(line.getId()); }
    void visit(Ref<TotalProgressSteps>) override { kinds.push_back(TotalProgressSteps::kind); }
    void visit(Ref<AddToTotalProgressSteps>) override { kinds.push_back(AddToTotalProgressSteps::kind); }
    void visit(Ref<ProgressStep>) override { kinds.push_back(ProgressStep::kind); }
    void visit(Ref<IncrementProgressSteps>) override { kinds.push_back(IncrementProgressSteps::kind); }
    void visit(Ref<Finished>) override { kinds.push_back(Finished::kind); }
    void visit(Ref<ExitCode>) override { kinds.push_back(ExitCode::kind); }
    void visit(Ref<MemoryUsage>) override { kinds.push_back(MemoryUsage::kind); }
    void visit(Ref<DisableTimeEstimates>) override { kinds.push_back(DisableTimeEstimates::kind); }
    void visit(Ref<EnableTimeEstimates>) override { kinds.push_back(EnableTimeEstimates::kind); }
    void visit(Ref<Custom>) override { kinds.push_back(Custom::kind); }
    void visit(Ref<None>) override { kinds.push_back(None::kind); }
};

} // namespace

TEST(ProgressMessages, KnowTheirKindPayloadAndEquality)
{
    // The ids travel between programs in the progress streams and files.
    const std::pair<std::unique_ptr<ProgressAbstract>, int> kinds[] = {
        {Error("").clone(), 3},
        {Warning("").clone(), 5},
        {Message("").clone(), 35},
        {Informational("").clone(), 37},
        {LogInformational("").clone(), 57},
        {Debug_L1("").clone(), 65},
        {Debug_L5("").clone(), 69},
        {TotalProgressSteps(0).clone(), 257},
        {AddToTotalProgressSteps(0).clone(), 258},
        {ProgressStep(0).clone(), 259},
        {IncrementProgressSteps(0).clone(), 260},
        {Finished(false).clone(), 273},
        {ExitCode(std::pair(0, false)).clone(), 289},
        {MemoryUsage(0).clone(), 305},
        {DisableTimeEstimates().clone(), 321},
        {EnableTimeEstimates().clone(), 337},
        {Custom("").clone(), 4097},
    };
    for (const auto& [message, id] : kinds) {
        EXPECT_EQ(int(message->getId()), id);
        const auto made = createProgress(Kind(id));
        ASSERT_NE(made, nullptr) << id;
        EXPECT_EQ(typeid(*made), typeid(*message)) << id;
    }
    for (const auto kind : {Kind::None, Kind(4), Kind(4098)})
        EXPECT_EQ(createProgress(kind), nullptr) << int(kind);

    // Each message reaches the operation of its own kind, for reading and for changing; a step that carries a
    // solver record is a step still.
    const AdditionalCFDProgress iteration;
    std::vector<Kind> sent{Kind::None, Kind::ProgressStep, Kind::IncrementProgressSteps};
    Arrivals<true> reader;
    Arrivals<false> changer;
    for (const auto& message : {None().clone(), ProgressStep(1, &iteration).clone(),
                                IncrementProgressSteps(1, &iteration).clone()}) {
        message->accept(reader);
        message->accept(changer);
    }
    for (const auto& [message, id] : kinds) {
        sent.push_back(Kind(id));
        message->accept(reader);
        message->accept(changer);
    }
    EXPECT_EQ(reader.kinds, sent);
    EXPECT_EQ(changer.kinds, sent);
    const auto exit = createProgress(Kind::ExitCode);
    ASSERT_NE(dynamic_cast<const ExitCode*>(exit.get()), nullptr);
    EXPECT_EQ(static_cast<const ExitCode&>(*exit).getData(), std::pair(0, false));

    EXPECT_EQ(createDebugProgress(DebugLevel::None, "x"), nullptr);
    EXPECT_EQ(createDebugProgress(DebugLevel(6), "x"), nullptr);
    const auto debug = createDebugProgress(DebugLevel::L3, "x");
    ASSERT_NE(dynamic_cast<const Debug_L3*>(debug.get()), nullptr);
    EXPECT_EQ(static_cast<const Debug_L3&>(*debug).getLogLevel(), LogLevel::Debug_L3);
    EXPECT_EQ(static_cast<const Debug_L3&>(*debug).getDebugLevel(), DebugLevel::L3);
    EXPECT_EQ(getProgressText(*debug), "x");

    EXPECT_FALSE(Message("t").isEqual(Informational("t")));
    EXPECT_TRUE(Custom("x").isEqual(Custom("x")));
    EXPECT_FALSE(MemoryUsage(NAN).isEqual(MemoryUsage(NAN)));
    const AdditionalCFDProgress record;
    EXPECT_TRUE(ProgressStep(5).isEqual(ProgressStep(7)));
    EXPECT_FALSE(ProgressStep(5, &record).isEqual(ProgressStep(5)));
    const ProgressStep withNone(1, &AdditionalProgressNone::instance());
    EXPECT_FALSE(withNone.hasAdditionalData());
    EXPECT_TRUE(withNone.isEqual(ProgressStep(1)));
    EXPECT_FALSE(DisableTimeEstimates().hasData());
    EXPECT_TRUE(Finished(false).hasData());

    // Custom carries a text, but is no log line.
    struct LogLines final : ProgressVisitorConst {
        int lines = 0;
        int custom = 0;
        using ProgressVisitorConst::visit;
        void visitLog(const ProgressLogAbstract&) override { ++lines; }
        void visit(const Custom&) override { ++custom; }
    } visitor;
    for (const auto level :
         {LogLevel::Error, LogLevel::Warning, LogLevel::Message, LogLevel::Informational, LogLevel::LogInformational,
          LogLevel::Debug_L1, LogLevel::Debug_L2, LogLevel::Debug_L3, LogLevel::Debug_L4, LogLevel::Debug_L5})
        createLogProgress(level, "line")->accept(visitor);
    Custom("free").accept(visitor);
    EXPECT_EQ(std::pair(visitor.lines, visitor.custom), std::pair(10, 1));
    EXPECT_EQ(getProgressText(Custom("free")), "free");
    EXPECT_THAT([] { getProgressText(TotalProgressSteps(3)); },
                testing::ThrowsMessage<std::logic_error>("Invalid Progress Type"));
    TotalProgressSteps steps(3);
    EXPECT_NO_THROW(setProgressText(steps, "ignored"));

    auto first = std::make_unique<ProgressInfo>(TimePoint(), Message("kept").clone(), "beside");
    const ProgressInfo copy = *first;
    first.reset();
    EXPECT_EQ(getProgressText(*copy.getProgress()), "kept");
    EXPECT_EQ(copy.getText(), "beside");
}

namespace {

/// Keeps what it is given, and answers a message "outer" with a message of its own.
class RecordingProgress final : public Support::SilentProgress {
public:
    std::vector<std::vector<ProgressInfo>> batches;

private:
    void do_handleProgress(const std::vector<ProgressInfo>& records) override
    {
        batches.push_back(records);
        if (const auto* text = records.front().as<Message>(); text && text->getData() == "outer")
            message("inner");
    }
};

std::vector<int> stepsOf(const RecordingProgress& progress)
{
    std::vector<int> steps;
    for (const auto& batch : progress.batches)
        if (const auto* step = batch.front().as<ProgressStep>())
            steps.push_back(step->getData());
    return steps;
}

} // namespace

TEST(ProgressReceivers, DeliverEachReportAsABatchOfOne)
{
    RecordingProgress progress;
    const TimePoint before = currentTime();
    progress.message("a");
    ASSERT_EQ(progress.batches.size(), 1u);
    ASSERT_EQ(progress.batches[0].size(), 1u);
    const ProgressInfo& record = progress.batches[0][0];
    EXPECT_EQ(record.kind(), Kind::Message);
    EXPECT_EQ(getProgressText(*record.getProgress()), "a");
    EXPECT_EQ(record.getText(), "");
    EXPECT_GE(record.getTime(), before);
    EXPECT_LE(record.getTime(), currentTime());

    progress.debug("x", DebugLevel::None);
    ASSERT_EQ(progress.batches.size(), 2u);
    EXPECT_EQ(progress.batches[1].at(0).getProgress(), nullptr);

    // The receiver's own report arrives on the same thread before the outer one returns.
    progress.message("outer");
    ASSERT_EQ(progress.batches.size(), 4u);
    EXPECT_EQ(getProgressText(*progress.batches[3][0].getProgress()), "inner");
}

TEST(ProgressReceivers, SectionsAreClosedByIndexAndAStaleOneClosesThemAll)
{
    RecordingProgress progress;
    progress.setSectionSteps(7);
    ASSERT_EQ(progress.batches.size(), 1u);
    EXPECT_EQ(progress.batches[0][0].as<TotalProgressSteps>()->getData(), 7);

    EXPECT_EQ(progress.pushSection(0, 100), 0);
    progress.setSectionSteps(3);
    EXPECT_EQ(progress.batches.size(), 1u) << "a section's steps are not sent";
    progress.reportScaledProgressStep(2); // 2 of 3 is 66.67%, cut to 66
    EXPECT_EQ(progress.pushSection(10, 20), 1);
    progress.popSection(1);
    EXPECT_EQ(progress.getSectionIndex(), 0);
    progress.pushSection(10, 20);
    progress.popSection(5);
    EXPECT_EQ(progress.getSectionIndex(), -1);
    progress.popSection(-1);
    EXPECT_EQ(progress.getSectionIndex(), -1);
    progress.reportScaledProgressStep(9);
    EXPECT_EQ(stepsOf(progress), (std::vector{66, 9}));
}
