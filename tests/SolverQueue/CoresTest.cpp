#include "QueueService.h"

#include "HPCCore/CoreRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace Support;
using testing::HasSubstr;

std::string text(const QJsonValue& value)
{
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
}

using Cores = QueueService;

TEST_F(Cores, JobsGetTheirCoresInTurnAndTheLimitAndPrioritiesDecideTheOrder)
{
    if (HPCServices::Resources::CoreRegistry::ofThisProcess().total() < 4)
        GTEST_SKIP() << "This test needs four cores to give the service.";
    // Four cores; the progress cache in text, so that it can be read here.
    start("0-3", {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T", "OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                  "OMPI_MCA_mpi_yield_when_idle=1", "KV_ORVIX_MPI_ARGS=--bind-to none --oversubscribe"});
    const std::string archive = makeArchive("duct");
    for (const char* name : {"b", "e", "g", "h", "i", "held"})
        std::filesystem::copy_file(archive, work / (std::string(name) + ".zip"));
    for (const char* name : {"a", "c", "d", "f"}) // the jobs that run until they are stopped
        makeEndlessArchive(name);
    const ProcessResult result = python({"cores", work.path()});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const std::size_t end = result.output.find_last_not_of('\n');
    const QJsonObject seen =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.output.substr(result.output.rfind('\n', end) + 1)))
            .object();

    // Three and three on four cores never overlap: the second waits for the first one's cores.
    EXPECT_EQ(seen["three_while_three"].toString(), "Starting");
    EXPECT_EQ(
        text(seen["three_and_three"]),
        R"([["Added","Queued","Starting","Running","Cancelled"],["Added","Queued","Starting","Running","Finished"]])");
    // Two and two do.
    EXPECT_EQ(text(seen["two_and_two"]), R"(["Running","Running"])");
    EXPECT_EQ(text(seen["two_and_two_end"]), R"(["Cancelled","Cancelled"])");
    // Five can never run here.
    EXPECT_EQ(text(seen["five"]), R"(["Added","Queued","Starting","Failed"])");
    EXPECT_THAT(seen["five_cache"].toString().toStdString(), HasSubstr("Insufficient Cores to solve the job."));
    // With a limit of one: the highest priority first, equals in order; the held job waits.
    EXPECT_EQ(text(seen["running_order"]), R"(["h","i","g"])");
    EXPECT_EQ(text(seen["held"]), R"(["Added","Queued"])");
    EXPECT_EQ(stop(), 0);
}

} // namespace
