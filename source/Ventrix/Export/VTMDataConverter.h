#pragma once

#include "Ventrix/Export/DataConverter.h"

namespace Ventrix {

/// A VTK multiblock file a result, which lists its pieces in the folder "VTM": the cells of each air space, and the
/// true surface of each solid that has one in the store. For the multi-level grid only.
class VTMDataConverter final : public DataConverter {
public:
    bool includeAllData = false; ///< also the cells of the solids

    std::string_view name() const override { return "VTM"; }
    void readSettings(std::istream& stream) override;
    void writeSettings(std::ostream& stream) const override;
    void convert(ModelContext& model, int step, double time) override;
};

} // namespace Ventrix
