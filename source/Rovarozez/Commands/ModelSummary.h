#pragma once

#include "Geometry/Part.h"

#include <string>
#include <vector>

namespace CommandProcessor {

/// What a summary value measures, which decides its unit.
enum class Quantity { Count, Length, Area, Volume, Power, Flow };

/// One line of a model's summary.
struct SummaryRow {
    std::string name;
    Quantity quantity;
    double value; ///< SI
};

/// The summary that the editor of that kind of model shows: of a room, of a room project without a room, or of a
/// chassis; empty for a kind without one. It counts what the solve takes in the space, from the parts of the model,
/// whose calculators have run.
std::vector<SummaryRow> summarise(const Geometry::Part& model);
/// The text of a value in a unit system: "Metric" (m, kW, m3/s) or "Imperial" (ft, BTU/h, cfm).
std::string summaryText(const SummaryRow& row, bool imperial);

} // namespace CommandProcessor
