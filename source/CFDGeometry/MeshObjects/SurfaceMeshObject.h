#pragma once

#include "CFDGeometry/MeshObjects/MeshObject.h"
#include "CFDGeometry/Surfaces/MeshSurface.h"

namespace CFDGeometry {

class SurfaceMeshObject;

/// A leaf of the tree, with a colour of its own.
class ColouredMeshObject : public MeshObject {
public:
    Colour getColor() const override { return colour_; }
    void setColor(Colour colour) override { colour_ = colour; }

protected:
    /// The lines of the type, the name and the colour.
    void writeHead(std::ostream& stream, std::string_view typeLine) const;
    void readHead(std::istream& stream);

private:
    Colour colour_ = defaultColour;
};

/// A named list of the elements of a surface object.
class RegionMeshObject final : public ColouredMeshObject {
public:
    std::unique_ptr<MeshObject> clone() const override { return std::make_unique<RegionMeshObject>(*this); }
    std::ostream& write(std::ostream& stream) const override;
    void read(std::istream& stream) override;

    SurfaceMeshObject* owner = nullptr;
    std::vector<int> elements;

private:
    const char* kind() const override { return "region mesh object"; }
};

/// A mesh surface with its regions.
class SurfaceMeshObject final : public ColouredMeshObject {
public:
    static constexpr std::string_view typeLine = "Surface Mesh Object";

    std::unique_ptr<MeshObject> clone() const override;
    void collectObjects(std::vector<MeshObject*>& list) override;
    void extendMinCorner(Point& corner) const override;
    void extendMaxCorner(Point& corner) const override;
    std::ostream& write(std::ostream& stream) const override;
    void read(std::istream& stream) override;

    MeshSurface* getSurface() const { return surface.get(); }
    RegionMeshObject& addRegion(RegionMeshObject region = {});
    void clearRegions() { regions.clear(); }

    std::unique_ptr<MeshSurface> surface = std::make_unique<MeshSurface>(); ///< never null
    int solidId = -1;                                                       ///< -1: of no solid
    std::vector<std::unique_ptr<RegionMeshObject>> regions;

private:
    const char* kind() const override { return "surface mesh object"; }
};

} // namespace CFDGeometry
