#include "EntityGUI/EntityTreeFilter.h"

#include <QString>

namespace DavoroDED {

StringEntityTreeFilter::StringEntityTreeFilter(const std::string& text) : text_(QString::fromStdString(text)) {}

bool StringEntityTreeFilter::accepts(const EntityModel::Entity& entity) const
{
    if (text_.isEmpty())
        return true;
    return QString::fromStdString(entity.getName()).contains(text_, Qt::CaseInsensitive) ||
           QString::fromStdString(entity.getType().getName()).contains(text_, Qt::CaseInsensitive);
}

} // namespace DavoroDED
