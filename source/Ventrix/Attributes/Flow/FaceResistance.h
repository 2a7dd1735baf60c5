#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

class Controller;

/// How a face resistance finds its coefficients. The values are stored in files.
enum class LossMethod {
    Coefficients = 0,
    SharpEdgedPlate = 1,
    ThickPlate = 2,
    DimensionalCoefficients = 3, ///< dp = viscous v + inertial v |v|
    Permeability = 4,            ///< dp = viscous mu v + inertial rho v |v| / 2
    WireScreen = 5,
    PlateByReynoldsNumber = 6,
};

/// The coefficients of dp = rho v (a + K |v|) / 2.
struct LossCoefficients {
    double viscous = 0;  ///< a, m/s
    double inertial = 0; ///< K
};

/// The pressure drop over a face, Pa, and its derivative by the velocity.
struct PressureLoss {
    float drop = 0;
    float slope = 0;
};

/// The law of a face resistance with its controls read and all that is the same for every face worked out: make one per
/// region with `FaceResistance::law`, and use it in the loop over the faces.
class FaceLossLaw {
public:
    LossCoefficients coefficients(float density, float viscosity, float velocity) const;
    PressureLoss loss(float velocity, float density, float viscosity) const;

private:
    friend class FaceResistance;
    LossCoefficients byReynoldsNumber(double density, double viscosity, double speed) const;
    double poreFriction(double constant, double density, double viscosity) const;

    LossMethod method_ = LossMethod::Coefficients;
    LossCoefficients given_;
    double openArea_ = 1;
    double diameter_ = 0;
    double turbulentLoss_ = 0; ///< K of the plate or the screen at a high Reynolds number, in normal flow
    double angleFactor_ = 1;
    double scaling_ = 1;
    bool addGiven_ = false;
    float velocityRatio_ = 1; ///< of the velocity that the coefficients refer to, to the one passed to `loss`
};

/// The pressure loss of a grille, a perforated plate, a screen or a louvre, and the turn that it gives the flow.
class FaceResistance final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::FaceResistance;
    static constexpr int everyAxis = -1;

    /// What the face does to the direction of the flow. The values are stored in files.
    enum class Action { None = 0, Straighten = 1, Deflect = 2, SpreadFromCentre = 3 };

    LossMethod calculationMethod = LossMethod::Coefficients;
    float viscousResistance = 0;
    float inertialResistance = 0;
    float openArea = 1;       ///< a fraction
    bool useOpenArea = false; ///< the faces are narrowed to the open area
    bool turbulenceGeneration = true;
    bool laminarFlow = false;
    int controllerIndex = -1;
    int responseCurveIndex = -1; ///< curve control that maps the controller's output to the open area

    // Of the calculated methods. "Low" and "high" hold at controller outputs 0 and 1.
    double hydraulicDiameter = 0; ///< of a hole or a wire, m
    double openAreaLow = 0;
    double openAreaHigh = 0;
    double flowAngleLow = 0; ///< radians from the normal; it also holds without a controller
    double flowAngleHigh = 0;
    double coefficientScaling = 1;
    bool addToBaseCoefficients = false;

    Action action = Action::Straighten;
    int straighteningDirection = everyAxis;
    Float3 faceDirection{};
    Float3 flowDirectionLow{}; ///< it also holds without a controller
    Float3 flowDirectionHigh{};
    Float3 centre{};

    float operatingOpenArea = 1; ///< as a state file gave it

    FaceResistance();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 8; }
    bool hasState() const override { return true; }
    bool checkMessage(std::string& text) const override;

    /// True for a plain opening, which neither resists nor turns the flow.
    bool isNeutral() const;
    Controller* controller() const;
    /// True when the faces' open area is limited to `controlledOpenAreaFraction`.
    bool controllerNarrowsFaces() const;
    float controlledOpenAreaFraction() const;
    float controlledFlowAngle() const;
    Float3 flowDirection() const;

    /// With `referToOpenArea` and `useOpenArea`, the law's `loss` takes the velocity in the narrowed face.
    FaceLossLaw law(bool referToOpenArea) const;
    // Each of these reads the controls anew.
    LossCoefficients computeResistance(float density, float viscosity, float velocity = 0) const;
    float pressureDrop(float velocity, float density, float viscosity, bool referToOpenArea) const;
    float pressureDropSlope(float velocity, float density, float viscosity, bool referToOpenArea) const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    bool usesHydraulicDiameter() const;
    void describeAction(Record r);
    void describeMethod(Record r);
};

} // namespace Ventrix
