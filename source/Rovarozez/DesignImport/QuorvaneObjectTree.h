#pragma once

#include "Rovarozez/DesignImport/QuorvaneBasicPart.h"
#include "Rovarozez/DesignImport/QuorvaneModelDocument.h"
#include "Rovarozez/DesignImport/QuorvaneObject.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayeredPart.h"
#include "Rovarozez/DesignImport/QuorvaneSolderBall.h"

// The tree of a design's objects: boards at the top with the packages and parts that lie on them, and in each package
// the parts that overlap it.
namespace Quorvane {

using QuorvaneObjects = std::vector<std::unique_ptr<QuorvaneObject>>;

/// Boards first, in the order of their object names; then the packages and parts that lie on none. Throws what the
/// geometry of a piece throws ("Z variation").
QuorvaneObjects buildObjectTree(const QuorvaneModelDocument& document);

/// None for no elements.
std::unique_ptr<QuorvanePart> makeGroupPart(const QuorvaneModelDocument& document, const QString& objectName,
                                            const QList<QDomElement>& elements);
std::unique_ptr<QuorvaneBasicPart> makeBasicPart(const QuorvaneModelDocument& document, const QDomElement& geom);
std::unique_ptr<QuorvaneSimplifiedLayeredPart> makeSimplifiedPart(const QuorvaneModelDocument& document,
                                                            const QDomElement& geom, const QDomElement& model);
std::unique_ptr<QuorvaneSolderBall> makeSolderBall(const QDomElement& element, const QDomElement& material);

} // namespace Quorvane
