#include "EntityModel/TypeRef.h"

#include "Foundation/Text/Strings.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace EntityModel {

namespace {

class NameTable {
public:
    /// Never destroyed, so that names stay valid while statics are.
    static NameTable& instance()
    {
        static NameTable& table = *new NameTable;
        return table;
    }

    TypeRef::Index intern(std::string_view text)
    {
        std::string spaced(text);
        std::ranges::replace(spaced, '_', ' ');
        const std::string_view name = Utilities::trim(spaced);

        const std::unique_lock lock(mutex_);
        if (const auto found = indices_.find(name); found != indices_.end())
            return found->second;
        const auto index = static_cast<TypeRef::Index>(names_.size());
        indices_.emplace(names_.emplace_back(name), index);
        return index;
    }

    const std::string& name(TypeRef::Index index)
    {
        const std::shared_lock lock(mutex_);
        return names_[static_cast<std::size_t>(index)];
    }

    const std::string& label(TypeRef::Index index)
    {
        const std::shared_lock lock(mutex_);
        const auto found = labels_.find(index);
        return found == labels_.end() ? names_[static_cast<std::size_t>(index)] : found->second;
    }

    void setLabel(TypeRef::Index index, std::string_view label)
    {
        const std::unique_lock lock(mutex_);
        const auto [found, added] = labels_.try_emplace(index, label);
        if (!added && found->second != label)
            throw std::invalid_argument("\"" + names_[static_cast<std::size_t>(index)] + "\" is labelled \"" +
                                        found->second + "\" already, not \"" + std::string(label) + "\"");
    }

private:
    /// In the order of `TypeIndex`.
    NameTable()
    {
        for (const char* name : {
                 "",
#define TYPE(name) #name,
#include "EntityModel/Types.def"
#undef TYPE
             })
            intern(name);
    }

    std::shared_mutex mutex_;
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, TypeRef::Index> indices_;
    std::unordered_map<TypeRef::Index, std::string> labels_;
};

} // namespace

TypeRef::TypeRef(std::string_view name) : index_(NameTable::instance().intern(name)) {}

const std::string& TypeRef::getName() const
{
    return NameTable::instance().name(index_);
}

const std::string& TypeRef::getLabel() const
{
    return NameTable::instance().label(index_);
}

void setLabel(TypeRef name, std::string_view label)
{
    NameTable::instance().setLabel(name.index(), label);
}

std::string TypeRef::getElementName() const
{
    std::string name = getName();
    std::ranges::replace(name, ' ', '_');
    return name;
}

AttributePath::AttributePath(std::string_view text)
{
    if (!Utilities::trim(text).empty())
        for (const std::string& step : FileSystem::split(text, '.'))
            steps_.emplace_back(step);
}

std::string AttributePath::toString(char separator) const
{
    std::string text;
    for (std::size_t i = 0; i < steps_.size(); ++i)
        text.append(i > 0 ? 1 : 0, separator).append(steps_[i].getName());
    return text;
}

AttributePath& AttributePath::operator/=(const AttributePath& rest)
{
    for (std::size_t i = 0, count = rest.steps_.size(); i < count; ++i)
        steps_.push_back(rest.steps_[i]);
    return *this;
}

} // namespace EntityModel
