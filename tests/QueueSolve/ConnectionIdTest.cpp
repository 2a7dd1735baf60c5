#include "HPCClient/QueueConnection.h"

#include <gmock/gmock.h>

namespace {

using namespace HPCServices;

TEST(ConnectionId, KnowsTheQueueKindsByName)
{
    const std::pair<const char*, ConnectionType> kinds[] = {
        {"QuorvaneSolverQueue", ConnectionType::QuorvaneSolverQueue},
        {"SolverServer", ConnectionType::SolverServer},
        {"IntegratedSolver", ConnectionType::IntegratedSolver},
        {"EmbeddedLocal", ConnectionType::EmbeddedLocal},
        {"Rescale", ConnectionType::Rescale},
        {"HPCPack", ConnectionType::HPCPack},
        {"LSF", ConnectionType::LSF},
        {"lsf", ConnectionType::Unknown},
        {"", ConnectionType::Unknown},
    };
    for (const auto& [name, type] : kinds) {
        EXPECT_EQ(connectionTypeFromQString(name), type) << name;
        if (type != ConnectionType::Unknown) {
            EXPECT_EQ(toQString(type), name);
        }
    }
}

TEST(ConnectionId, ReadsWhatItWritesAndRefusesTheRest)
{
    const std::pair<const char*, const char*> texts[] = {
        {"host7 [QuorvaneSolverQueue]", "host7 [QuorvaneSolverQueue]"},
        {"  host7:26692   [QuorvaneSolverQueue] ", "host7 [QuorvaneSolverQueue]"},
        {"127.0.0.1:4000 [LSF]", "127.0.0.1:4000 [LSF]"},
        {"host7 [Nowhere]", nullptr},
        {"host7:0 [LSF]", nullptr},
        {"host7:70000 [LSF]", nullptr},
        {"host7:x [LSF]", nullptr},
        {"[LSF]", nullptr},
        {"host7", nullptr},
    };
    for (const auto& [text, written] : texts) {
        const std::optional<ConnectionId> id = ConnectionId::fromString(text);
        ASSERT_EQ(id.has_value(), written != nullptr) << text;
        if (id) {
            EXPECT_EQ(id->toString().toStdString(), written);
        }
    }
    const ConnectionId id = *ConnectionId::fromString("queue.example:4000 [QuorvaneSolverQueue]");
    EXPECT_EQ(id.name(false), "queue.example");
    EXPECT_EQ(id.port, 4000);
    EXPECT_EQ(id.type, ConnectionType::QuorvaneSolverQueue);
}

} // namespace
