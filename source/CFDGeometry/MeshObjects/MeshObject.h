#pragma once

#include "CFDGeometry/Vector.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace CFDGeometry {

using Colour = std::array<std::uint8_t, 4>;
inline constexpr Colour defaultColour{255, 128, 128, 128};

/// A named piece of geometry in the tree that a ".mobj" text file holds. Failures throw `std::runtime_error`.
class MeshObject {
public:
    virtual ~MeshObject() = default;
    virtual std::unique_ptr<MeshObject> clone() const = 0;
    virtual bool isLeaf() const { return true; }

    void setName(std::string newName) { name = std::move(newName); }
    void setParent(MeshObject* object) { parent = object; }
    virtual Colour getColor() const { return defaultColour; }
    virtual void setColor(Colour) {}

    /// Appends this object and those below it, parents first, and numbers each by its place in the list.
    virtual void collectObjects(std::vector<MeshObject*>& list);
    /// Lower, or raise, the point to the object's bounds.
    virtual void extendMinCorner(Point&) const {}
    virtual void extendMaxCorner(Point&) const {}

    void writeFile(const std::string& path) const;
    void readFile(const std::string& path);
    virtual std::ostream& write(std::ostream& stream) const = 0;
    /// The stream stands at the record's type line.
    virtual void read(std::istream& stream) = 0;

    std::string name;
    int number = -1;
    MeshObject* parent = nullptr;

protected:
    /// The class's name in messages.
    virtual const char* kind() const = 0;
};

/// An inner node of the tree, which owns its children.
class CompositeMeshObject final : public MeshObject {
public:
    std::unique_ptr<MeshObject> clone() const override;
    bool isLeaf() const override { return false; }
    void collectObjects(std::vector<MeshObject*>& list) override;
    void extendMinCorner(Point& corner) const override;
    void extendMaxCorner(Point& corner) const override;
    std::ostream& write(std::ostream& stream) const override;
    /// Also takes a lone surface record, as its only child.
    void read(std::istream& stream) override;

    std::size_t size() const { return children_.size(); }
    MeshObject* getObject(std::size_t index) const { return children_[index].get(); }
    const std::vector<std::unique_ptr<MeshObject>>& getObjects() const { return children_; }
    MeshObject& addObject(std::unique_ptr<MeshObject> object);
    MeshObject& addObjectCopy(const MeshObject& object) { return addObject(object.clone()); }
    void clear() { children_.clear(); }

private:
    const char* kind() const override { return "composite mesh object"; }
    void readChild(std::istream& stream);

    std::vector<std::unique_ptr<MeshObject>> children_;
};

} // namespace CFDGeometry
