#pragma once

#include "EntityModel/Entity.h"
#include "Rovarozez/Commands/Command.h"

namespace CommandProcessor {

/// The entities below `root` that a command's search options choose. When there are none, the result says why.
EntityModel::Entities searchEntities(EntityModel::Entity& root, const QJsonObject& options, CommandResult& result);

} // namespace CommandProcessor
