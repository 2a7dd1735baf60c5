#include "Rovarozez/Commands/CadImportCommand.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/Units.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Zip/OutputFile.h"
#include "Rovarozez/Commands/BoardReaders.h"

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <QDir>

#include <fmt/format.h>

#include <numeric>

namespace CommandProcessor {

using namespace EntityModel;
using Geometry::Vec3;
namespace Path = FileSystem::Path;

namespace {

/// Corners in double precision, as ASCII files and OBJ files may give them.
struct MeshTraits : OpenMesh::DefaultTraits {
    using Point = OpenMesh::Vec3d;
    using Normal = OpenMesh::Vec3d;
};
using Mesh = OpenMesh::TriMesh_ArrayKernelT<MeshTraits>;
using Triangle = std::array<Vec3, 3>;

/// The triangles of the file, each separate part alone when `subdivide`: parts share no corner.
std::vector<std::vector<Triangle>> readParts(const std::string& path, bool subdivide)
{
    Mesh mesh;
    OpenMesh::IO::Options options;
    if (!OpenMesh::IO::read_mesh(mesh, path, options) || mesh.n_faces() == 0)
        throw std::runtime_error("Failed to read any triangles from " + path);
    // Union-find over the corners: the faces of a part are linked through the corners they share.
    std::vector<std::size_t> parent(mesh.n_vertices());
    std::iota(parent.begin(), parent.end(), 0);
    const std::function<std::size_t(std::size_t)> root = [&](std::size_t v) {
        while (parent[v] != v)
            v = parent[v] = parent[parent[v]];
        return v;
    };
    for (const auto face : mesh.faces()) {
        std::size_t first = std::size_t(-1);
        for (const auto vertex : mesh.fv_range(face)) {
            const std::size_t v = root(std::size_t(vertex.idx()));
            if (first == std::size_t(-1))
                first = v;
            else
                parent[v] = first;
        }
    }
    std::map<std::size_t, std::size_t> partOf;
    std::vector<std::vector<Triangle>> parts;
    for (const auto face : mesh.faces()) {
        Triangle triangle;
        std::size_t corner = 0;
        std::size_t part = 0;
        for (const auto vertex : mesh.fv_range(face)) {
            const auto p = mesh.point(vertex);
            triangle[corner++] = {p[0], p[1], p[2]};
            part = root(std::size_t(vertex.idx()));
        }
        if (!subdivide)
            part = 0;
        const auto [found, added] = partOf.emplace(part, parts.size());
        if (added)
            parts.emplace_back();
        parts[found->second].push_back(triangle);
    }
    return parts;
}

Vec3 lowCorner(const std::vector<Triangle>& triangles)
{
    Vec3 low{1e300, 1e300, 1e300};
    for (const Triangle& triangle : triangles)
        for (const Vec3& p : triangle)
            for (int axis = 0; axis < 3; ++axis)
                low[axis] = std::min(low[axis], p[axis]);
    return low;
}

/// An ASCII STL of the triangles moved by `-low`, written whole or not at all.
void writeStl(const std::vector<Triangle>& triangles, const Vec3& low, const std::string& path)
{
    FileSystem::OutputFile file(path);
    file << "solid part\n";
    for (const Triangle& t : triangles) {
        const Vec3 n = normalized(cross(t[1] - t[0], t[2] - t[0]));
        file << fmt::format("facet normal {} {} {}\nouter loop\n", n.x, n.y, n.z);
        for (const Vec3& p : t)
            file << fmt::format("vertex {} {} {}\n", p.x - low.x, p.y - low.y, p.z - low.z);
        file << "endloop\nendfacet\n";
    }
    file << "endsolid part\n";
    file.commit();
}

std::string fixed(double value, const std::string& unit)
{
    return unit.empty() ? fmt::format("{:f}", value) : fmt::format("{:f} {}", value, unit);
}

} // namespace

PlacementOptions PlacementOptions::read(const QJsonObject& options)
{
    PlacementOptions placement;
    if (options.contains("locationUnits"))
        placement.unit = textOf(options["locationUnits"]);
    placement.x = options["xLocation"].toDouble();
    placement.y = options["yLocation"].toDouble();
    placement.z = options["zLocation"].toDouble();
    placement.rotationOrder = textOf(options["rotationOrder"]);
    placement.angles[0] = options["rotationAngle1"].toDouble();
    placement.angles[1] = options["rotationAngle2"].toDouble();
    placement.angles[2] = options["rotationAngle3"].toDouble();
    return placement;
}

void PlacementOptions::apply(Entity& entity, const Vec3& low) const
{
    // The offset is in m; the text keeps the unit that the options give. A unit word that names no length unit is
    // refused here rather than written through unchanged: the location texts would carry a word that no reader of the
    // model understands, and the part's own corner (in m) could not be added in that unit, so every obstruction would
    // land somewhere that the options did not ask for.
    const EntityModel::Unit* lengthUnit = EntityModel::findUnit(unit);
    if (!lengthUnit)
        throw ModelError("Unknown locationUnits " + unit);
    const double perMetre = lengthUnit->fromSI(1);
    EntityEditor::setValue(entity, X_Location_t, fixed(x + low.x * perMetre, unit));
    EntityEditor::setValue(entity, Y_Location_t, fixed(y + low.y * perMetre, unit));
    EntityEditor::setValue(entity, Z_Location_t, fixed(z + low.z * perMetre, unit));
    if (rotationOrder.empty())
        return;
    try {
        // The order and the three angles turn an object only by the ordered mechanism; the model's default turns it by
        // one angle about its base.
        EntityEditor::setValue(entity, Rotation_Mechanism_t, "Ordered");
        EntityEditor::setValue(entity, Rotation_Order_t, rotationOrder);
        EntityEditor::setValue(entity, Angle_1_t, fixed(angles[0], {}));
        EntityEditor::setValue(entity, Angle_2_t, fixed(angles[1], {}));
        EntityEditor::setValue(entity, Angle_3_t, fixed(angles[2], {}));
    } catch (const std::exception& error) {
        throw ModelError(std::string("Failed to set rotation. ") + error.what());
    }
}

bool Import3DCADCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("cadFilename", &result);
    result.addMessage(registeredName() + " from " + displayPath(path) + " into " + model.description(testing));
    if (path.empty())
        result.addError("CAD file not specified.");
    if (path.empty() || !FileSystem::File::exists(path))
        return result.fail("CAD file does not exist.");
    if (!loadModel(model, result))
        return false;
    // The suite reads triangles of STL and OBJ files only; a file of another kind is said so by its extension, where a
    // missing reader would otherwise fail the command with no reason given.
    const std::string extension = Path::getExtension(path);
    if (extension != ".stl" && extension != ".obj")
        return result.fail("No CAD reader for " + extension);

    Entity& root = *model.rootEntity();
    Entity* owner = EntityFetcher::getBoundingEntity(&root);
    const bool subdivide = boolOption("subdivide", true) && extension == ".stl";
    // A part is read straight into a solid of the model, whose shape is its own triangle file: there are no faces to
    // make objects of, so "convertFaces" has nothing to choose.
    const bool convert = boolOption("convertSolids", true);
    const TypeRef type = convert ? Solid_Obstruction_t : TypeRef("Solid Definition");
    const std::vector<EntityLink*> links = owner ? owner->getAvailableEntityLinks(type) : std::vector<EntityLink*>{};
    if (links.empty())
        return result.fail("The model has no place for " + type.getName() + "s.");

    // The solids are kept in the model's own folder, named after the CAD file. Every model of a run has a file: a
    // command without one fails before it gets here, and one whose file is missing is not loaded. So no model needs
    // the folder under the user's application folder that a model never saved would take.
    const std::string cache = Path::join(Path::stripExtension(model.filename()), "ImportedGeometry");
    const std::string stem = Path::stripExtension(Path::getLastToken(path));
    const std::string relativeCache =
        Path::join(Path::getLastToken(Path::stripExtension(model.filename())), "ImportedGeometry");

    // Each part gets a file of its own: one that an earlier import wrote may be named by its objects, so it is never
    // written over, and the files of a failed import are taken away again.
    std::vector<std::string> written;
    const auto freshFile = [&](const std::string& name) {
        const std::string good = Path::makeGoodFileName(name);
        std::string file = good + ".stl";
        for (int n = 2; FileSystem::File::exists(Path::join(cache, file)); ++n)
            file = fmt::format("{}_{}.stl", good, n);
        return file;
    };
    // A failed import takes back all that it added, obstructions placed or turned before the failure too: a later
    // command of the run that saves the model would otherwise store half an import.
    const bool imported = editInOneStep(model, [&] {
        try {
            const std::vector<std::vector<Triangle>> parts = readParts(path, subdivide);
            if (subdivide) {
                result.addMessage("Subdivide the solid definition.");
                if (parts.size() > 1)
                    result.addMessage(fmt::format("Subdivided into {} parts.", parts.size()));
            }
            if (!QDir().mkpath(QString::fromStdString(cache)))
                throw std::runtime_error("Failed to create " + cache);
            if (convert)
                result.addMessage("Convert the solid definitions into solid obstructions.");
            const PlacementOptions placement = PlacementOptions::read(options());
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const std::string name = parts.size() > 1 ? fmt::format("{} {}", stem, i + 1) : stem;
                const std::string file = freshFile(name);
                const Vec3 low = lowCorner(parts[i]);
                writeStl(parts[i], low, Path::join(cache, file));
                written.push_back(Path::join(cache, file));
                EntityPtr solid = modelDataFactory().createNewEntity(type, name);
                solid->setValue(TypeRef("STL File"), Path::join(relativeCache, file));
                Entity& added = EntityEditor::addEntity(*owner, links.front()->getPath(), std::move(solid));
                // A solid definition is not placed by the options, but it keeps the place of its triangles, which
                // its file holds moved to the origin.
                if (convert)
                    placement.apply(added, low);
                else
                    PlacementOptions{}.apply(added, low);
            }
            return true;
        } catch (const std::exception& error) {
            return result.fail(error.what());
        }
    });
    model.removeGeometry();
    if (!imported)
        for (const std::string& file : written)
            FileSystem::File::remove(file);
    return imported && saveIfAsked(model, result);
}

namespace {

std::optional<BoardFileType> boardFileType(const std::string& text)
{
    static const std::pair<const char*, BoardFileType> types[] = {{"IDF", BoardFileType::IDF},
                                                                  {"IDX", BoardFileType::IDX},
                                                                  {"ODB++", BoardFileType::ODB},
                                                                  {"IPC 2581", BoardFileType::IPC2581}};
    for (const auto& [name, type] : types)
        if (text == name)
            return type;
    return std::nullopt;
}

std::string curveText(const std::vector<Geometry::Vec2>& points)
{
    std::string text;
    for (const Geometry::Vec2& p : points)
        text += fmt::format("{}{:.12g},{:.12g}", text.empty() ? "" : ", ", p.x, p.y);
    return text + " <m,m>";
}

/// The options of the reader of that kind; none for a reader that has none.
EntityPtr boardReaderOptions(BoardFileType type)
{
    if (!boardCarriesVias(type))
        return nullptr;
    return modelDataFactory().createNewEntity(TypeRef("PCB Import Options"), "Options");
}

/// The board as entities of the model: a polygon of its outline, in the board's plan (x along x, y along z), with
/// its cut-outs, layers, components and vias.
EntityPtr boardEntity(const Board& board)
{
    DataFactory& factory = modelDataFactory();
    EntityPtr pcb = factory.createNewEntity(PCB_t, board.name);
    pcb->setValue(Shape_t, "Polygon");
    pcb->setValue(Outline_t, curveText(board.outline));
    pcb->setSIValue(TypeRef("Thickness"), board.thickness);
    for (std::size_t i = 0; i < board.cutouts.size(); ++i) {
        EntityPtr cutout = factory.createNewEntity(TypeRef("PCB Cut-out"), fmt::format("Cut-out {}", i + 1));
        cutout->setValue(Outline_t, curveText(board.cutouts[i]));
        pcb->link(TypeRef("Cut-outs")).insert(std::move(cutout));
    }
    for (const BoardLayer& layer : board.layers) {
        EntityPtr entity = factory.createNewEntity(TypeRef("PCB Layer"), layer.name);
        entity->setValue(TypeRef("Layer Function"), layer.function);
        if (layer.thickness > 0)
            entity->setSIValue(TypeRef("Thickness"), layer.thickness);
        pcb->link(TypeRef("Layers")).insert(std::move(entity));
    }
    for (const BoardComponent& component : board.components) {
        EntityPtr entity = factory.createNewEntity(Component_t, component.designator);
        entity->setValue(Reference_Designator_t, component.designator);
        if (!component.type.empty())
            entity->setValue(TypeRef("Component Type"), component.type);
        entity->setValue(TypeRef("Model"), component.package);
        entity->setValue(TypeRef("Origin Point"), "Centre");
        entity->setSIValue(X_Location_t, component.place.x);
        entity->setSIValue(Z_Location_t, component.place.y);
        entity->setSIValue(Angle_t, component.rotation);
        entity->setValue(TypeRef("Board Side"), component.bottom ? "Bottom" : "Top");
        // A package that the design gives no size keeps the type's own.
        if (component.size.x > 0 && component.size.y > 0) {
            entity->setSIValue(Width_t, component.size.x);
            entity->setSIValue(Depth_t, component.size.y);
        }
        if (component.height > 0)
            entity->setSIValue(Height_t, component.height);
        pcb->link(Components_t).insert(std::move(entity));
    }
    // A via goes through the board: its base on the board's bottom face, its height the board's thickness.
    for (std::size_t i = 0; i < board.vias.size(); ++i) {
        const BoardVia& via = board.vias[i];
        EntityPtr entity = factory.createNewEntity(TypeRef("Via"), fmt::format("Via {}", i + 1));
        entity->setValue(TypeRef("Origin Point"), "Centre");
        entity->setSIValue(X_Location_t, via.place.x);
        entity->setSIValue(Z_Location_t, via.place.y);
        entity->setValue(Shape_t, "Cylinder");
        entity->setSIValue(Diameter_t, via.diameter);
        entity->setSIValue(Height_t, board.thickness);
        pcb->link(TypeRef("Vias")).insert(std::move(entity));
    }
    return pcb;
}

} // namespace

bool ImportPCBCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    bool refused = false;
    if (getFormatExtension(model.filename()) != "equipment") {
        result.addError("This command only supports .equipment models. " + model.filename());
        refused = true;
    }
    const std::string path = fileOption("pcbFilename", &result);
    result.addMessage(registeredName() + " from " + displayPath(path) + " into " + model.description(testing));
    const std::optional<BoardFileType> type = boardFileType(textOption("fileType"));
    if (!type) {
        result.addError("PCB file type not specified.");
        refused = true;
    }
    if (path.empty()) {
        result.addError("PCB file not specified.");
        refused = true;
    }
    if (path.empty() || !FileSystem::File::exists(path))
        return result.fail("PCB file does not exist.");
    if (refused || !loadModel(model, result))
        return false;

    Entity& root = *model.rootEntity();
    Entity* owner = EntityFetcher::getBoundingEntity(&root);
    const std::vector<EntityLink*> links = owner ? owner->getAvailableEntityLinks(PCB_t) : std::vector<EntityLink*>{};
    // Said before anything is read: a board with no place to go would otherwise be read and lost.
    if (links.empty())
        return result.fail("The model has no chassis or test chamber to hold a board.");
    const bool imported = editInOneStep(model, [&] {
        try {
            // "importVias" and the three keep-out options are set where the reader's options have them and skipped
            // where they do not: no reader here reads keep-outs, and only those whose format carries vias have that.
            const EntityPtr readerOptions = boardReaderOptions(*type);
            for (const auto& [attribute, option] : {std::pair{"Import Vias", "importVias"},
                                                    {"Import Component Keepouts", "importComponentKeepouts"},
                                                    {"Import Via Keepouts", "importViaKeepouts"},
                                                    {"Import Routing Keepouts", "importRoutingKeepouts"}})
                if (Attribute* found = readerOptions ? readerOptions->findAttribute(TypeRef(attribute)) : nullptr)
                    found->setValue(boolOption(option, std::string_view(option) == "importVias") ? "Yes" : "No");
            BoardReadOptions read;
            read.vias = readerOptions && getBoolValue(readerOptions.get(), TypeRef("Import Vias"));
            Board board = readBoard(*type, path, read);
            const ReferenceDesignatorMap types = readReferenceDesignatorMap(referenceDesignatorMapPath());
            for (BoardComponent& component : board.components)
                component.type = componentType(types, component.designator);
            EntityPtr pcb = boardEntity(board);
            const std::string level = boolOption("simplifiedLayers") ? "Simplified" : "Detailed";
            if (*type == BoardFileType::ODB || *type == BoardFileType::IPC2581)
                for (Entity* layer : pcb->link(TypeRef("Layers")).getEntities())
                    layer->setValue(TypeRef("Modelling Level"), level);
            Entity& added = EntityEditor::addEntity(*owner, links.front()->getPath(), std::move(pcb));
            PlacementOptions::read(options()).apply(added);
            // One line of what was read, so that a board read short of what its design holds shows in the log.
            result.addMessage(fmt::format("Board {} with {} components and {} layers.", board.name,
                                          board.components.size(), board.layers.size()));
            return true;
        } catch (const std::exception& error) {
            return result.fail(error.what());
        }
    });
    model.removeGeometry();
    return imported && saveIfAsked(model, result);
}

} // namespace CommandProcessor
