#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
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
    constexpr float film = 8, conductivity = 2, coating = 0.3; // W/(m² K), W/(m K), m² K/W
    TestCase c(boxLayout(box, {4, 4, 1}), {.flow = false, .fluid = {.conductivity = conductivity}},
               {.gridKind = Ventrix::GridKind::Structured});
    auto& transfer = c.attach<Ventrix::HeatTransfer>(
        c.addFaces("Film", c.cutter().facesOn(inside({box.min, {0.5, 1, 0.1}}, Side::XHigh))));
    transfer.fluidOption = Ventrix::HeatTransfer::Option::Specified;
    transfer.fluidCoefficient = film;
    // A coating on the plane y = 0.5 over the first two columns, and one on the domain's top, which has no face to
    // change.
    c.attach<Ventrix::ThermalResistance>(
         c.addFaces("Coating", c.cutter().facesOn(inside({box.min, {0.5, 0.5, 0.1}}, Side::YHigh))))
        .value = coating;
    c.attach<Ventrix::ThermalResistance>(c.addFaces("Top", c.cutter().facesOn(inside(box, Side::YHigh)))).value =
        coating;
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
    // The coating is of the other axis: the plain conductance of two half cells, 0.025 m² x k / 0.25 m.
    EXPECT_NEAR(alongX[4 * 1 + 0] * matrix.ReferenceSpecificHeat(), 0.025f * conductivity / 0.25f, 1e-5);
    // What the axis has become since, as when a network link takes its faces over, stays.
    std::ranges::fill(alongX, 0.0f);
    matrix.SetDiffusionConductances(1);
    EXPECT_EQ(std::ranges::count(matrix.GetAxisConductances(0), 0.0f), std::ssize(alongX));
    // Along y the coated faces (low cells 4 and 5) put the coating in series with their two half cells; the next
    // column's face and those of the top row keep what the plain conductances give.
    const std::span<const float> alongY = matrix.GetAxisConductances(1);
    const float cp = matrix.ReferenceSpecificHeat();
    for (const int low : {4, 5})
        EXPECT_NEAR(alongY[low] * cp, 0.025f / (0.25f / conductivity + coating), 1e-5) << "face above " << low;
    EXPECT_NEAR(alongY[6] * cp, 0.025f * conductivity / 0.25f, 1e-5);
    for (int top = 12; top < 16; ++top)
        EXPECT_EQ(alongY[top], 0.0f) << "top cell " << top;
}

} // namespace
