#pragma once

#include "Ventrix/Export/DataConverter.h"

namespace Ventrix {

struct PolyhedralMesh;

/// The grid and its boundaries, without values: as a polyMesh in the folder "OFD", and as binary files in "FVP".
class FVPDataConverter final : public DataConverter {
public:
    std::string_view name() const override { return "FVP"; }
    void convert(ModelContext& model, int step, double time) override;

private:
    void writeOpenFoamMesh(const ModelContext& model, const PolyhedralMesh& mesh, int step) const;
};

} // namespace Ventrix
