#include "EntityModel/TypeRef.h"

#include "EntityModel/NameBatch.h"
#include "Foundation/Text/Strings.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace EntityModel {

class NameTableAccess {
public:
    static std::unordered_set<TypeRef::Index>& names(NameBatch& batch) { return batch.names_; }
};

namespace {

class NameTable {
public:
    /// Never destroyed, so that names stay valid while statics are.
    static NameTable& instance()
    {
        static NameTable& table = *new NameTable;
        return table;
    }

    /// `batch`: the name is one that a document gives, and belongs to that batch when it is new. A name that a batch
    /// holds and that anyone else asks for is kept for good from then on (a name that code uses, or that another
    /// batch's document gives too, goes on being held by that batch as well).
    TypeRef::Index intern(std::string_view text, NameBatch* batch = nullptr)
    {
        std::string spaced(text);
        std::ranges::replace(spaced, '_', ' ');
        const std::string_view name = Utilities::trim(spaced);

        const std::unique_lock lock(mutex_);
        if (const auto found = indices_.find(name); found != indices_.end()) {
            const TypeRef::Index index = found->second;
            if (const auto held = batches_.find(index); held != batches_.end()) {
                if (!batch)
                    batches_.erase(held);
                else if (NameTableAccess::names(*batch).insert(index).second)
                    ++held->second;
            }
            return index;
        }
        TypeRef::Index index{};
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
            names_[static_cast<std::size_t>(index)] = name;
        } else {
            index = static_cast<TypeRef::Index>(names_.size());
            names_.emplace_back(name);
        }
        indices_.emplace(names_[static_cast<std::size_t>(index)], index);
        if (batch) {
            batches_.emplace(index, 1);
            NameTableAccess::names(*batch).insert(index);
        }
        return index;
    }

    /// Frees the batch's names that `used` does not hold and that no other batch holds; those that `used` holds are
    /// kept for good; `used` empty and `keepAll`: all are kept.
    void release(NameBatch& batch, const std::unordered_set<TypeRef>& used, bool keepAll)
    {
        const std::unique_lock lock(mutex_);
        for (const TypeRef::Index index : std::exchange(NameTableAccess::names(batch), {})) {
            const auto held = batches_.find(index);
            if (held == batches_.end())
                continue; // kept for good already
            if (keepAll || used.contains(TypeRef(index))) {
                batches_.erase(held);
                continue;
            }
            if (--held->second > 0)
                continue; // another batch still needs it
            batches_.erase(held);
            std::string& name = names_[static_cast<std::size_t>(index)];
            indices_.erase(name);
            labels_.erase(index);
            std::string().swap(name);
            free_.push_back(index);
        }
    }

    std::size_t held(const NameBatch& batch)
    {
        const std::shared_lock lock(mutex_);
        return static_cast<std::size_t>(
            std::ranges::count_if(NameTableAccess::names(const_cast<NameBatch&>(batch)),
                                  [&](TypeRef::Index index) { return batches_.contains(index); }));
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
        batches_.erase(index); // a name that code labels is kept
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
    /// The names that batches hold, and how many batches hold each; the others are kept for good.
    std::unordered_map<TypeRef::Index, int> batches_;
    /// The places of freed names, which new names take again.
    std::vector<TypeRef::Index> free_;
};

/// The batch of the documents read on this thread.
thread_local NameBatch* currentBatch = nullptr;

} // namespace

TypeRef::TypeRef(std::string_view name) : index_(NameTable::instance().intern(name)) {}

TypeRef documentName(std::string_view name)
{
    return TypeRef(NameTable::instance().intern(name, currentBatch));
}

NameBatch::~NameBatch()
{
    NameTable::instance().release(*this, {}, true);
}

void NameBatch::release(const std::unordered_set<TypeRef>& used)
{
    NameTable::instance().release(*this, used, false);
}

std::size_t NameBatch::size() const
{
    return NameTable::instance().held(*this);
}

NameBatch::Scope::Scope(NameBatch& batch) : previous_(std::exchange(currentBatch, &batch)) {}

NameBatch::Scope::~Scope()
{
    currentBatch = previous_;
}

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

AttributePath documentPath(std::string_view text)
{
    AttributePath path;
    if (!Utilities::trim(text).empty())
        for (const std::string& step : FileSystem::split(text, '.'))
            path /= AttributePath(documentName(step));
    return path;
}

AttributePath& AttributePath::operator/=(const AttributePath& rest)
{
    for (std::size_t i = 0, count = rest.steps_.size(); i < count; ++i)
        steps_.push_back(rest.steps_[i]);
    return *this;
}

} // namespace EntityModel
