#include "SolverQueue/ServerTypes.h"

#include <gmock/gmock.h>

namespace {

using namespace SolverManager;

TEST(ServerTypes, TheTableNamesBothTypesAndRefusesOthers)
{
    EXPECT_EQ(serverTypeDisplayName(ServerType::QueueService), "Quorvane Solver Queue 2023.1 HF1");
    EXPECT_EQ(serverTypeServiceName(ServerType::QueueService), "QuorvaneSolverQueue2023.1 HF1");
    EXPECT_EQ(serverTypeDisplayName(ServerType::SolverServer), "OrvixSolver Server 2023.1 HF1");
    EXPECT_EQ(serverTypeServerName(ServerType::SolverServer), "SolverServer");
    EXPECT_EQ(serverTypeDefaultPort(ServerType::SolverServer), 6692);
    EXPECT_EQ(serverTypeDefaultPort(ServerType::QueueService), 26692);
    EXPECT_EQ(serverTypeJobVariable(ServerType::QueueService), "KV_ORVIXQUORVANESOLVERJOB");
    EXPECT_EQ(serverTypeNameVariable(ServerType::SolverServer), "KV_ORVIXSOLVERSERVERNAME");
    EXPECT_EQ(serverTypeVersion(ServerType::QueueService), "2023.1");
    EXPECT_THROW(serverTypeServerName(static_cast<ServerType>(5)), std::logic_error);
}

TEST(ServerTypes, ProgressFormatsAreNamedExactly)
{
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c :
         {Case{"", 202}, Case{"text", 202}, Case{"Hex", 202}, Case{"b64", 202}, Case{"T", 100}, Case{"Text", 100},
          Case{"CSV", 10}, Case{"S", 1}, Case{"B", 200}, Case{"B16", 201}, Case{"BinaryBase64", 202}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progressFormatFromName(c.name), c.format);
    }
}

} // namespace
