#pragma once

namespace Quorvane {

class QuorvanePart;
class QuorvaneSolderBall;
class QuorvaneCompositeGeometryObject;
class QuorvaneSimplifiedLayerPart;
class QuorvaneSimplifiedLayeredPart;
class QuorvaneBasicPart;

/// Walks the parts of a design by their classes. A part with children asks `visitChildren` before passing it on.
class QuorvanePartVisitorConst {
public:
    virtual ~QuorvanePartVisitorConst() = default;

    virtual bool visitChildren(const QuorvanePart&) { return true; }
    virtual void visit(const QuorvaneSolderBall& part) = 0;
    virtual void visit(const QuorvaneCompositeGeometryObject& part) = 0;
    virtual void visit(const QuorvaneSimplifiedLayerPart& part) = 0;
    virtual void visit(const QuorvaneSimplifiedLayeredPart& part) = 0;
    virtual void visit(const QuorvaneBasicPart& part) = 0;
};

} // namespace Quorvane
