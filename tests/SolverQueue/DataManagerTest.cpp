#include "SolverQueue/DataManager.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

namespace {

using SolverManager::DataManager;

EntityModel::DataFactory stateDefinitions()
{
    return EntityModel::DataFactory(
        std::vector<std::string>{EntityModel::dataDefinitionFilePath("SolverServer/config/SolverServerDataDefinition"),
                                 EntityModel::dataDefinitionFilePath("HPCServices/config/HPCServicesDataDefinition")});
}

TEST(QueueState, AFreshStateHasItsDefaultsAndValuesOutOfRangeChangeNothing)
{
    const EntityModel::DataFactory factory = stateDefinitions();
    DataManager state(factory);
    EXPECT_EQ(state.getTransferPortRange(), std::pair(1, 65535));
    EXPECT_EQ(state.getMaxConcurrentJobs(), 1);
    EXPECT_EQ(state.getNextJobId(), -1);
    EXPECT_TRUE(state.getJobs().empty());
    EXPECT_EQ(state.getFileReceiveLocation(), "");

    state.root()->setValue(EntityModel::AttributePath("Transfer Port Range.Port Range End"), "6000");
    EXPECT_EQ(state.getTransferPortRange(), std::pair(1, 6000));
    for (const auto& [start, end] : {std::pair(5000, 4999), std::pair(-1, 10)}) {
        state.setTransferPortRange(start, end);
        EXPECT_EQ(state.getTransferPortRange(), std::pair(1, 6000)) << start << ' ' << end;
    }
    state.setTransferPortRange(7000, 7000);
    EXPECT_EQ(state.getTransferPortRange(), std::pair(7000, 7000));

    state.setMaxConcurrentJobs(-3);
    EXPECT_EQ(state.getMaxConcurrentJobs(), 1);
    state.setMaxConcurrentJobs(0);
    EXPECT_EQ(state.getMaxConcurrentJobs(), 0);
    state.setNextJobId(12);
    EXPECT_EQ(state.getNextJobId(), 12);
}

TEST(QueueState, NewJobRecordsReplaceTheOldAndTheStateReadsBack)
{
    const EntityModel::DataFactory factory = stateDefinitions();
    const Support::TempDir folder;
    DataManager state(factory);
    std::string error;
    ASSERT_TRUE(state.initialise(folder / "state.xml", error)) << error;
    std::vector<EntityModel::EntityPtr> records;
    for (int i = 0; i < 2; ++i)
        records.push_back(factory.createNewEntity(EntityModel::TypeRef("SolverJobSummary")));
    state.setJobs(std::move(records));
    EXPECT_EQ(state.getJobs().size(), 2u);
    state.setMaxConcurrentJobs(3);
    state.setFileReceiveLocation("/srv/queue");
    state.save();

    DataManager loaded(factory);
    ASSERT_TRUE(loaded.initialise(folder / "state.xml", error)) << error;
    EXPECT_EQ(loaded.getJobs().size(), 2u);
    EXPECT_EQ(loaded.getMaxConcurrentJobs(), 3);
    EXPECT_EQ(loaded.getFileReceiveLocation(), "/srv/queue");
    loaded.setJobs({});
    EXPECT_TRUE(loaded.getJobs().empty());
}

} // namespace
