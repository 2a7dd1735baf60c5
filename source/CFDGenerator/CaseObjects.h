#pragma once

#include "CFDGenerator/Rectangle.h"
#include "Ventrix/Grid/GridTypes.h"
#include "Ventrix/Regions/RegionTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a case is made of. Units are SI, with temperatures in °C. A temperature that is left out is the ambient one.
namespace CFDGenerator {

/// The name of an object and, for a model that has them, its identifier and part type.
struct Label {
    Label(const char* text) : name(text) {}
    Label(std::string text, Ventrix::RegionId objectId = {}, int type = Ventrix::PartType::None)
        : name(std::move(text)), id(objectId), partType(type)
    {
    }

    std::string name;
    Ventrix::RegionId id{}; ///< left at zero, the builder gives one whose first number is -1
    int partType = Ventrix::PartType::None;
};

/// Of constant density; buoyancy follows Boussinesq. The defaults are air at 20 °C.
struct Fluid {
    double density = 1.19;
    double viscosity = 1.84e-5;
    double specificHeat = 1005;
    double conductivity = 0.0261;
    double expansivity = 1 / 293.15;
};

struct SolidMaterial {
    double conductivity = 1;
    double density = 1000;
    double specificHeat = 1000;
    /// Along x, y and z, in place of `conductivity`.
    std::optional<std::array<double, 3>> axisConductivities = {};
    double electricalConductivity = 0; ///< S/m, at 20 °C
    double resistivityCoefficient = 0; ///< 1/K: the rise of the resistivity, as a share of that at 20 °C
    std::string name = {};             ///< keeps apart solids that are to differ in other properties
    auto operator<=>(const SolidMaterial&) const = default;
};

/// What is solved.
struct Physics {
    bool flow = true;
    bool heat = true;
    Fluid fluid = {};
    /// Where the solve starts, and the reference of buoyancy.
    double ambientTemperature = 20;
    std::optional<Vector> gravity = {}; ///< m/s²
    std::string turbulenceModel = "Laminar";
    /// Further variables, solved after the others: humidity, and concentrations with their prefix.
    std::vector<std::string> scalars = {};
};

/// How it is solved. The defaults are meant to converge without tuning.
struct Numerics {
    int iterations = 2000; ///< at most, in a steady solve or a time step
    /// Scales the residuals at which the iterations stop. A model's Termination Factor multiplies
    /// `defaultTerminationFactor` of its scheme.
    double terminationFactor = 0.1;
    std::string convectionScheme = "FOU"; ///< of momentum and heat
    /// Without it the pressure has no multigrid. A structured grid never has it.
    bool mixedPrecisionSolver = true;
    bool doublePrecision = false; ///< of that solver
    Ventrix::GridKind gridKind = Ventrix::GridKind::MultiLevel;
};

/// The termination factor of a model whose Termination Factor is 1. Where the upwind scheme's residuals are met, the
/// deferred correction of QUICK or SOU still moves the answer by percents (docs/numerics.md, "Default settings").
double defaultTerminationFactor(std::string_view convectionScheme);

/// With neither a temperature nor a heat flux a wall is adiabatic; without friction too, it is a plane of symmetry.
struct Wall {
    bool friction = true;
    /// Of the surface or, with an outside coefficient, of the surroundings.
    std::optional<double> temperature = {};
    std::optional<double> outsideCoefficient = {}; ///< W/(m² K)
    double thermalResistance = 0;                  ///< m²K/W, of the wall itself
    std::optional<double> heatFlux = {};           ///< W/m² of the rectangle, into the model
};

/// A wall without thickness inside the model.
struct Partition {
    double thermalResistance = 1e6; ///< m²K/W; the default insulates
};

struct FixedFlow {
    double flow = 0; ///< m³/s into the model; negative extracts
    std::optional<double> temperature = {};
    /// Of the jet, when it is not the flow over the area, along the normal.
    std::optional<Vector> velocity = {};
};

struct Opening {
    double pressure = 0;
    std::optional<double> temperature = {};
    double lossCoefficient = 0; ///< K in dp = K rho u² / 2
};

/// Both values refer to the whole rectangle, whatever area the grid gives it.
struct Grille {
    /// K in dp = K rho u² / 2; when left out, that of a sharp-edged plate with the open area.
    std::optional<double> lossCoefficient = {};
    double openArea = 1;        ///< a fraction
    bool straightens = false;   ///< the air leaves along the normal
    double holeDiameter = 0.01; ///< of the plate; it matters at low speeds only
};

/// A body that no air passes. Without a material it is hollow: nothing is solved in it, and its surface releases its
/// heat.
struct Obstruction {
    std::optional<SolidMaterial> material = {};
    double heat = 0;              ///< W
    double contactResistance = 0; ///< m²K/W, all over the surface of a solid
};

/// A steady motion. The grid stays where it is.
struct ObjectMotion {
    Vector velocity = {};    ///< m/s
    double angularSpeed = 0; ///< rad/s, anticlockwise as seen from the tip of the axis
    Vector axis = {0, 1, 0};
    Point centre = {}; ///< a point of the axis
};

/// A package whose junction loses heat through two opposite sides only.
struct TwoResistorBody {
    Side caseSide = Side::YHigh;
    double junctionToCase = 0;  ///< K/W
    double junctionToBoard = 0; ///< K/W
};

/// Something that draws air in and blows it out again: a server, a cabinet or a cooling unit.
struct Equipment {
    std::optional<Box> body = {}; ///< hollow; left out for equipment within another's body
    /// Each faces the air, and takes a share of the flow by its area.
    std::vector<Rectangle> supplies;
    std::vector<Rectangle> returns;
    double flow = 0; ///< m³/s
    double heat = 0; ///< W, added to the air unless there is a supply temperature
    std::optional<double> supplyTemperature = {};
};

/// Air that passes through a cabinet on a way of its own.
struct Server {
    Rectangle intake;
    Rectangle exhaust;
    double flow = 0; ///< m³/s
    double heat = 0; ///< W
};

/// Cools the air of a unit down to the set point, as far as its capacity allows.
struct ControlledCoil {
    double setPoint = 18;
    double capacity = 0; ///< W, positive
};

/// A fan without thickness, in the air stream.
struct Fan {
    struct OperatingPoint {
        double pressureRise; ///< Pa, static
        double flow;         ///< m³/s
    };
    std::vector<OperatingPoint> curve; ///< at the rated speed, by rising pressure
    double speedRatio = 1;             ///< to the rated speed
    double ratedPower = 0;             ///< W; what does not move the air warms it
};

/// The pressure falls by mu u / permeability + lossPerLength rho u² / 2 over each metre.
struct PorousMedium {
    std::optional<double> permeability = {}; ///< m²
    double lossPerLength = 0;                ///< 1/m
};

} // namespace CFDGenerator
