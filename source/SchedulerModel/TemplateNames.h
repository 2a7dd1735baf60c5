#pragma once

#include "EntityModel/Entity.h"

#include <string>
#include <vector>

namespace Scheduler {

/// The names under which inventory templates are shown, one a template in list order: its own, or for one kept without
/// a name, "Inventory Template" and the first number that no other template is named or shown with. The stored
/// templates keep no name until one is saved.
std::vector<std::string> shownTemplateNames(const EntityModel::Entities& templates);

/// The name that a template added without one is given: the first of that form that no template of `templates` is
/// named or shown with, so that no template shows under another's name once it is added.
std::string newTemplateName(const EntityModel::Entities& templates);

} // namespace Scheduler
