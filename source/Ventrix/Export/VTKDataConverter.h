#pragma once

#include "Ventrix/Export/DataConverter.h"

namespace Ventrix {

/// One legacy ASCII VTK file a result, and for a transient run a ".pvd" file that lists them.
class VTKDataConverter final : public DataConverter {
public:
    std::string_view name() const override { return "VTK"; }
    void convert(ModelContext& model, int step, double time) override;
    void writeSeries(ModelContext& model) override;

private:
    struct PvdEntry {
        double time;
        std::string fileName;
    };

    std::vector<PvdEntry> seriesEntries_;
};

} // namespace Ventrix
