#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Project/Project.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace CFDGenerator;
using namespace Support;

using AnisotropicConduction = OnSolvers;

/// No heat crosses a long insulated bar, so its isotherms tilt: dT/dy = -(k_xy / k_yy) dT/dx. The tensor has the
/// principal values 1 and 4, with the first along (0.6, 0.8, 0); it is given whole, or by that normal.
TEST_P(AnisotropicConduction, TiltsTheIsothermsOfAnInsulatedBar)
{
    constexpr Box bar{{0, 0, 0}, {1, 0.1, 0.1}};
    constexpr float kxx = 0.36f + 4 * 0.64f, kyy = 0.64f + 4 * 0.36f, kxy = 0.48f - 4 * 0.48f;
    for (const bool byNormal : {false, true}) {
        GridLayout layout = boxLayout(bar, {40, 8, 1});
        layout.zones = {{{{0.45, 0.04, 0}, {0.55, 0.06, 0.1}}}};
        TestCase c(layout, {.flow = false}, numerics({.terminationFactor = 0.01}));
        c.project().settings().applyAnisotropicCorrection = 1;
        c.project().settings().anisotropicCorrectionRelaxation = byNormal ? 0.5f : 1;
        c.addWall("Cold", inside(bar, Side::XLow), {.temperature = 0});
        c.addWall("Hot", inside(bar, Side::XHigh), {.temperature = 100});

        Ventrix::AnisotropicThermalConductivity tensor;
        auto& solid = c.addVolume("Bar", c.cutter().cellsIn(bar));
        tensor.useMaterialNormalField = byNormal;
        if (byNormal) {
            tensor.components = {{{1, 0, 0}, {0, 4, 0}, {0, 0, 4}}};
            solid.materialNormals.assign(solid.size(), {{{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}}});
        } else {
            tensor.components = {{{kxx, kxy, 0}, {kxy, kyy, 0}, {0, 0, 4}}};
        }
        c.material({}).setThermalConductivity(tensor);
        solid.attach(c.material({}));
        const Results results = c.solve();

        const auto slope = [&](int axis, const Point& from, const Point& to) {
            const int a = results.cellAt(from), b = results.cellAt(to);
            return (results.temperature(b) - results.temperature(a)) /
                   (results.grid().cellCentre(b)[axis] - results.grid().cellCentre(a)[axis]);
        };
        verifyRelative(named(byNormal ? "isotherm-tilt-by-normal" : "isotherm-tilt"),
                       slope(1, {0.51, 0.01, 0.01}, {0.51, 0.09, 0.01}) /
                           slope(0, {0.31, 0.045, 0.01}, {0.69, 0.045, 0.01}),
                       -kxy / kyy, 0.01);
    }
}

INSTANTIATE_ON_ALL_SOLVERS(AnisotropicConduction);

/// Conduction that differs by axis is set up one axis at a time, each after the axes before it have been used: the
/// adjustments of one axis leave the faces of the others alone.
TEST(StructuredConductances, TheAdjustmentsOfOneAxisLeaveTheOtherAxesAlone)
{
    constexpr Box box{{0, 0, 0}, {1, 1, 0.1}};
    constexpr float film = 8; // W/(m² K)
    TestCase c(boxLayout(box, {4, 4, 1}), {.flow = false}, {.gridKind = Ventrix::GridKind::Structured});
    auto& transfer = c.attach<Ventrix::HeatTransfer>(
        c.addFaces("Film", c.cutter().facesOn(inside({box.min, {0.5, 1, 0.1}}, Side::XHigh))));
    transfer.fluidOption = Ventrix::HeatTransfer::Option::Specified;
    transfer.fluidCoefficient = film;
    c.write();
    Ventrix::Project project(c.store);
    project.Read();
    project.Init();
    auto& matrix = dynamic_cast<Ventrix::StructuredSolutionMatrix&>(*project.GetSolutionMatrix());
    matrix.BeginEquation(*project.findVariable("Temperature"));
    matrix.SetDiffusionCoefficients();

    // Four faces of 0.25 m x 0.1 m on the plane x = 0.5, between cells 1 and 2 of each row.
    matrix.SetDiffusionConductances(0);
    const std::span<float> alongX = matrix.GetAxisConductances(0);
    for (int row = 0; row < 4; ++row)
        EXPECT_NEAR(alongX[4 * row + 1] * matrix.ReferenceSpecificHeat(), film * 0.025f, 1e-6) << "row " << row;
    // What the axis has become since, as when a network link takes its faces over, stays.
    std::ranges::fill(alongX, 0.0f);
    matrix.SetDiffusionConductances(1);
    EXPECT_EQ(std::ranges::count(matrix.GetAxisConductances(0), 0.0f), std::ssize(alongX));
}

} // namespace
