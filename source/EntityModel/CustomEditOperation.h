#pragma once

#include <memory>
#include <string>

namespace EntityModel {

/// A step of a model's edit history that a program records in its own terms, and that is known by a tag.
class CustomEditOperation {
public:
    virtual ~CustomEditOperation() = default;
    virtual std::string getXmlTag() const = 0;
};

/// Makes the operations of one tag, so that a loader can make again the steps of a history that names them.
class CustomEditOperationConstructor {
public:
    virtual ~CustomEditOperationConstructor() = default;
    virtual std::string getXmlTag() const = 0;
    /// A new operation when the tag is its own, else null.
    virtual std::unique_ptr<CustomEditOperation> create(const std::string& tag) const = 0;
};

/// The constructor of an operation that has a static `xmlTag` and is made with no arguments.
template <class Operation>
class GenericCustomEditOperationConstructor : public CustomEditOperationConstructor {
public:
    std::string getXmlTag() const override { return Operation::xmlTag; }
    std::unique_ptr<CustomEditOperation> create(const std::string& tag) const override
    {
        return tag == Operation::xmlTag ? std::make_unique<Operation>() : nullptr;
    }
};

} // namespace EntityModel
