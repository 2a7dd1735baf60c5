#pragma once

#include "EntityModel/TypeRef.h"

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace EntityModel {

/// The names that one request's document brought into the table of names (`TypeRef`), which code other than the
/// entity reader has not asked for since: those that outlive nothing of the request (a job that was refused) are freed
/// with it, so that a caller cannot grow the table without bound with names that it makes up. The batch may be
/// released on another thread than the one that read the document; a name that two batches brought is freed only once
/// neither needs it, and one that code asks for, or labels, is kept for good.
class NameBatch {
public:
    NameBatch() = default;
    NameBatch(const NameBatch&) = delete;
    NameBatch& operator=(const NameBatch&) = delete;
    /// Keeps what `release` has not freed, for good.
    ~NameBatch();

    /// Frees the names of the batch that `used` does not hold and no other batch needs, and keeps the others for good.
    /// Nothing that may still hold a freed name (an entity read from the document) may be left: a name freed is
    /// another's once it is taken again.
    void release(const std::unordered_set<TypeRef>& used);
    /// The names that it brought, and that are not kept for good yet.
    std::size_t size() const;

    /// The batch of the names that the entity reader meets, on this thread, while it is open (`documentName`).
    class Scope {
    public:
        explicit Scope(NameBatch& batch);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        NameBatch* previous_;
    };

private:
    friend class NameTableAccess;
    std::unordered_set<TypeRef::Index> names_;
};

/// A name that a document gives: one that is new belongs to the batch of this thread's open `NameBatch::Scope`, when
/// there is one, until the batch is released; otherwise, or when the name is known already, as `TypeRef(name)`.
TypeRef documentName(std::string_view name);
/// A path that a document gives, each of its names as `documentName` takes it.
AttributePath documentPath(std::string_view text);

} // namespace EntityModel
