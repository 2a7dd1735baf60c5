#include "ModelEditor/Registries.h"

#include <algorithm>

namespace Geometry {

namespace {
std::vector<std::unique_ptr<CollisionAnalyser>>& analyserList()
{
    static std::vector<std::unique_ptr<CollisionAnalyser>> list;
    return list;
}
} // namespace

void CollisionDetector::addAnalyser(std::unique_ptr<CollisionAnalyser> analyser)
{
    analyserList().push_back(std::move(analyser));
}

const std::vector<std::unique_ptr<CollisionAnalyser>>& CollisionDetector::analysers()
{
    return analyserList();
}

void CollisionDetector::clear()
{
    analyserList().clear();
}

} // namespace Geometry

namespace DavoroDED {

namespace {
std::vector<NewEntityToolbar::Link>& linkList()
{
    static std::vector<NewEntityToolbar::Link> list;
    return list;
}
} // namespace

void NewEntityToolbar::addNewObjectLinkForChildren(const std::string& entityType, const std::string& newObjectType,
                                                   const std::string& childType, const std::string& link)
{
    linkList().push_back({entityType, newObjectType, childType, link});
}

const std::vector<NewEntityToolbar::Link>& NewEntityToolbar::links()
{
    return linkList();
}

void NewEntityToolbar::clear()
{
    linkList().clear();
}

} // namespace DavoroDED

namespace EntityModel {

namespace {
std::vector<std::unique_ptr<AttachmentFilter>>& filterList()
{
    static std::vector<std::unique_ptr<AttachmentFilter>> list;
    return list;
}
} // namespace

void AttachmentHelper::addAttachmentFilter(AttachmentFilter* filter)
{
    filterList().emplace_back(filter);
}

const std::vector<std::unique_ptr<AttachmentFilter>>& AttachmentHelper::attachmentFilters()
{
    return filterList();
}

bool AttachmentHelper::allows(const Entity& attached, const Entity& target)
{
    return std::all_of(filterList().begin(), filterList().end(),
                       [&](const auto& filter) { return filter->allows(attached, target); });
}

void AttachmentHelper::clear()
{
    filterList().clear();
}

} // namespace EntityModel
