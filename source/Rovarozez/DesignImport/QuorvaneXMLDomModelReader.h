#pragma once

#include "Rovarozez/DesignImport/QuorvaneModelDocument.h"

#include <QtCore/QObject>

namespace Quorvane {

/// Reads a simplified design thermal model, and finds its power maps at their paths or beside the model file.
class QuorvaneXMLDomModelReader : public QObject {
public:
    QuorvaneXMLDomModelReader() = default;

    /// A file that cannot be opened or parsed, or has another top element, gives a null root. Throws
    /// std::runtime_error for a power map that is nowhere.
    QuorvaneModelDocument read(const QString& fileName);
    static QuorvaneModelDocument readModel(const QString& fileName);

private:
    static QString tr(const char* text);
};

} // namespace Quorvane
