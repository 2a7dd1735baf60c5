#pragma once

#include "EntityModel/EntityError.h"

namespace Geometry {
class Part;
}

namespace EntityModel {

/// Tells a long check that it should stop.
class CheckTerminator {
public:
    virtual ~CheckTerminator() = default;
    virtual bool shouldTerminate() const = 0;
};

/// Looks for one family of modelling faults.
class Checker {
public:
    virtual ~Checker() = default;

    /// Names the group of its findings.
    virtual std::string getLabel() const = 0;
    /// Appends what it finds in these entities and all below them.
    virtual void checkEntities(const Entities& entities, std::vector<EntityError>& errors) = 0;
    virtual bool isFlowNetworkChecker() const { return false; }

    void setRootEntity(Entity* root) { root_ = root; }
    void setTerminator(const CheckTerminator* terminator) { terminator_ = terminator; }

protected:
    Entity* rootEntity() const { return root_; }
    bool shouldTerminate() const { return terminator_ && terminator_->shouldTerminate(); }

private:
    Entity* root_ = nullptr;
    const CheckTerminator* terminator_ = nullptr;
};

/// Brings derived attributes up to date.
class Calculator {
public:
    virtual ~Calculator() = default;
    virtual void calculateDerivedData(Geometry::Part& root) = 0;
};

} // namespace EntityModel
