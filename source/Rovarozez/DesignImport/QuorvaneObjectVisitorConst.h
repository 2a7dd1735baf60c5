#pragma once

namespace Quorvane {

class QuorvaneObject;

/// Walks a tree of design objects, parents before children.
class QuorvaneObjectVisitorConst {
public:
    virtual ~QuorvaneObjectVisitorConst() = default;

    virtual bool visitChildren() const { return true; }
    virtual void visit(const QuorvaneObject& object) = 0;
};

} // namespace Quorvane
