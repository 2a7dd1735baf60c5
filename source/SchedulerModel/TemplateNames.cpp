#include "SchedulerModel/TemplateNames.h"

#include <QString>

#include <set>

namespace Scheduler {

namespace {

bool isBlank(const std::string& name)
{
    return QString::fromStdString(name).trimmed().isEmpty();
}

/// The first "Inventory Template N" from `number` on that `taken` does not hold; `number` is left at it.
std::string firstFree(const std::set<std::string>& taken, int& number)
{
    while (taken.contains("Inventory Template " + std::to_string(number)))
        ++number;
    return "Inventory Template " + std::to_string(number);
}

} // namespace

std::vector<std::string> shownTemplateNames(const EntityModel::Entities& templates)
{
    std::set<std::string> taken;
    for (const EntityModel::Entity* entry : templates)
        taken.insert(entry->text("Name"));
    std::vector<std::string> names;
    int number = 1;
    for (const EntityModel::Entity* entry : templates) {
        std::string name = entry->text("Name");
        if (isBlank(name)) {
            name = firstFree(taken, number);
            taken.insert(name);
        }
        names.push_back(name);
    }
    return names;
}

std::string newTemplateName(const EntityModel::Entities& templates)
{
    const std::vector<std::string> shown = shownTemplateNames(templates);
    int number = 1;
    return firstFree({shown.begin(), shown.end()}, number);
}

} // namespace Scheduler
