// The k-epsilon wall functions on one floor of air moving at one speed: what each face gives its cell, worked out
// here from the law of the wall with the model's constants written out.

#include "Support/SolvedCase.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gmock/gmock.h>

#include <cmath>
#include <memory>

namespace {

using namespace CFDGenerator;
using namespace Support;

constexpr Box room{{0, 0, 0}, {0.4, 0.04, 0.04}};
constexpr double kappa = 0.435, logConstant = 9, sublayerEnd = 11.225;

/// The room loaded in this process, its air moving along the floor at `speed`.
struct Floor {
    explicit Floor(double speed)
    {
        c.project().GetTurbulenceModel()->setStoreYPlus(true);
        c.addWall("Floor", inside(room, Side::YLow));
        c.write();
        project = std::make_unique<Ventrix::Project>(c.store);
        project->Read();
        project->Init();
        for (Ventrix::Variable& component : project->GetVariableCntrl().cellVelocity)
            component.values.assign(component.values.size(), 0);
        project->GetVariableCntrl().cellVelocity[0].values.assign(cellCount(), static_cast<float>(speed));
        for (Ventrix::FaceRegion* region : project->GetRegionCntrl().frictionFaceRegions)
            if (region->name == "Floor")
                floor = region;
    }

    int cellCount() const { return project->GetComputationalGridPtr()->cellCount(); }
    Ventrix::KETurbulence& model() const { return dynamic_cast<Ventrix::KETurbulence&>(*project->GetTurbulenceModel()); }
    Ventrix::Friction& surface() const { return *floor->attribute<Ventrix::Friction>(Ventrix::Friction::listType); }

    /// rho U y / mu of the first face's cell.
    double reynolds(double speed, double distance) const
    {
        const double density = project->GetSolutionMatrix()->densities()[floor->cells[0]];
        return density * speed * distance / air.viscosity;
    }

    /// The friction coefficient by the logarithmic law, solved here by bisection on sqrt(C).
    static double logLawFriction(double reynolds)
    {
        double low = 1e-4, high = 1;
        for (int step = 0; step < 200; ++step) {
            const double root = (low + high) / 2;
            (root * std::log(logConstant * reynolds * root + 1.01) > kappa ? high : low) = root;
        }
        return low * low;
    }

    static constexpr Fluid air{};
    TestCase c{boxLayout(room, {4, 4, 1}), {.heat = false, .turbulenceModel = "Standard_KE"}};
    std::unique_ptr<Ventrix::Project> project;
    Ventrix::FaceRegion* floor = nullptr;
};

TEST(KEpsilonWall, InTheSublayerTheStandardChoiceIsLaminarAndTheOtherKeepsItsFrictionWithTheTurbulenceAtTheSwitch)
{
    constexpr double speed = 0.05;
    Floor layer(speed);
    ASSERT_NE(layer.floor, nullptr);
    const double distance = layer.floor->wallDistances.at(0);
    EXPECT_NEAR(distance, 0.005, 1e-9);
    const double re = layer.reynolds(speed, distance), friction = Floor::logLawFriction(re);
    ASSERT_LT(std::sqrt(friction) * re, sublayerEnd) << "the face must lie in the sublayer";
    const int cell = layer.floor->cells[0];

    layer.model().settings.wallFunction = Ventrix::Friction::WallFunction::Standard;
    layer.model().calculateWallFunctions();
    EXPECT_NEAR(layer.floor->wallFriction[0], 1 / re, 1e-6 / re);
    EXPECT_EQ(layer.floor->wallGeneration[0], 0);
    EXPECT_EQ(layer.floor->wallDissipation[0], 0);
    EXPECT_NEAR(layer.model().yPlus.value(cell), std::sqrt(friction) * re, 1e-3);

    layer.model().settings.wallFunction = Ventrix::Friction::WallFunction::WithoutSublayer;
    layer.model().calculateWallFunctions();
    const double atSwitch = std::pow(kappa / std::log(logConstant * sublayerEnd), 2);
    const double density = layer.project->GetSolutionMatrix()->densities()[cell];
    const double volume = layer.project->GetComputationalGridPtr()->cellVolumes()[cell];
    EXPECT_NEAR(layer.floor->wallFriction[0], friction, 1e-4 * friction);
    EXPECT_NEAR(layer.floor->wallGeneration[0],
                atSwitch * std::pow(speed, 3) * density * volume / (2 * distance),
                1e-4 * atSwitch * std::pow(speed, 3) * density * volume / (2 * distance));
    EXPECT_GT(layer.floor->wallDissipation[0], 0);
    EXPECT_NEAR(layer.model().yPlus.value(cell), std::sqrt(friction) * re, 1e-3);
}

TEST(KEpsilonWall, AFullyRoughWallShowsAYPlusOf100AndTakesItsFrictionFromItsRoughness)
{
    constexpr double speed = 2, roughness = 0.001;
    Floor layer(speed);
    ASSERT_NE(layer.floor, nullptr);
    layer.surface().roughnessType = Ventrix::Friction::RoughnessType::FullyRough;
    layer.surface().roughnessLength = roughness;
    layer.model().calculateWallFunctions();

    const double distance = layer.floor->wallDistances.at(0);
    const double friction = std::pow(kappa / std::log((distance + 2 * roughness) / roughness), 2);
    EXPECT_NEAR(layer.floor->wallFriction[0], friction, 1e-5 * friction);
    EXPECT_EQ(layer.model().yPlus.value(layer.floor->cells[0]), 100);
    EXPECT_GT(layer.floor->wallGeneration[0], 0);
}

} // namespace
