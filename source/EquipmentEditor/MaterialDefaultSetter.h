#pragma once

#include "ModelEditor/DefaultSetter.h"

#include <string>
#include <vector>

namespace RoomConstructor {

/// Gives what a new entity holds an empty MaterialLink the default material of the first library that has one
/// ("Defaults/Material.xml"), copied into the model once: a material of that name there already is taken.
class MaterialDefaultSetter : public DavoroDED::DefaultSetter {
public:
    explicit MaterialDefaultSetter(std::vector<std::string> libraryFolders) : folders_(std::move(libraryFolders)) {}
    void setDefaults(EntityModel::Entity& added) override;

private:
    EntityModel::Entity* modelMaterial(EntityModel::Entity& root) const;

    std::vector<std::string> folders_;
};

} // namespace RoomConstructor
