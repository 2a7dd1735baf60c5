#pragma once

#include "EntityModel/EntityFetcher.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

// What the fixtures share that solve an entity model: GeneratedModel, SolvedModel and NestrelRun.
namespace Support {

inline std::string exampleText(const std::string& name)
{
    return readFile(sourcePath("examples/" + name));
}

/// A model of a room with those settings of the solution control, those of the room, and those contents.
inline std::string roomModel(const std::string& control, const std::string& room, const std::string& contents)
{
    return "<Room_Project><Solution_Control Name='Control' " + control + "/><Room Name='Room' " + room + ">" +
           contents + "</Room></Room_Project>";
}

/// Finds a model's entities and their results by name.
class ModelUnderTest {
public:
    EntityModel::Entity& operator[](std::string_view name) const
    {
        for (EntityModel::Entity* entity : modelRoot().getSubtree())
            if (entity->getName() == name)
                return *entity;
        throw std::runtime_error("The model has no " + std::string(name));
    }
    EntityModel::Attribute& resultOf(std::string_view entity, const std::string& name) const
    {
        return (*this)[entity]["Simulation Results." + name];
    }
    double result(std::string_view entity, const std::string& name) const { return resultOf(entity, name).doubleVal(); }

    /// The model's root, with every object and its results.
    const EntityModel::Entity& modelEntity() const { return modelRoot(); }
    EntityModel::Entity& control() const { return *EntityModel::EntityFetcher::getSolutionControl(&modelRoot()); }
    /// "Converged", "Not Converged", "Diverged" or "Not Solved".
    std::string status() const { return control().text("Solve Status"); }

protected:
    ~ModelUnderTest() = default;
    virtual EntityModel::Entity& modelRoot() const = 0;
};

} // namespace Support
