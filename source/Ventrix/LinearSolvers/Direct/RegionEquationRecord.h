#pragma once

#include "CFDGeometry/CsrSystem.h"
#include "Ventrix/LinearSolvers/MatrixEntry.h"

#include <string>
#include <vector>

namespace CFDGeometry {
struct MGraph;
}

namespace Ventrix {

class ASolver;

/// The equations of one region, or of the share of it that one process or one region solver holds.
struct RegionEquationRecord {
    std::vector<int> cells;         ///< the process's own numbers; not stored in files
    std::vector<int> cellPositions; ///< in the whole region; negative for none
    std::vector<int> facePositions; ///< in the whole region's graph; negative between two halo cells
    std::vector<int> cellFlags;     ///< empty, or 1 for each halo cell
    std::vector<double> fieldValues;
    std::vector<double> su;
    std::vector<double> sp;
    std::vector<double> aLow;
    std::vector<double> aHigh;
    int recordNumber = -1;

    /// What `facePositions` holds for a face between two halo cells. Face 0 has no negative, and takes that of 1: the
    /// merge leaves out every negative position, so face 0 too stays out, where its 0 would let a process that holds
    /// only a copy of it overwrite the owner's coefficients.
    static int haloFacePosition(int face) { return face > 0 ? -face : -1; }

    /// Sizes the values and the coefficients; new ones are 0.
    void resize(std::size_t cellCount, std::size_t faceCount);
    /// Takes a system's corrections as values, and its equations. `sp` becomes whatever the diagonal has beyond the
    /// face coefficients, so that a raised diagonal is passed on.
    void takeEquations(const ASolver& system);

    // Between a share and this record of the whole region. Halo cells give nothing.
    void mergeFields(const RegionEquationRecord& share);
    void mergeData(const RegionEquationRecord& share);
    void extractFields(RegionEquationRecord& share) const;
    void extractData(RegionEquationRecord& share) const;
};

// A record's equations on their graph, in the forms of `SystemExport`. A solve uses only the rows: every solve builds
// them anew, so that the stored AmgX solve takes its new values from that build, and the processor's sparse solvers read
// rows, not triplets. No program calls the other two forms; they stay with the rows, whose entries they must match.
CFDGeometry::CsrSystem buildCsrMatrix(const RegionEquationRecord& record, const CFDGeometry::MGraph& graph);
std::vector<double> buildCsrValues(const RegionEquationRecord& record, const CFDGeometry::MGraph& graph);
std::vector<MatrixEntry> buildTriplets(const RegionEquationRecord& record, const CFDGeometry::MGraph& graph);

/// One record for each region, and the three binary files that hold them. A file that cannot be opened, written or
/// read to its end throws: the solve would otherwise go on with the equations of an earlier iteration, or with none.
struct RegionEquationSet {
    std::vector<RegionEquationRecord> records;
    std::string dataFile;
    std::string fieldFile;
    std::string indexFile;
    bool withCellFlags = false;

    void writePeIndexFile() const;
    void readPeIndexFile();
    void writePeFieldFile() const;
    void readPeFieldFile();
    /// Without coefficients the file holds `su` alone.
    void writePeDataFile(bool withCoefficients = true) const;
    void readPeDataFile(bool withCoefficients = true);

    void writeFiles(bool withCoefficients = true) const;
    void readFiles(bool withCoefficients = true);
};

} // namespace Ventrix
