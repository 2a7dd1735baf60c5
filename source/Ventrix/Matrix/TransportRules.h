#pragma once

#include "Ventrix/Grid/GridTypes.h"
#include "Ventrix/LinearSolvers/ConvectionScheme.h"
#include "Ventrix/LinearSolvers/Equations.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

/// The finite-volume rules for the faces of one axis, written once for every grid and equation store.
///
/// `Faces` is a set of inner faces with `forEach(visit)`, which calls `visit(InnerFace)`. Per-face arrays, those of the
/// `Equations` included, are indexed by the face's slot. A flux is positive from the low to the high cell.
namespace Ventrix {

struct InnerFace {
    int slot;
    int low;
    int high;
};

/// The part of each face that flow can pass, m².
struct OpenAreas {
    std::span<const float> areas;
    std::span<const float> fractions;

    float operator[](int slot) const { return areas[slot] * fractions[slot]; }
};

/// +1 on the side through which a positive flux enters a cell.
constexpr float inwards(int side)
{
    return side == lowSide ? 1.0f : -1.0f;
}

/// max(x, 0) without a branch, as across a plane flow the sign of a flux is noise: x where it is above 0, else +0, -0
/// included. Below overflow, these are the bits of 0.5 (x + |x|), in one instruction.
inline float positivePart(float x)
{
#if defined(__SSE__) && defined(__GNUC__)
    asm("maxss %1, %0" : "+x"(x) : "x"(0.0f)); // x > 0 ? x : 0
    return x;
#else
    return x > 0.0f ? x : 0.0f;
#endif
}

inline double positivePart(double x)
{
#if defined(__SSE2__) && defined(__GNUC__)
    asm("maxsd %1, %0" : "+x"(x) : "x"(0.0));
    return x;
#else
    return x > 0.0 ? x : 0.0;
#endif
}

/// Keeps quotients finite where a coefficient may be zero.
inline constexpr float tinyCoefficient = 1e-23f;

/// Calls `visit(face)` for every face, where `visit` writes only to the face's slot. A set of faces that offers
/// `forEachOnItsOwn` runs such a visit in vector registers.
template <class Faces, class Visit>
void forEachFaceOnItsOwn(const Faces& faces, Visit visit)
{
    if constexpr (requires { faces.forEachOnItsOwn(visit); })
        faces.forEachOnItsOwn(visit);
    else
        faces.forEach(visit);
}

/// Whether a set of faces can give each face's terms to its high cell and to its low cell in one walk of the cells of a
/// run of faces, in the order of a walk face by face.
template <class Faces>
concept TwoPassFaces = requires(const Faces& faces) { faces.forEachInTwoPasses([](InnerFace) {}, [](InnerFace) {}); };

/// Couples the two cells of each face by `coefficient(face)` and moves `transfer(face)` from the low cell's source to
/// the high cell's, cell by cell (see `forEachInTwoPasses`). With `writesCoefficients` the face coefficients are
/// written in place of added to.
template <class Faces, class T, class Coefficient, class Transfer>
void addCouplingInTwoPasses(const Faces& faces, Equations<T> equations, Coefficient coefficient, Transfer transfer,
                            bool writesCoefficients)
{
    const auto inTwoPasses = [&](auto couple) {
        faces.forEachInTwoPasses(
            [=](InnerFace face) {
                couple(face);
                equations.su[face.high] += transfer(face);
            },
            [=](InnerFace face) { equations.su[face.low] -= transfer(face); });
    };
    if (writesCoefficients)
        inTwoPasses([=](InnerFace face) { equations.setFaceCoefficient(face.slot, coefficient(face)); });
    else
        inTwoPasses([=](InnerFace face) {
            equations.addLowCoefficient(face.slot, coefficient(face));
            equations.addHighCoefficient(face.slot, coefficient(face));
        });
}

/// The two half cells in series: D = 2 A / (d_low / Γ_low + d_high / Γ_high). `resistivity` is 1 / Γ.
template <class Areas>
float halfCellsConductance(std::ptrdiff_t slot, int low, int high, const Areas& areas, std::span<const float> widths,
                           std::span<const float> resistivity)
{
    return 2 * areas[slot] / (widths[low] * resistivity[low] + widths[high] * resistivity[high]);
}

template <class Areas>
float halfCellsConductance(InnerFace face, const Areas& areas, std::span<const float> widths,
                           std::span<const float> resistivity)
{
    return halfCellsConductance(face.slot, face.low, face.high, areas, widths, resistivity);
}

template <class Faces, class Areas>
void computeConductances(const Faces& faces, Areas areas, std::span<const float> widths,
                         std::span<const float> resistivity, std::span<float> conductance)
{
    forEachFaceOnItsOwn(faces, [=](InnerFace face) {
        conductance[face.slot] = halfCellsConductance(face, areas, widths, resistivity);
    });
}

/// With `writesCoefficients` the coefficients of the faces are written in place of added to (a set of faces that walks
/// in two passes only: the structured grid's, whose coefficients are kept by axis).
template <class Faces, class T>
void addDiffusion(const Faces& faces, std::span<const float> conductance, Equations<T> equations,
                  bool writesCoefficients = false)
{
    if constexpr (TwoPassFaces<Faces>) {
        addCouplingInTwoPasses(
            faces, equations, [=](InnerFace face) { return conductance[face.slot]; },
            [=](InnerFace face) { return T(conductance[face.slot]) * (equations.x[face.low] - equations.x[face.high]); },
            writesCoefficients);
    } else {
        faces.forEach(
            [=](InnerFace face) { equations.addDiffusion(face.slot, face.low, face.high, conductance[face.slot]); });
    }
}

/// Per cell, the mean over its faces of `flowOf(face)` / area. A face without a flow does not count.
template <class Faces, class FlowOf>
void computeMeanFluxes(const Faces& faces, std::span<const float> areas, std::span<float> flux, const FlowOf& flowOf)
{
    std::vector<float> counted(flux.size());
    std::ranges::fill(flux, 0.0f);
    faces.forEach([&](InnerFace face) {
        if (const std::optional<float> flow = flowOf(face))
            for (const int cell : {face.low, face.high}) {
                flux[cell] += *flow;
                counted[cell] += areas[face.slot];
            }
    });
    for (std::size_t cell = 0; cell < flux.size(); ++cell)
        if (counted[cell] > 0)
            flux[cell] /= counted[cell];
}

/// The value of the cell that a flux comes from, the high one where it is negative. Both are read, so that a loop over
/// faces selects without a branch.
inline float upwindValue(float flux, std::span<const float> values, InnerFace face)
{
    const float low = values[face.low], high = values[face.high];
    return flux < 0 ? high : low;
}

/// Mass flux = upwind density × velocity × open area.
inline float massFluxOf(InnerFace face, std::span<const float> velocity, float openArea,
                        std::span<const float> density)
{
    const float u = velocity[face.slot];
    return upwindValue(u, density, face) * u * openArea;
}

inline float massFluxOf(InnerFace face, std::span<const float> velocity, OpenAreas openAreas,
                        std::span<const float> density)
{
    return massFluxOf(face, velocity, openAreas[face.slot], density);
}

template <class Faces>
void computeMassFluxes(const Faces& faces, std::span<const float> velocity, OpenAreas openAreas,
                       std::span<const float> density, std::span<float> massFlux)
{
    forEachFaceOnItsOwn(
        faces, [=](InnerFace face) { massFlux[face.slot] = massFluxOf(face, velocity, openAreas, density); });
}

/// The weight of every cell's value in the convection of a plain scalar.
struct UnitWeights {
    constexpr float operator[](int) const { return 1; }
};

/// Upwind convection of weight × value, in advective form: a face acts on its downwind cell only. The weights of the
/// temperature are the cells' specific heats over the reference one. Every face is taken, also one whose low cell is
/// numbered above its high cell (split faces and the faces of coarser levels can be): passing over it would lose what
/// it carries.
template <class Faces, class Weights, class T>
void addUpwindConvection(const Faces& faces, std::span<const float> massFlux, Weights weights, Equations<T> equations)
{
    faces.forEach([=](InnerFace face) {
        const T flux = massFlux[face.slot], lowWeight = weights[face.low], highWeight = weights[face.high];
        const T difference = lowWeight * equations.x[face.low] - highWeight * equations.x[face.high];
        const T forward = positivePart(flux), backward = flux - forward;
        equations.aLow[face.slot] -= backward * lowWeight;
        equations.su[face.low] += backward * difference;
        equations.aHigh[face.slot] += forward * highWeight;
        equations.su[face.high] += forward * difference;
    });
}

/// How far a higher-order scheme moves the value on a face away from the upwind cell's.
/// `gradientBehind(cell, side)` gives the gradient towards the cell from that side, and the distance it spans.
template <class Values, class GradientBehind>
float higherOrderIncrement(ConvectionScheme scheme, InnerFace face, bool fromLowCell, const Values& values,
                           std::span<const float> widths, const GradientBehind& gradientBehind)
{
    const int upwind = fromLowCell ? face.low : face.high;
    const int downwind = fromLowCell ? face.high : face.low;
    const float distance = 0.5f * (widths[upwind] + widths[downwind]);
    const float halfWidth = 0.5f * widths[upwind];
    const auto behind = gradientBehind(upwind, fromLowCell ? lowSide : highSide);
    const float across = static_cast<float>(values[downwind] - values[upwind]) / distance;
    return halfWidth * scheme.limit({across, distance, behind.gradient, behind.distance, halfWidth});
}

/// Adds the difference between the scheme's flux and the upwind flux as an explicit source.
template <class Faces, class Weights, class GradientBehind, class T>
void addDeferredCorrection(const Faces& faces, ConvectionScheme scheme, std::span<const float> massFlux,
                           Weights weights, std::span<const float> widths, const GradientBehind& gradientBehind,
                           Equations<T> equations)
{
    faces.forEach([&](InnerFace face) {
        const float flux = massFlux[face.slot] * weights[face.low];
        const T correction = flux * higherOrderIncrement(scheme, face, flux > 0, equations.x, widths, gradientBehind);
        equations.su[face.low] -= correction;
        equations.su[face.high] += correction;
    });
}

/// Continuity: the pressure correction must cancel each cell's net mass flux. `dvelDp` is in m/(s Pa).
inline float pressureCorrectionCoefficient(InnerFace face, float flux, std::span<const float> dvelDp, float openArea,
                                           std::span<const float> density)
{
    return openArea * dvelDp[face.slot] * upwindValue(flux, density, face);
}

template <class T>
void addPressureCorrectionAt(InnerFace face, float flux, std::span<const float> dvelDp, float openArea,
                             std::span<const float> density, Equations<T> equations)
{
    const float coefficient = pressureCorrectionCoefficient(face, flux, dvelDp, openArea, density);
    equations.addDiffusionWithFlux(face.slot, face.low, face.high, coefficient, flux);
}

template <class T>
void addPressureCorrectionAt(InnerFace face, float flux, std::span<const float> dvelDp, OpenAreas openAreas,
                             std::span<const float> density, Equations<T> equations)
{
    addPressureCorrectionAt(face, flux, dvelDp, openAreas[face.slot], density, equations);
}

/// `writesCoefficients` as for addDiffusion(): the coefficients of the faces are written in place of added to.
template <class Faces, class T>
void addPressureCorrection(const Faces& faces, std::span<const float> massFlux, std::span<const float> dvelDp,
                           OpenAreas openAreas, std::span<const float> density, Equations<T> equations,
                           bool writesCoefficients = false)
{
    if constexpr (TwoPassFaces<Faces>) {
        addCouplingInTwoPasses(
            faces, equations,
            [=](InnerFace face) {
                return pressureCorrectionCoefficient(face, massFlux[face.slot], dvelDp, openAreas[face.slot], density);
            },
            [=](InnerFace face) { return T(massFlux[face.slot]); }, writesCoefficients);
    } else {
        faces.forEach([=](InnerFace face) {
            addPressureCorrectionAt(face, massFlux[face.slot], dvelDp, openAreas, density, equations);
        });
    }
}

/// A velocity component's limits, m/s. When they contradict each other the lower one holds.
struct VelocityLimits {
    float lowest;
    float highest;

    float operator()(float velocity) const { return std::max(std::min(velocity, highest), lowest); }
};

template <class Faces, class T>
void correctVelocities(const Faces& faces, std::span<const T> pressureCorrection, std::span<const float> dvelDp,
                       VelocityLimits limits, std::span<float> velocity)
{
    forEachFaceOnItsOwn(faces, [=](InnerFace face) {
        const auto drop = static_cast<float>(pressureCorrection[face.low] - pressureCorrection[face.high]);
        velocity[face.slot] = limits(velocity[face.slot] + drop * dvelDp[face.slot]);
    });
}

template <class T>
void addPressureForce(InnerFace face, std::span<const T> pressure, OpenAreas openAreas, std::span<float> force)
{
    force[face.slot] += static_cast<float>(pressure[face.low] - pressure[face.high]) * openAreas[face.slot];
}

template <class Faces, class T>
void addPressureForces(const Faces& faces, std::span<const T> pressure, OpenAreas openAreas, std::span<float> force)
{
    forEachFaceOnItsOwn(faces, [=](InnerFace face) { addPressureForce(face, pressure, openAreas, force); });
}

} // namespace Ventrix
