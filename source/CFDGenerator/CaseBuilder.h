#pragma once

#include "CFDGenerator/CaseObjects.h"
#include "CFDGenerator/GridCutter.h"
#include "CFDGenerator/GridLayout.h"
#include "CFDGeometry/Shapes/Triangle.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <functional>
#include <map>

namespace ProjectData {
class ProjectStore;
}
namespace Ventrix {
class Environment;
class Heat;
class Project;
} // namespace Ventrix

namespace CFDGenerator {

/// Makes a solver store from boxes and rectangles in metres:
///
///     const Box duct{{0, 0, 0}, {2, 0.5, 0.5}};
///     CaseBuilder c(store, boxLayout(duct, {40, 10, 10}));
///     c.addWalls("Duct");
///     c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 0.25, .temperature = 18});
///     const int outlet = c.addOpening("Outlet", inside(duct, Side::XHigh)).index;
///     c.addHeatSource("Heater", {{0.5, 0, 0}, {0.7, 0.5, 0.5}}, 1000);
///     c.write();
///
/// The edge of the grid is closed, adiabatic and free of friction until something is put on it. Every region has its
/// final number in `index` when it is returned, and its attributes may be changed or added to until `write`. Flows and
/// heats keep their totals however the grid cuts a shape. Flow boundaries and grilles make holes in walls and surfaces,
/// in whichever order they are added; of two bodies the later has the cells they share. A shape that is left without
/// any cell or face throws std::runtime_error, which names it.
class CaseBuilder {
public:
    using CompositeRegion = Ventrix::CompositeRegion;
    using FaceRegion = Ventrix::FaceRegion;
    using VolumeRegion = Ventrix::VolumeRegion;

    CaseBuilder(const ProjectData::ProjectStore& store, const GridLayout& layout, const Physics& physics = {},
                const Numerics& numerics = {});
    ~CaseBuilder();

    /// For every setting that the builder does not offer.
    Ventrix::Project& project() { return *project_; }
    const Ventrix::ComputationalGrid& grid() const { return grid_; }
    const GridCutter& cutter() const { return cutter_; }
    /// Throws when it is not solved. A false time step that is set here is kept.
    Ventrix::Variable& variable(std::string_view name);

    /// Whether a body that has been added holds the cell, and whether the last such one is hollow.
    bool isInBody(int cell) const { return bodyCells_[cell]; }
    bool isHollow(int cell) const { return hollowCells_[cell]; }

    /// Gives the bodies that are added from now on a surface for each way that they face. Heat radiation needs that:
    /// it takes all of a surface to see the same.
    bool splitsSurfaces = false;

    // ---- Objects (CaseBuilderObjects.cpp)

    FaceRegion& addWall(const Label& label, const Rectangle& where, const Wall& wall = {});
    /// The same wall on each of these sides of the grid.
    CompositeRegion& addWalls(const Label& label, std::span<const Side> sides = allSides, const Wall& wall = {});
    CompositeRegion& addPartition(const Label& label, const Rectangle& where, const Partition& partition = {});
    FaceRegion& addFixedFlow(const Label& label, const Rectangle& where, const FixedFlow& flow);
    /// It lies on the edge of the grid, or on a body.
    FaceRegion& addOpening(const Label& label, const Rectangle& where, const Opening& opening = {});
    /// Its monitor counts what passes towards the side that it faces as inflow.
    FaceRegion& addGrille(const Label& label, const Rectangle& where, const Grille& grille);
    /// Member 0 is the volume, and the others its surface, if it has one within the grid.
    CompositeRegion& addObstruction(const Label& label, const Box& box, const Obstruction& obstruction = {});
    CompositeRegion& addObstruction(const Label& label, std::vector<int> cells, const Obstruction& obstruction);
    /// Members 0 to 2 are its junction, its case and its board side. Of the material only the heat capacity counts.
    CompositeRegion& addTwoResistorBody(const Label& label, const Box& box, const Obstruction& body,
                                        const TwoResistorBody& resistors);
    /// `power` is in W.
    VolumeRegion& addHeatSource(const Label& label, const Box& box, double power);
    /// A heat `model`, such as a cooling coil, takes the place of the equipment's heat and supply temperature.
    CompositeRegion& addEquipment(const Label& label, const Equipment& equipment, Ventrix::Heat* model = nullptr);

    // ---- More equipment (CaseBuilderEquipment.cpp)

    /// Supply i and return i of the cabinet are those of server i.
    CompositeRegion& addCabinet(const Label& label, const std::optional<Box>& body, std::span<const Server> servers);
    /// The coil takes the place of the unit's heat and supply temperature.
    CompositeRegion& addCoolingUnit(const Label& label, Equipment unit, const ControlledCoil& coil);
    /// It blows towards the side that the rectangle faces.
    CompositeRegion& addFan(const Label& label, const Rectangle& where, const Fan& fan);
    VolumeRegion& addPorousBlock(const Label& label, const Box& box, const PorousMedium& medium);

    // ---- Motion (CaseBuilderMotion.cpp)

    /// The walls among the object's members drag the air along. What is to push air needs a zone around it, which is
    /// solved in the object's frame, and whose own edge the motion must not cross.
    void setMotion(CompositeRegion& object, const ObjectMotion& motion, std::vector<int> zoneCells = {});

    // ---- Hybrid cells (CaseBuilderHybridCells.cpp)

    /// Lets the true surface of an obstruction, closed and facing outwards, cut the cells that it passes through. On a
    /// structured grid a solid that conducts stays in stair steps.
    void addHybridCells(const CompositeRegion& object, std::span<const CFDGeometry::Triangle> triangles);

    // ---- Regions and attributes, for objects of the caller's own

    /// What `addMembers` adds goes into the new composite, which is an object of its own.
    CompositeRegion& addComposite(const Label& label, const std::function<void()>& addMembers);
    /// These three belong to the object of the composite that is being filled.
    CompositeRegion& addPart(const Label& label, const std::function<void()>& addMembers);
    FaceRegion& addFaces(const Label& label, std::span<const FaceSide> faces);
    /// Heat does not diffuse through a volume that has no material, source or resistance.
    VolumeRegion& addVolume(const Label& label, std::vector<int> cells);

    /// A new attribute of the project.
    template <class T>
    T& addAttribute(const std::string& name)
    {
        T& attribute = attributes().emplace<T>();
        attribute.name = name;
        return attribute;
    }
    /// The same, attached to the region and named after it.
    template <class T>
    T& attach(Ventrix::Region& region)
    {
        T& attribute = addAttribute<T>(region.name);
        attribute.regionId = region.regionId;
        region.attach(attribute);
        return attribute;
    }
    /// Attaches an environment in which every variable has its initial value.
    Ventrix::Environment& attachEnvironment(Ventrix::Region& region);
    /// Equal solids share one.
    Ventrix::Material& material(const SolidMaterial& solid);

    // ---- The run

    /// Equal steps, in s. The fields are saved at the start, at every `saveEvery`-th step and at the last.
    void setTransient(double totalTime, double timeStep, int saveEvery = 0);
    /// The value at the centre of each cell; a velocity is taken on the cell's sides.
    void setInitialField(std::string_view name, const std::function<double(const Point&)>& valueAt);
    /// "VTK", for instance.
    void addExport(std::string_view format);

    /// Settles overlaps and chooses the false time steps, after `beforeFalseTimeSteps` has given the case what drives its
    /// air from outside its regions (the boundary fields of a zoom-in), which needs the regions' cells. Nothing can be
    /// added afterwards.
    void finish(const std::function<void(Ventrix::Project&)>& beforeFalseTimeSteps = {});
    /// Finishes the case, unless that has been done, and writes the store.
    void write();

private:
    enum class Identity { OwnObject, PartOfObject };

    Ventrix::AttributeLists& attributes();
    void place(std::unique_ptr<Ventrix::Region> region, const Label& label, Identity identity);
    CompositeRegion& fillComposite(const Label& label, Identity identity, const std::function<void()>& addMembers);
    /// The label with an identifier of its own.
    Label asObject(Label label);
    FaceRegion& addSurface(const Label& label, std::span<const FaceSide> faces, bool friction);
    FaceRegion& addFlowFaces(const Label& label, const Rectangle& where, const FixedFlow& flow);
    /// A return that takes back that share of the flow of these supplies.
    FaceRegion& addCoupledReturn(const Label& label, const Rectangle& where, std::vector<int> supplies, double share,
                                 double supplyFlow);
    CompositeRegion& addFlowPath(const Label& label, const std::optional<Box>& body,
                                 const std::function<void()>& addSupplies, const std::function<void()>& addReturns);
    void addBody(const std::string& name, std::vector<int> cells, const Obstruction& obstruction);
    void markBody(std::span<const int> cells, bool hollow);
    double areaOf(const FaceRegion& region) const;
    void writeMovingSurfaces() const;
    void dropCoveredHybridCells();
    void buildHybridCells();

    static constexpr double vertexTolerance = 1e-9; ///< m

    std::unique_ptr<Ventrix::Project> project_;
    Ventrix::ComputationalGrid& grid_;
    GridCutter cutter_;
    BitSet bodyCells_, hollowCells_;
    CompositeRegion* current_; ///< being filled; null after `write`
    int regionCount_ = 1;
    int objectCount_ = 0;
    Ventrix::RegionAttribute* blockage_ = nullptr;
    Ventrix::RegionAttribute* friction_ = nullptr;
    std::map<SolidMaterial, Ventrix::Material*> materials_;
    std::vector<const CompositeRegion*> movingObjects_;
};

} // namespace CFDGenerator
