#include "Ventrix/Attributes/Controls/Controller.h"

#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Support/Verify.h"
#include "Ventrix/Monitors/Sensor.h"

using namespace Ventrix;
using namespace Support;

namespace {

/// A room at 35 °C that the controller's full output cools by 20 K.
class CooledRoom : public testing::Test, public TestAttributeContext {
public:
    CooledRoom()
    {
        room.currentValue = 35;
        controller.controlSensors.members = {{room.index}};
        controller.setPoint = 22;
        controller.gainEstimates[{RegionAttributeType::Heat, 0}] = {20, 1};
    }

    void settle()
    {
        for (int i = 0; i < 400; ++i) {
            controller.updateOutput();
            ASSERT_GE(controller.currentOutput, 0);
            ASSERT_LE(controller.currentOutput, 1);
            room.currentValue += 0.2f * (35 - 20 * controller.currentOutput - room.currentValue);
            supply.currentValue = room.currentValue - 8;
        }
    }

    Sensor& room = add<Sensor>();
    Sensor& supply = add<Sensor>();
    Controller& controller = add<Controller>();
};

using Law = ControlSystems::GenericController<float, int>;

} // namespace

TEST_F(CooledRoom, ReachesItsSetPointOrItsLimit)
{
    settle();
    verify("controller_first_order_plant", room.currentValue, 22, 1e-3);
    EXPECT_NEAR(controller.history()->values[0].back(), 65, 0.01);
    EXPECT_EQ(controller.history()->values[1].front(), 13);

    controller.setPoint = 5;
    settle();
    EXPECT_EQ(controller.currentOutput, 1);

    controller.setPoint = 30; // saturation has wound nothing up
    controller.deadBand = 1;
    settle();
    EXPECT_NEAR(room.currentValue, 30, 1.001);
}

TEST_F(CooledRoom, TheLimitSensorsOverrideTheSetPoint)
{
    controller.hasLimitSensors = true;
    controller.limitSensors.members = {{supply.index}};
    controller.limitValue = 17;
    settle();
    // The set point alone would take the supply to 14 °C; the law switches between the two errors about the limit.
    EXPECT_NEAR(supply.currentValue, 17, 0.5);
}

TEST_F(CooledRoom, ATimeStepIsRedoneFromItsStart)
{
    projectSettings.acuResponseTime = 40;
    startTransient(100, 10);
    room.currentValue = 26;
    controller.updateOutput();
    EXPECT_FLOAT_EQ(controller.currentOutput, (4 + 4 * 0.25f) / 20);

    ++iterations.currentIteration;
    room.currentValue = 24;
    controller.updateOutput();
    EXPECT_FLOAT_EQ(controller.currentOutput, (2 + 2 * 0.25f) / 20);

    nextTimeStep();
    controller.updateOutput();
    EXPECT_FLOAT_EQ(controller.currentOutput, (2 + 4 * 0.25f) / 20);
}

TEST_F(CooledRoom, GainIsTheLargestMeanOfOneType)
{
    controller.gainEstimates[{RegionAttributeType::FixFlow, 0}] = {10, 1};
    controller.gainEstimates[{RegionAttributeType::FixFlow, 1}] = {50, 3};
    controller.gainEstimates[{RegionAttributeType::Spray, 0}] = {-90, 1};
    EXPECT_EQ(controller.processGainInput(), 40);
}

TEST_F(CooledRoom, ChecksItsSensors)
{
    supply.variableName = "Pressure";
    controller.limitSensors.members = {{supply.index}};
    EXPECT_TRUE(controller.sensorTypesCompatible());
    controller.controlSensors.members.push_back({supply.index});
    EXPECT_FALSE(controller.sensorTypesCompatible());
    controller.limitSensors.members = {{2}};
    EXPECT_EQ(errorOf([&] { lists.resolveReferences(); }), "Error reading SensorGroup! There is no sensor 2\n");
}

TEST(ControlLaw, OneUpdateFromAnOutputOfOneHalf)
{
    const struct {
        const char* what;
        Law law;
        Law::Reading reading;
        float output;
    } cases[] = {
        {"direct", {}, {2, 10}, 0.5f + 2.2f / 10},
        {"reverse", {.reverseActing = true}, {2, 10}, 0.5f - 2.2f / 10},
        {"scaled", {.gainScalingFactor = 0.5f}, {2, 10}, 0.5f + 1.1f / 10},
        {"the dead band stops only the integral", {.deadBand = 3}, {2, 10}, 0.5f + 2.0f / 10},
        {"outside the dead band", {.deadBand = 1}, {-2, 10}, 0.5f - 2.1f / 10},
        {"no gain", {}, {2, 0}, 0.5f},
        {"a doubled gain halves the output", {.currentGain = 5}, {0, 10}, 0.25f},
        {"manual gain", {.manualGainUpdate = true, .currentGain = 20}, {2, 10}, 0.5f + 2.2f / 20},
        {"manual output", {.manualUpdate = true}, {2, 10}, 0.5f},
        {"smoothed towards a trend of 1", {.smoothingFactor = 0.5f}, {0, 10}, 0.75f},
        {"restart", {.resetOutput = 0.1f, .resetPending = true}, {2, 10}, 0.1f + 0.2f / 10},
        {"opposed limit", {.limitValue = 5, .hasLimitSensors = true}, {2, 10, true, 4}, 0.5f + 1.9f / 10},
        {"weaker limit",
         {.limitValue = 5, .hasLimitSensors = true, .limitIsReverseActing = true},
         {2, 10, true, 4},
         0.5f + 2.2f / 10},
        {"stronger limit",
         {.limitValue = 5, .hasLimitSensors = true, .limitIsLowerValue = false},
         {2, 10, true, 9},
         0.5f + 2.4f / 10},
        {"limit kept",
         {.limitValue = 5, .hasLimitSensors = true, .limitIsLowerValue = false},
         {2, 10, true, 4},
         0.5f + 2.2f / 10},
    };
    for (auto [what, law, reading, output] : cases) {
        law.currentOutput = 0.5f;
        law.update(reading);
        EXPECT_FLOAT_EQ(law.currentOutput, output) << what;
        EXPECT_EQ(law.currentError, reading.processValue) << what;
    }
}
