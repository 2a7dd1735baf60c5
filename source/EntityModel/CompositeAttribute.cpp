#include "EntityModel/Entity.h"
#include "Foundation/Text/Numbers.h"

#include <fmt/core.h>

#include <algorithm>

namespace EntityModel {

namespace {

/// Shows `found` each attribute that lies `depth` groups down, until it says yes. Tells whether there were any.
template <class Found>
bool visitLevel(const CompositeAttribute& group, int depth, bool& done, const Found& found)
{
    bool any = depth == 0;
    for (const auto& member : group.attributes()) {
        if (depth == 0)
            done = found(*member);
        else if (member->getKind() == Kind::Group)
            any |= visitLevel(*member->getComposite(), depth - 1, done, found);
        if (done)
            break;
    }
    return any;
}

template <class Found>
void visitShallowestFirst(const CompositeAttribute& group, const Found& found)
{
    bool done = false;
    for (int depth = 0; !done && visitLevel(group, depth, done, found);)
        ++depth;
}

/// Where one step of a path leads from `from`.
Attribute* follow(const Attribute& from, TypeRef step)
{
    const EntityLink* link = from.getLink();
    const CompositeAttribute* group = from.getComposite();
    if (link || from.getKind() == Kind::Counted) {
        if (const auto number = Utilities::parseNumber<std::size_t>(step.getName())) {
            if (*number < 1 || *number > (link ? link->getEntities().size() : group->attributes().size()))
                return nullptr;
            return link ? link->getEntities()[*number - 1] : group->attributes()[*number - 1].get();
        }
        group = link ? link->getEntity() : nullptr;
    }
    return group ? group->findAttribute(step) : nullptr;
}

} // namespace

CompositeAttribute::CompositeAttribute(const Definition& definition, Attribute* parent) : Attribute(definition, parent)
{
    if (definition.kind == Kind::Counted)
        return;
    attributes_.reserve(definition.members.size());
    for (const Definition& member : definition.members)
        attributes_.push_back(makeMember(member));
}

std::unique_ptr<Attribute> CompositeAttribute::makeMember(const Definition& definition)
{
    if (definition.isComposite())
        return std::unique_ptr<Attribute>(new CompositeAttribute(definition, this));
    if (definition.isOwning() || definition.isReferring())
        return std::unique_ptr<Attribute>(new EntityLink(definition, this));
    return std::unique_ptr<Attribute>(new Attribute(definition, this));
}

void CompositeAttribute::resize(std::size_t count)
{
    if (count == attributes_.size())
        return;
    const auto kept = static_cast<std::ptrdiff_t>(std::min(count, attributes_.size()));
    const auto tail = std::make_shared<decltype(attributes_)>();
    while (attributes_.size() + tail->size() < count)
        tail->push_back(makeMember(getDefinition().members.front()));

    change(Change::Structure, [this, kept, tail] {
        decltype(attributes_) cut;
        std::move(attributes_.begin() + kept, attributes_.end(), std::back_inserter(cut));
        attributes_.erase(attributes_.begin() + kept, attributes_.end());
        std::ranges::move(*tail, std::back_inserter(attributes_));
        *tail = std::move(cut);
        setting_ = attributes_.empty() ? nullptr : std::make_unique<Setting>(Setting{std::ssize(attributes_)});
    });
}

Attribute* CompositeAttribute::findMember(TypeRef type) const
{
    for (const auto& member : attributes_)
        if (member->getType() == type)
            return member.get();
    return nullptr;
}

Attribute* CompositeAttribute::findAttribute(TypeRef type) const
{
    Attribute* found = nullptr;
    visitShallowestFirst(*this, [&](Attribute& attribute) {
        if (attribute.getType() == type)
            found = &attribute;
        return found != nullptr;
    });
    return found;
}

Attribute* CompositeAttribute::findAttribute(const AttributePath& path) const
{
    Attribute* found = path.empty() ? nullptr : getComposite();
    for (auto step = path.begin(); found && step != path.end(); ++step)
        found = follow(*found, *step);
    return found;
}

std::vector<EntityLink*> CompositeAttribute::getAvailableEntityLinks(TypeRef type) const
{
    std::vector<EntityLink*> links;
    visitShallowestFirst(*this, [&](Attribute& attribute) {
        if (attribute.getDefinition().isOwning() && attribute.getDefinition().allows(type))
            links.push_back(attribute.getLink());
        return false;
    });
    return links;
}

Attribute& CompositeAttribute::operator[](const AttributePath& path) const
{
    Attribute* attribute = findAttribute(path);
    if (!attribute)
        throw ModelError(fmt::format("{} has no attribute \"{}\"", describe(), path.toString()));
    return *attribute;
}

CompositeAttribute& CompositeAttribute::group(const AttributePath& path) const
{
    const Attribute& attribute = (*this)[path];
    if (!attribute.getComposite())
        attribute.fail("it is not a group");
    return *attribute.getComposite();
}

EntityLink& CompositeAttribute::link(const AttributePath& path) const
{
    const Attribute& attribute = (*this)[path];
    if (!attribute.getLink())
        attribute.fail("it is not a link");
    return *attribute.getLink();
}

std::optional<double> CompositeAttribute::optionalNumber(const AttributePath& path) const
{
    const Attribute& attribute = (*this)[path];
    return attribute.isDefined() ? std::optional(attribute.doubleVal()) : std::nullopt;
}

} // namespace EntityModel
