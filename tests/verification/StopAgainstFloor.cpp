#include "verification/StopAgainstFloor.h"

#include "Ventrix/Project/ConvergenceHistory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

using namespace EntityModel;

namespace Verification {

namespace {

/// The greatest share by which a converged answer may lie from its floor, and a balance stay open.
constexpr double farthestFromFloor = 0.01, openestBalance = 0.001;

bool hasUnit(const Attribute& attribute, std::string_view symbol)
{
    const Unit* unit = attribute.getDefinition().unit;
    return attribute.getKind() == Kind::Number && attribute.isDefined() && unit && unit->symbol == symbol;
}

/// Every figure in W, °C, Pa, m/s and m³/s of a group of results, by its path.
void collect(const CompositeAttribute& group, const std::string& path, Reported& reported)
{
    for (const auto& member : group.attributes()) {
        const std::string name = path + "/" + member->getType().getName();
        if (const CompositeAttribute* inner = member->getComposite(); inner && member->getKind() == Kind::Group)
            collect(*inner, name, reported);
        // The exergy of the air is the difference of two large figures, and says nothing of how heat flows.
        else if (hasUnit(*member, "W") && member->getType().getName() != "Exergy Loss")
            reported.flows[name] = member->doubleVal();
        else if (hasUnit(*member, "C"))
            reported.temperatures[name] = member->doubleVal();
        else if (hasUnit(*member, "Pa"))
            reported.pressures[name] = member->doubleVal();
        else if (hasUnit(*member, "m/s"))
            reported.speeds[name] = member->doubleVal();
        else if (hasUnit(*member, "m3/s"))
            reported.volumeFlows[name] = member->doubleVal();
    }
}

/// 0 where the entity has no such result, or it is not set.
double resultOr(const Entity& entity, const char* result)
{
    const Attribute* figure = entity.findAttribute(AttributePath(std::string("Simulation Results.") + result));
    return figure && figure->isDefined() ? figure->doubleVal() : 0;
}

/// Whether the entity is the space of the model: a room, a test chamber, or a chassis that stands alone.
bool isSpace(const Entity& entity)
{
    const std::string type = entity.getType().getName();
    const bool isOuter = !entity.hasAncestor(Room_t) && !entity.hasAncestor(Test_Chamber_t);
    return type == "Room" || type == "Test Chamber" || (type == "Chassis" && isOuter);
}

/// Whether a sheet lies in an outer side of the room that holds it: what passes through it enters or leaves the model.
bool isInOuterSide(const Entity& sheet)
{
    const Entity& room = *sheet.getOwnerEntity();
    if (!isSpace(room))
        return false;
    constexpr std::array<const char*, 3> locations = {"X Location", "Y Location", "Z Location"},
                                         sizes = {"Width", "Height", "Depth"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (sheet.number(sizes[axis]) != 0)
            continue;
        // Heights are from the top of a raised floor, and the room's height is from there to its ceiling.
        const Entities raisedFloors = room.getOwnedChildEntitiesOfType(Raised_Floor_t, false);
        const double low = axis == 1 && !raisedFloors.empty() ? -raisedFloors.front()->number(Height_t) : 0;
        const double at = sheet.number(locations[axis]);
        return std::abs(at - low) < 1e-9 || std::abs(at - room.number(sizes[axis])) < 1e-9;
    }
    throw std::runtime_error(sheet.getName() + " is not a sheet");
}

struct Farthest {
    double share = 0;
    std::string figure; ///< that lies farthest

    friend std::ostream& operator<<(std::ostream& out, const Farthest& f) { return out << f.figure << ": " << f.share; }
};

/// The greatest difference of two reports' figures, over `scale` of each of the floor's.
template <class Scale>
Farthest farthest(const std::map<std::string, double>& stop, const std::map<std::string, double>& floor, Scale scale)
{
    Farthest greatest;
    for (const auto& [name, atFloor] : floor) {
        const auto atStop = stop.find(name);
        // A figure that the stop does not report is as far as can be.
        const double share = atStop == stop.end() ? INFINITY : std::abs(atStop->second - atFloor) / scale(atFloor);
        if (share > greatest.share)
            greatest = {share, fmt::format("{} {:.6g} at the stop, {:.6g} at the floor", name,
                                           atStop == stop.end() ? NAN : atStop->second, atFloor)};
    }
    return greatest;
}

/// Measures and judges the stop against the floor that `goOn` reaches from it, which gives the iterations from the
/// start to the floor and whether it converged there.
void judge(const std::string& caseName, const Support::ModelUnderTest& model, int iterations, bool converged,
           const std::function<std::pair<int, bool>()>& goOn)
{
    const Reported stop = reportOf(model.modelEntity(), iterations, converged);
    const double factor = model.control().number(Termination_Factor_t);
    model.control().setSIValue(Termination_Factor_t, factor * 1e-4);
    model.control().setSIValue(Number_of_Iterations_t, stop.iterations + 2000);
    const auto [floorIterations, settled] = goOn();
    const Reported floor = reportOf(model.modelEntity(), floorIterations, settled);
    double lowest = INFINITY, highest = -INFINITY, greatestFlow = 0;
    for (const auto& [name, value] : floor.temperatures) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    for (const auto& [name, value] : floor.flows)
        greatestFlow = std::max(greatestFlow, std::abs(value));
    const double rise = std::max(highest - lowest, 1e-3);
    // A flow of less than a hundredth of the model's power is compared with that hundredth: its share of itself says
    // nothing of the balance.
    const double flowScale = std::max({floor.power, greatestFlow * 1e-6, 1e-9}) * 0.01;
    const Farthest flows =
        farthest(stop.flows, floor.flows, [&](double v) { return std::max(std::abs(v), flowScale); });
    const Farthest temperatures = farthest(stop.temperatures, floor.temperatures, [&](double) { return rise; });
    // A pressure, speed or volume flow against itself at the floor, or, where it is less, against a hundredth of the
    // greatest of its kind there: one near the ambient pressure or at rest has no scale of its own.
    const auto ofItsKind = [&](const std::map<std::string, double>& atStop, const std::map<std::string, double>& atFloor) {
        double greatest = 0;
        for (const auto& [name, value] : atFloor)
            greatest = std::max(greatest, std::abs(value));
        const double least = std::max(greatest * 0.01, 1e-12);
        return farthest(atStop, atFloor, [&](double v) { return std::max(std::abs(v), least); });
    };
    const Farthest pressures = ofItsKind(stop.pressures, floor.pressures),
                   speeds = ofItsKind(stop.speeds, floor.speeds),
                   volumeFlows = ofItsKind(stop.volumeFlows, floor.volumeFlows);
    const double power = std::max(floor.power, 1e-9);
    const double stopBalance = stop.balance / power, floorBalance = floor.balance / power;
    fmt::print("SETTLE {} stop={} converged={} floor={} flows={:.3g} temperatures={:.3g} pressures={:.3g} "
               "speeds={:.3g} volume-flows={:.3g} balance={:.3g} floor-balance={:.3g} power={:.6g}\n",
               caseName, stop.iterations, stop.converged ? "yes" : "no", floor.iterations, flows.share,
               temperatures.share, pressures.share, speeds.share, volumeFlows.share, stopBalance, floorBalance,
               floor.power);
    EXPECT_TRUE(stop.converged) << "The default stop was not reached";
    EXPECT_LE(flows.share, farthestFromFloor)
        << "The heat flows at the default stop lie far from the floor's: " << flows;
    EXPECT_LE(temperatures.share, farthestFromFloor)
        << "The temperatures at the default stop lie far from the floor's: " << temperatures;
    EXPECT_LE(pressures.share, farthestFromFloor)
        << "The pressures at the default stop lie far from the floor's: " << pressures;
    EXPECT_LE(speeds.share, farthestFromFloor) << "The speeds at the default stop lie far from the floor's: " << speeds;
    EXPECT_LE(volumeFlows.share, farthestFromFloor)
        << "The volume flows at the default stop lie far from the floor's: " << volumeFlows;
    EXPECT_LE(std::abs(stopBalance), openestBalance)
        << "The reported results leave so much of the heat unaccounted: " << stop.balance << " W of" << stop.terms;
    EXPECT_LE(std::abs(floorBalance), openestBalance)
        << "At the floor, the results leave so much unaccounted: " << floor.balance << " W of" << floor.terms;
}

} // namespace

Reported reportOf(const Entity& model, int iterations, bool converged)
{
    Reported reported{.iterations = iterations, .converged = converged};
    const Entity& control = *EntityFetcher::getSolutionControl(&model);
    const double rhoCp = control.number("Air.Density") * control.number("Air.Specific Heat");
    const auto add = [&](const Entity& entity, const char* what, double heat, bool isSource) {
        reported.balance += heat;
        if (isSource || heat > 0)
            reported.power += heat;
        if (heat != 0)
            reported.terms += fmt::format("\n  {} {}: {:.6g} W", entity.getName(), what, heat);
    };
    for (const Entity* entity : model.getSubtree()) {
        if (const Attribute* results = entity->findAttribute(Simulation_Results_t))
            collect(*results->getComposite(), entity->getName(), reported);
        const std::string type = entity->getType().getName();
        if (isSpace(*entity) && !entity->hasAncestor(Room_t) && !entity->hasAncestor(Test_Chamber_t))
            add(*entity, "power", entity->number(Total_Power_t), true);
        // Through walls and windows, and what radiates through the outer vents and open sides
        add(*entity, "heat flow", resultOr(*entity, "Heat Flow"), false);
        if (type == "Air Cooling Unit")
            add(*entity, "removed", -resultOr(*entity, "Heat Removed"), false);
        // What the air brings in, at 0 °C; the openings' terms alone have no meaning, only their sum.
        const bool isOuterSheet = type == "Vent" || type == "Fan";
        if ((isOuterSheet && isInOuterSide(*entity)) || (type == "Wall" && entity->choice(Side_Type_t) == Open_t)) {
            // Of an opening or an open side, which may pass air both ways, the flow and the temperature of each way
            const double inflow = resultOr(*entity, "Volume Flow In"),
                         outflow = inflow - resultOr(*entity, "Volume Flow");
            const Attribute* bothWays = entity->findAttribute(AttributePath("Simulation Results.Volume Flow In"));
            const double carried =
                bothWays && bothWays->isDefined()
                    ? rhoCp * (inflow * resultOr(*entity, "Mean Temperature In") -
                               outflow * resultOr(*entity, "Mean Temperature Out"))
                    : rhoCp * resultOr(*entity, "Volume Flow") * resultOr(*entity, "Air Temperature");
            reported.balance += carried;
            reported.terms += fmt::format("\n  {} air: {:.6g} W", entity->getName(), carried);
        }
        if (type == "Solid Obstruction" || type == "Component" || type == "PCB" || type == "Electrical Contact")
            add(*entity, "Joule heat", resultOr(*entity, "Joule Heat"), true);
        // The total power of the space leaves out a source whose heat follows its temperature.
        if (type == "Heat Source" && entity->isYes(Temperature_Dependent_Heat_Dissipation_t))
            add(*entity, "heat released", resultOr(*entity, "Heat Released"), true);
    }
    add(control, "sunlight", resultOr(control, "Solar Gain"), true);
    return reported;
}

void verifyAgainstFloor(const std::string& name, Support::GeneratedModel& model)
{
    const int iterations = model.iterations;
    judge(name, model, iterations, model.converged, [&] {
        model.options.continueSolution = true;
        model.solve(Support::GeneratedModel::Convergence::Optional);
        EXPECT_TRUE(model.generation.continued) << "The solve to the floor began anew";
        return std::pair(iterations + model.iterations, model.converged);
    });
}

void verifyAgainstFloor(const std::string& name, Support::NestrelRun& model,
                        const Support::NestrelRun::Options& options)
{
    // On more than one rank the progress is not printed: the store's record of the residuals counts the iterations.
    const auto iterations = [&] {
        std::ifstream record(model.store.getFileName("convergence"));
        int count = 0;
        Ventrix::forEachResidualRecord(record, [&](const auto&, const auto&) { ++count; });
        return count;
    };
    judge(name, model, iterations(), model.status() == "Converged", [&] {
        model.save();
        if (const int code = model.run(options))
            throw std::runtime_error("Nestrel ended with " + std::to_string(code) + ":\n" + model.output);
        return std::pair(iterations(), model.status() == "Converged");
    });
}

} // namespace Verification
