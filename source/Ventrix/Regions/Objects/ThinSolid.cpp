// Conductances and heat flows are divided by the reference specific heat.
//
//   cell centre --- film --- surface --- the side's resistance --- half the plate's --- middle of the plate --- ...

#include "Ventrix/Regions/Objects/ThinSolid.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Radiation/SurfaceTemperatures.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/MonitorRanges.h"
#include "Ventrix/Variables/HalfCells.h"
#include "Ventrix/Variables/Variable.h"

#include <deque>

namespace Ventrix {

namespace {

/// Of each step's change in a radiating plate's flows, the part that reaches its cells.
constexpr double radiatingRelaxation = 0.1;

class ThinSolid {
public:
    ThinSolid(CompositeRegion& object, const ThinSolidFaces& faces, const SolutionMatrix& matrix, PlateFlows flows)
        : object_(object), matrix_(matrix), grid_(matrix.GetGrid()), faces_(faces), middle_(*faces.resistance),
          halves_(matrix), transfer_(object.attribute<HeatTransfer>()), material_(object.GetMaterial()),
          specificHeat_(matrix.ReferenceSpecificHeat()), flows_(flows)
    {
        const ModelContext& model = matrix.GetProject();
        const ThermalResistance& resistance = *middle_.attribute<ThermalResistance>();
        halfResistance_ = 0.5 * resistance.scaledValue(specificHeat_);
        if (model.isTransient() && material_ && !middle_.previousFaceTemperatures.empty())
            thicknessPerTime_ = resistance.thickness / model.timeStep();
        if (flows == PlateFlows::Relaxed)
            relaxation_ = radiatingRelaxation;
        else if (model.settings().useThinSolidHeatFluxRelaxation)
            relaxation_ = model.settings().thinSolidHeatFluxRelaxation;

        if (Heat* heat = object.attribute<Heat>()) {
            const float value = heat->currentValue();
            if (heat->dataType == HeatDataType::FixedTemperature)
                fixedTemperature_ = value;
            else if (middle_.totalArea > 0)
                heatFlux_ = value / middle_.totalArea;
        }
        middle_.faceTemperatures.resize(middle_.faces.size());
    }

    template <class Equation>
    void addTo(const Equation& equation)
    {
        if (faces_.first->size() != middle_.size() || faces_.second->size() != middle_.size())
            return;
        for (int i = 0; i < middle_.size(); ++i)
            if (!grid_.isBoundaryFaceOfCell(middle_.faces[i], middle_.cells[i]))
                addFace(i, equation);
    }

    void reduceWith(Mpi::Reduction& reduction)
    {
        for (WeightedRange* range : {&plateTemperatures_, &firstSurface_, &secondSurface_})
            range->reduceWith(reduction);
    }

    /// After the reduction.
    void storeTemperatures() const
    {
        if (!plateTemperatures_.hasValues())
            return;
        WeightedRange surfaces;
        for (const auto& [side, range] : {std::pair(faces_.first, firstSurface_), {faces_.second, secondSurface_}}) {
            storeRange(range, side->monitor, surfaceItems);
            side->monitor.statisticsValid = side->radiationFlag = true;
            surfaces.add(range.mean(), range.weight, range.min, range.max);
        }
        storeRange(plateTemperatures_, middle_.monitor, solidItems);
        middle_.monitor.statisticsValid = true;
        for (CompositeRegion* object : {&object_, &object_.outermostOfObject()}) {
            storeRange(plateTemperatures_, object->monitor, solidItems);
            storeRange(surfaces, object->monitor, surfaceItems);
        }
    }

private:
    /// One side of one face.
    struct Side {
        FaceRegion* surface;
        int cell;
        double temperature; ///< of the cell
        double film;        ///< from the cell to the surface, kg/s
        double core;        ///< from the surface to the middle of the plate, kg/s
    };

    struct Balance {
        double plate;
        std::array<double, 2> surfaces; ///< their temperatures
        /// How much less each side gives its cell for each kelvin that it warms up; of a held plate, what each cell's
        /// diagonal is given beside the coupling of the two cells.
        std::array<double, 2> slopes;
    };

    /// The balance in kelvin, of the whole face, over the reference specific heat.
    Balance balance(int i, double area, const std::array<Side, 2>& sides) const
    {
        constexpr double tolerance = 0.001, kelvin = Psychrometry::zeroCelsius;
        const double scale = area / specificHeat_;
        if (fixedTemperature_) {
            // A held plate is held through: both its surfaces have its temperature, and what they take from the
            // radiation is the holder's. Each cell's diagonal gets the mean of the two films.
            const double held = *fixedTemperature_, film = (sides[0].film + sides[1].film) / 2;
            return {held, {held, held}, {film, film}};
        }
        if (thicknessPerTime_ == 0 && !(sides[0].film > 0 || sides[1].film > 0)) {
            const double plate = middle_.faceTemperatures[i]; // nothing ties it to anything
            return {plate, {plate, plate}, {}};
        }

        std::array<ThinWallSide, 2> wall;
        std::array<double, 2> start{};
        for (int k = 0; k < 2; ++k) {
            const Side& side = sides[k];
            wall[k].core = side.core;
            wall[k].surface.tie(side.film, side.temperature + kelvin);
            // A side radiates where its cell is air and its surface has that face.
            if (side.surface->radiantExchange.emission > 0 && side.film > 0 && grid_.isFlowCell(side.cell) &&
                side.surface->ownsFace(i))
                wall[k].surface.radiation = side.surface->radiantExchange * scale;
            const std::vector<float>& stored = side.surface->faceTemperatures;
            start[k] = (stored.empty() ? side.temperature : stored[i]) + kelvin;
        }
        const ThinWallTemperatures result = thinWallTemperatures(tolerance, core(i, area), wall, start);
        return {result.core - kelvin, {result.surfaces[0] - kelvin, result.surfaces[1] - kelvin},
                result.slopes};
    }

    /// What the middle of the plate keeps and is given, in kelvin.
    SurfaceBalance core(int i, double area) const
    {
        SurfaceBalance core;
        const double absorbed = middle_.faceRadiationDataB.empty() ? 0 : middle_.faceRadiationDataB[i];
        core.supply = (area * heatFlux_ + absorbed) / specificHeat_;
        if (thicknessPerTime_ > 0) {
            // A radiating plate takes its capacity at the temperature that it has reached so far in this step; a
            // plate solved apart from the radiation takes it at the temperature of the step before.
            const float before = middle_.previousFaceTemperatures[i], now = middle_.faceTemperatures[i];
            const float at = flows_ == PlateFlows::Relaxed ? now : before;
            core.tie(area * thicknessPerTime_ * material_->densityAt(at) * material_->specificHeatAt(at) /
                         specificHeat_,
                     before + Psychrometry::zeroCelsius);
        }
        return core;
    }

    std::optional<double> givenCoefficient(int cell) const
    {
        if (transfer_ && transfer_->hasFluidCoefficient() && grid_.isFlowCell(cell))
            return transfer_->fluidCoefficient / specificHeat_;
        if (transfer_ && transfer_->hasSolidCoefficient() && grid_.isSolidCell(cell))
            return transfer_->solidCoefficient / specificHeat_;
        return {};
    }

    Side sideOf(int i, int cell, int axis, double area, float temperature) const
    {
        FaceRegion* surface = faces_.first->cells[i] == cell ? faces_.first : faces_.second;
        const bool inFlow = grid_.isFlowCell(cell);
        double resistance = halfResistance_;
        if (const auto* own = surface->attribute<ThermalResistance>(ThermalResistance::listType))
            resistance += own->scaledValue(specificHeat_,
                                           inFlow ? ThermalResistance::Side::Second : ThermalResistance::Side::First);
        const double core = resistance > 0 ? area / resistance : infiniteConductance;
        if (grid_.isDummyCell(cell)) // nothing is solved there, so heat that went in would be lost
            return {surface, cell, temperature, 0, core};
        if (const auto given = givenCoefficient(cell)) // from the cell to the middle
            return {surface, cell, temperature, area * *given, infiniteConductance};

        double film = halves_.conductance(cell, axis, temperature);
        if (inFlow && !surface->wallHeatCoefficients.empty())
            film = std::max<double>(halves_.laminarConductance(cell, axis, temperature),
                                    surface->wallHeatCoefficients[i] * surface->wallTangentialSpeeds[i]);
        return {surface, cell, temperature, area * (film + tinyConductance), core};
    }

    /// Keeps the side's temperature and heat flow, and returns the flow to apply.
    double record(int i, const Side& side, double surfaceTemperature, double heat) const
    {
        FaceRegion& surface = *side.surface;
        if (surface.faceTemperatures.empty() || surface.faceValues.empty())
            return heat;
        heat = std::lerp(surface.faceValues[i] / specificHeat_, heat, relaxation_);
        surface.faceTemperatures[i] = static_cast<float>(surfaceTemperature);
        surface.faceValues[i] = static_cast<float>(heat * specificHeat_);
        return heat;
    }

    template <class Equation>
    void addFace(int i, const Equation& equation)
    {
        const int face = middle_.faces[i], axis = grid_.faceDirection(face);
        const double area = grid_.faceAreaSeenFrom(face, middle_.cells[i]);
        const auto [low, high] = grid_.faceCells(face);
        const std::array sides{sideOf(i, low, axis, area, equation.x[low]),
                               sideOf(i, high, axis, area, equation.x[high])};
        const auto [temperature, surfaces, slopes] = balance(i, area, sides);
        middle_.faceTemperatures[i] = static_cast<float>(temperature);
        const bool counts = !grid_.isHaloCell(middle_.cells[i]);
        if (counts)
            plateTemperatures_.add(static_cast<float>(temperature), area);

        for (int k = 0; k < 2; ++k) {
            const Side& side = sides[k];
            const double surfaceTemperature = surfaces[k], heat = side.film * (surfaceTemperature - side.temperature);
            if (counts)
                (side.surface == faces_.first ? firstSurface_ : secondSurface_)
                    .add(static_cast<float>(surfaceTemperature), area);

            // The plate's heat takes the place of the direct flow between the cells. Their coupling stays in the
            // matrix, where it only guides the correction; implicitly the diagonal gets what it lacks of the true
            // slope, relaxed it gets nothing but a held plate's films.
            const double coupling = matrix_.GetNeighbourCoefficient(side.cell, axis, k == 0 ? highSide : lowSide, face);
            const double direct = coupling * (sides[1 - k].temperature - side.temperature);
            const double diagonal = fixedTemperature_              ? slopes[k]
                                    : flows_ == PlateFlows::Relaxed ? 0.0
                                                                   : std::max(slopes[k] - coupling, 0.0);
            equation.addSources(side.cell, diagonal, record(i, side, surfaceTemperature, heat) - direct);
        }
    }

    CompositeRegion& object_;
    const SolutionMatrix& matrix_;
    const ComputationalGrid& grid_;
    const ThinSolidFaces faces_;
    FaceRegion& middle_;
    const HalfCells halves_;
    const HeatTransfer* transfer_;
    const Material* material_;
    const double specificHeat_;
    const PlateFlows flows_;
    double halfResistance_ = 0;
    double thicknessPerTime_ = 0; ///< m/s; 0 when the plate stores no heat
    double relaxation_ = 1;
    double heatFlux_ = 0; ///< W/m²
    std::optional<double> fixedTemperature_;
    WeightedRange plateTemperatures_, firstSurface_, secondSurface_;
};

} // namespace

void applyThinSolidConduction(std::span<CompositeRegion* const> plates, SolutionMatrix& matrix, PlateFlows flows)
{
    Mpi::Reduction reduction;
    std::deque<ThinSolid> solids;
    for (CompositeRegion* plate : plates)
        if (const ThinSolidFaces faces = plate->GetThinSolidFaces(); faces.first && faces.second && faces.resistance) {
            ThinSolid& solid = solids.emplace_back(*plate, faces, matrix, flows);
            matrix.VisitEquation([&](const auto& equation) { solid.addTo(equation); });
            solid.reduceWith(reduction);
        }
    reduction.run();
    for (const ThinSolid& solid : solids)
        solid.storeTemperatures();
}

bool heatsAsThinSolid(const BndrySource& source)
{
    const CompositeRegion* object = source.region->asComposite();
    return object && source.kind == RegionAttributeType::Heat && object->IsThinSolid() &&
           !object->HasResistanceHeat() && !object->HasSurfaceHeat();
}

void sumThinSolidRadiation(const CompositeRegion& plate)
{
    FaceRegion* middle = plate.GetThinSolidConductionFace();
    if (!middle)
        return;
    double absorbed = 0;
    for (std::size_t i = 0; i < middle->faceRadiationDataB.size(); ++i)
        if (const int cell = middle->cells[i];
            !middle->grid->isHaloCell(cell) && !middle->grid->isBoundaryFaceOfCell(middle->faces[i], cell))
            absorbed += middle->faceRadiationDataB[i];
    middle->monitor.values[Monitor::SolarDissipation] = static_cast<float>(Mpi::sum(absorbed));
}

} // namespace Ventrix
