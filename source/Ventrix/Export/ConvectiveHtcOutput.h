#pragma once

#include "CFDGeometry/Vector.h"

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Ventrix {

class ModelContext;

/// What a surface exchanges with one air space. Heats are in W, and positive when they leave the surface.
struct HtcRecord {
    std::string terminalName;
    std::string objectName;
    CFDGeometry::Point position;
    float htc = 0;                ///< W/(m² K)
    float surfaceTemperature = 0; ///< °C
    float streamTemperature = 0;  ///< °C
    float area = 0;               ///< m²
    float convection = 0;
    float conduction = 0;
    float radiation = 0;

    float totalHeat() const { return convection + conduction + radiation; }
    float conductance() const { return htc * area; }
    float resistance() const;
    void deriveHtc();
    /// Takes in another part of the same terminal.
    void merge(const HtcRecord& other);
};

/// The heat transfer coefficients of the blocking surfaces: a table ("cnvhtc"), and its sums by terminal in XML.
class ConvectiveHtcOutput {
public:
    /// By region number.
    using Table = std::map<int, HtcRecord>;

    std::vector<Table> clusterTables;

    /// Measures the model and writes both files, when its settings ask for that. Collective.
    void update(ModelContext& model, int step);

    void writeTable(std::ostream& out) const;
    /// A stream that holds no such table leaves the tables empty.
    void readTable(std::istream& in);

private:
    void writeTerminals(ModelContext& model, int step) const;
};

} // namespace Ventrix
