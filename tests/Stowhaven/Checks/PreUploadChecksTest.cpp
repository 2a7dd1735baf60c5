#include "Stowhaven/Checks/PreUploadChecks.h"
#include "SolveJob/CheckersTask.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"

#include <gtest/gtest.h>

using namespace EntityModel;

namespace {

EntityPtr room(const std::string& cabinets)
{
    return EntityLoader(modelDataFactory())
        .parseModel(R"(<Room_Project><Solution_Control/><Room Width="6" Height="3" Depth="6">)" + cabinets +
                    "</Room></Room_Project>")
        .root;
}

std::string labels(const std::vector<EntityError>& groups)
{
    std::string text;
    for (const EntityError& group : groups)
        text += group.getLabel() + "(" + std::to_string(group.getErrors().size()) + ")" +
                (group.getType() == Group_t ? " " : "? ");
    return text;
}

} // namespace

TEST(PreUploadChecks, GroupsWhatEachCheckerFindsAndNothingForASoundRoom)
{
    EntityPtr sound = room(R"(<Cabinet Name="A1" X_Location="1" Z_Location="1"/>)");
    const std::vector<EntityError> found = ModelServer::runPreUploadChecks(*sound);
    EXPECT_EQ(labels(found), "") << found[0].getErrors()[0].getMessageForReport();

    EntityPtr overlapping = room(R"(<Cabinet Name="A1" X_Location="1" Z_Location="1"/>
                                    <Cabinet Name="A2" X_Location="1.3" Z_Location="1"/>
                                    <Cabinet Name="A3" X_Location="4" Z_Location="1" Black_Box_Cabinet_Power="9 kW"
                                             Cabinet_Power_Limit="5 kW"/>)");
    const std::vector<EntityError> groups = ModelServer::runPreUploadChecks(*overlapping);
    // The model check puts what is wrong with an object itself before the overlaps between objects.
    EXPECT_EQ(labels(groups), "Modelling(1) Collisions(1) Power(1) ");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_NE(groups[1].getErrors().front().getMessageForReport().find("A"), std::string::npos);
    // A second run starts afresh: the same findings, not twice as many.
    EXPECT_EQ(labels(ModelServer::runPreUploadChecks(*overlapping)), "Modelling(1) Collisions(1) Power(1) ");
}

TEST(PreUploadChecks, AFaultyFlowNetworkIsToldOnceUnderTheModelCheckAndAloneWhenOnlyNetworksAreChecked)
{
    // The model check plans every part, flow networks included, so the full run leaves the networks' own checker out
    // rather than tell the same fault twice.
    EntityPtr looped = EntityLoader(modelDataFactory())
                           .parseModel(R"(<Room_Project><Solution_Control/><Room Width="6" Height="3" Depth="6"/>
                                          <Flow_Network Name="Net" Fluid="Water"><Network_Node id="a"/>
                                          <Pipe Name="Loop" From="a" To="a" Length="1" Diameter="0.1"/></Flow_Network>
                                          </Room_Project>)")
                           .root;
    const std::vector<EntityError> full = ModelServer::runPreUploadChecks(*looped);
    ASSERT_EQ(labels(full), "Modelling(1) ");
    EXPECT_NE(full[0].getErrors()[0].getMessageForReport().find("joins a node to itself"), std::string::npos)
        << full[0].getErrors()[0].getMessageForReport();

    CFDSolveJob::CheckersTask::createCheckers();
    CFDSolveJob::CheckersTask task(*looped);
    task.buildModelPart(true);
    const std::vector<EntityError> networks = task.runCheckers(true);
    ASSERT_EQ(labels(networks), "Flow Networks(1) ");
    EXPECT_EQ(networks[0].getErrors()[0].getMessageForReport(), full[0].getErrors()[0].getMessageForReport());
}
