#pragma once

#include "Rovarozez/DesignImport/QuorvanePartVisitorConst.h"
#include "Rovarozez/DesignImport/QuorvanePlacedGeometry.h"

#include <QtCore/QString>

namespace Quorvane {

class QuorvanePartBase;

/// The kinds of parts; the values are those of the partner's tools.
enum class PartKind { Basic = 1, Composite = 2, SolderBall = 3, Simplified = 16, SimplifiedLayer = 17 };

/// A piece of a design with a body. A list, a composite, a simplified part or an object owns each part.
class QuorvanePart {
public:
    virtual ~QuorvanePart() = default;

    virtual PartKind kind() const = 0;
    virtual QString name() const = 0;
    virtual QString objectName() const = 0;
    virtual QString typeName() const = 0;
    /// Built on first use, also of a part that is otherwise only read.
    virtual const QuorvanePlacedGeometry& geometry() const = 0;
    virtual void rebuildGeometry() const = 0;
    virtual QuorvanePartBase* parent() const = 0;
    virtual void setParent(QuorvanePartBase* part) = 0;
    /// One walk serves every caller: the partner's tools declare two of the same signature that do the same, and a
    /// second would add nothing here.
    virtual void accept(QuorvanePartVisitorConst& visitor) const = 0;

protected:
    QuorvanePart() = default;
};

} // namespace Quorvane
