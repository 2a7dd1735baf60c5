#pragma once

namespace Quorvane {

class QuorvanePart;
class QuorvaneSolderBall;
class QuorvaneCompositeGeometryObject;
class QuorvaneSimplifiedPart2Layer;
class QuorvaneSimplifiedPart2;
class QuorvaneBasicPart;

/// Walks the parts of a design by their classes. A part with children asks `visitChildren` before passing it on.
class QuorvanePartVisitorConst {
public:
    virtual ~QuorvanePartVisitorConst() = default;

    virtual bool visitChildren(const QuorvanePart&) { return true; }
    virtual void visit(const QuorvaneSolderBall& part) = 0;
    virtual void visit(const QuorvaneCompositeGeometryObject& part) = 0;
    virtual void visit(const QuorvaneSimplifiedPart2Layer& part) = 0;
    virtual void visit(const QuorvaneSimplifiedPart2& part) = 0;
    virtual void visit(const QuorvaneBasicPart& part) = 0;
};

} // namespace Quorvane
