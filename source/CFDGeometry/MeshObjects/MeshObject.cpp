#include "CFDGeometry/MeshObjects/MeshObject.h"

#include "CFDGeometry/MeshObjects/SurfaceMeshObject.h"
#include "CFDGeometry/Surfaces/SurfaceRecords.h"

namespace CFDGeometry {
namespace {

constexpr std::string_view compositeTypeLine = "Composite Mesh Object";
/// Far beyond any real tree, and well within the stack. Each level is read by a call of its own, so a file nested
/// deeper, which only damage or malice writes, would end the program by overflowing the stack: it is refused instead.
constexpr int deepestNesting = 1000;

int depthOf(const MeshObject* object)
{
    int depth = 0;
    for (; object; object = object->parent)
        ++depth;
    return depth;
}

} // namespace

void MeshObject::collectObjects(std::vector<MeshObject*>& list)
{
    number = static_cast<int>(list.size());
    list.push_back(this);
}

void MeshObject::writeFile(const std::string& path) const
{
    SurfaceRecords::writeFile(path, kind(), [&](std::ostream& stream) { write(stream); });
}

void MeshObject::readFile(const std::string& path)
{
    SurfaceRecords::readFile(path, kind(), [&](std::istream& stream) { read(stream); });
}

std::unique_ptr<MeshObject> CompositeMeshObject::clone() const
{
    auto copy = std::make_unique<CompositeMeshObject>();
    static_cast<MeshObject&>(*copy) = *this;
    for (const auto& child : children_)
        copy->addObjectCopy(*child);
    return copy;
}

void CompositeMeshObject::collectObjects(std::vector<MeshObject*>& list)
{
    MeshObject::collectObjects(list);
    for (const auto& child : children_)
        child->collectObjects(list);
}

void CompositeMeshObject::extendMinCorner(Point& corner) const
{
    for (const auto& child : children_)
        child->extendMinCorner(corner);
}

void CompositeMeshObject::extendMaxCorner(Point& corner) const
{
    for (const auto& child : children_)
        child->extendMaxCorner(corner);
}

MeshObject& CompositeMeshObject::addObject(std::unique_ptr<MeshObject> object)
{
    object->setParent(this);
    return *children_.emplace_back(std::move(object));
}

std::ostream& CompositeMeshObject::write(std::ostream& stream) const
{
    stream << compositeTypeLine << '\n' << name << "\nNumber Of Objects: " << size() << '\n';
    for (const auto& child : children_)
        child->write(stream);
    return stream;
}

void CompositeMeshObject::read(std::istream& stream)
{
    using Utilities::anyWord;
    clear();
    if (CustomStreams::peekLine(stream) != compositeTypeLine) {
        readChild(stream);
        name = children_.front()->name + " assembly";
        return;
    }
    CustomStreams::readLine(stream);
    name = CustomStreams::readLine(stream);
    int count = 0;
    SurfaceRecords::scanNextLine(stream, "Error reading number of mesh objects!\n", anyWord, anyWord, anyWord, count);
    for (int child = 0; child < count; ++child)
        readChild(stream);
}

void CompositeMeshObject::readChild(std::istream& stream)
{
    if (depthOf(this) > deepestNesting)
        throw std::runtime_error("Error: Mesh objects are nested too deeply!\n");
    const std::string type = CustomStreams::peekLine(stream);
    std::unique_ptr<MeshObject> child;
    if (type == compositeTypeLine)
        child = std::make_unique<CompositeMeshObject>();
    else if (type == SurfaceMeshObject::typeLine)
        child = std::make_unique<SurfaceMeshObject>();
    else
        throw std::runtime_error("Error: Unknown object type!\n");
    child->setParent(this);
    child->read(stream);
    addObject(std::move(child));
}

} // namespace CFDGeometry
