#include "RoundTrip.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveArrayControl.h"
#include "Ventrix/Attributes/Controls/CurveTransitionControl.h"
#include "Ventrix/Attributes/Controls/RHValueControl.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Regions/RegionCoupling.h"

using namespace Ventrix;

namespace {

const std::string quantity = "    FixedComponent= 1.5\n    LookupType= 1\n    UnderRelaxation= 0.25\n    0 2\n"
                             "    3 1 0.9 MaxPressure\n    4 -0.5 0 X Velocity\n"
                             "    HavePreviousValue= 1\n    PreviousValue= 7.1234565\n";
const std::string plainQuantity =
    "    FixedComponent= 0\n    LookupType= 0\n    UnderRelaxation= 0.5\n    0 0\n    HavePreviousValue= 0\n";
const std::string curve = "    2\n    0 10\n    1e-05 100000\n";
const std::string twoSensors =
    "    SensorGroupVersion= 1 \n    SensorValueType= 2 \n    Sensors= 2 \n      0 1 3 0.5\n";
const std::string noSensors = "    SensorGroupVersion= 1 \n    SensorValueType= 0 \n    Sensors= 0 \n";

const RoundTripRow rows[] = {
    {"ModellingLevel", make<GeometricalModellingLevel>, "  Level of detail\n    Type= 2\n"},
    {"CurveControl", make<CurveControl>,
     "  Fan curve\n    ExtrapolateLow= Yes\n    ExtrapolateHigh= No\n    WrapValues= Yes\n    Hysteresis= 2\n"
     "    HysteresisState= 1\n    DLLMultiplier= 3\n" +
         quantity + curve,
     "  Fan curve\n    ControlValue= 4.5\n    HysteresisState= 2\n"},
    {.label = "CurveControl4",
     .make = make<CurveControl>,
     .settings = "  Old\n    ExtrapolateLow= No\n    ExtrapolateHigh= No\n    WrapValues= No\n    Hysteresis= 2\n"
                 "    HysteresisState= 0\n    DLLMultiplier= -1\n    FixedComponent= 1\n    LookupType= 0\n"
                 "    UnderRelaxation= 0.5\n    0 1\n    3 -1 0 Pressure\n    HavePreviousValue= 0\n" +
                 curve,
     .oldVersion = 4,
     .oldSettings = "  Old\r\n    Hysteresis= 2\r\n    FixedComponent= 1\r\n    LookupType= 0\r\n    0 1\r\n"
                    "    3 -1 Pressure\r\n    HavePreviousValue= 0\r\n" +
                    curve},
    {"CurveArrayControl", make<CurveArrayControl>,
     "  Map\n    ExtrapolateLow= No\n    ExtrapolateHigh= Yes\n" + quantity + plainQuantity +
         "    DLLMultiplier= 1\n    NumCurves= 2\n    ArrayValue= 10\n" + curve + "    ArrayValue= 20\n    0\n",
     "  Map\n    ArrayValue= 12\n    CurveValue= 3\n"},
    {"CurveTransitionControl", make<CurveTransitionControl>,
     "  Throttle\n    ExtrapolateLow= Yes\n    ExtrapolateHigh= No\n    CurrrentCurveId= 1\n" + quantity +
         "    NumCurves= 2\n" + curve + curve + "    NumTransitions= 2\n    0 1 10\n    1 0 5.5\n",
     "  Throttle\n    CurveValue= 8\n    CurrrentCurveId= 0\n"},
    {.label = "CurveTransitionControl7",
     .make = make<CurveTransitionControl>,
     .settings = "  Old\n    ExtrapolateLow= No\n    ExtrapolateHigh= No\n    CurrrentCurveId= 0\n" + plainQuantity +
                 "    NumCurves= 0\n    NumTransitions= 0\n",
     .oldVersion = 7,
     .oldSettings = "  Old\n"},
    {"ValueControl", make<ValueControl>,
     "  Generic\n  Load\n    Value= 45\n    DLLMultiplier= 1\n    TransientMultiplier= 2\n"},
    {.label = "ValueControl2",
     .make = make<ValueControl>,
     .settings = "  Generic\n  Load\n    Value= 0.8\n    DLLMultiplier= 4\n    TransientMultiplier= -1\n",
     .oldVersion = 2,
     .oldSettings = "  Load\n    Value= 0.8\n    DLLMultiplier= 4\n"},
    {"RHValueControl", make<RHValueControl>,
     "  RH\n  Outdoors\n    Value= 50\n    DLLMultiplier= 2\n    TransientMultiplier= 3\n    Environment= 1\n"},
    block<RegionCoupling>("RegionCoupling0", 0, "  Return\n    0 2\n    4 -0.5\n    7 2\n",
                          "  Return\n  CouplingType= 0\n    0 2\n    4 -0.5\n    7 2\n"),
    {"Controller", make<Controller>,
     "  Supply air\n    RegionID= 4 -7\n    History= On\n    ControllerAction= Reverse \n    SetPoint= 22 \n"
     "    DeadBand= 0.5 \n    GainScalingFactor= 2 \n    SmoothingFactor= 0.1 \n" +
         twoSensors +
         "    CurrentError= 1 \n    CurrentGain= 40 \n    CurrentOutput= 0.75 \n    SetPoint= 22 \n"
         "    HasLimitSensors= Yes \n    LimitValue= 12 \n    LimitIsReverseActing= Yes \n    LimitIsLowerValue= No "
         "\n" +
         noSensors + "    ManualUpdate= Yes \n    ManualGainUpdate= Yes \n",
     "    CurrentError= -2 \n    CurrentGain= 30 \n    CurrentOutput= 0.5 \n    SetPoint= 21 \n"},
    {.label = "Controller13",
     .make = make<Controller>,
     .settings = "  Old\n    RegionID= 4 5\n    History= Off\n    ControllerAction= Direct \n    SetPoint= 22 \n"
                 "    DeadBand= 0.5 \n    GainScalingFactor= 2 \n    SmoothingFactor= 0.1 \n" +
                 twoSensors +
                 "    CurrentError= 1 \n    CurrentGain= 40 \n    CurrentOutput= 0.75 \n    SetPoint= 22 \n"
                 "    HasLimitSensors= No \n    ManualUpdate= No \n    ManualGainUpdate= No \n",
     .oldVersion = 13,
     .oldSettings =
         "  Old\n    History= Off\n    ControllerAction= Direct\n    SetPoint= 22\n    DeadBand= 0.5\n"
         "    GainScalingFactor= 2\n    SmoothingFactor= 0.1\n    SensorValueType= 2\n    Sensors= 2\n      0 1\n"
         "      3 0.5\n    CurrentError= 1\n    CurrentGain= 40\n    CurrentOutput= 0.75\n    HasLimitSensors= No\n"
         "    RegionID= 4 5\n"},
    {"Sensor", make<Sensor>,
     "  Inlet\n    RegionID= 1 2\n    History= On\n    4\n    2\n    Mass Flow Rate\n    Location\n    1.2345678\n"
     "    2\n    3\n    77\n    1\n    0\n    AttributeResultType= 6\n    AttributeResultIndex= 2\n"
     "    ReferenceSensorIndex= 5\n    CurrentValue= -3.4028235e+38\n" +
         twoSensors,
     "  Inlet\n    CurrentValue= 23.5\n"},
    {.label = "Sensor5",
     .make = make<Sensor>,
     .settings = "  Old\n    RegionID= 1 2\n    History= Off\n    3\n    0\n    Pressure\n    Location\n    1\n    2\n"
                 "    3\n    77\n    1\n    0\n    AttributeResultType= 36\n    AttributeResultIndex= -1\n"
                 "    ReferenceSensorIndex= -1\n    CurrentValue= 0\n" +
                 noSensors,
     .oldVersion = 5,
     .oldSettings = "  Old\n    History= Off\n    3\n    0\n    Pressure \n    Location\n    1\n    2\n    3\n    77\n"
                    "    1\n    RegionID= 1 2\n"},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Controls, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());
