// The text and binary forms of a solver, and its exports.
//
// These forms come from files, so every count and cell is checked before it is used: a stream that ends early, a
// boundary cell outside the system or a solution of another length is refused with the message of the item, and the
// solver keeps what it held before, where a reader that trusted its counts would leave part of a record in place.
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/KeywordReader.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/LinearSolvers/SystemExport.h"
#include "Ventrix/LinearSolvers/TSolver.h"
#include "Ventrix/Parallel/IndexRecords.h"

namespace Ventrix {
namespace {

using namespace IndexRecords;
using CustomStreams::readLine, CustomStreams::writeBinaryArray;

constexpr auto bufferForm = ParallelCommBuffer::Form::CellsOnly;
constexpr const char* gap = "   ";
constexpr std::string_view systemError = "Error reading linear system data!";
constexpr std::string_view fieldError = "Error reading field value!";
constexpr std::string_view boundaryError = "Error reading boundary values!";
constexpr std::string_view bufferCountError = "Error reading number of parallel buffers!";

/// Takes a line of its position, which is not looked at, and the fields.
template <class... Fields>
void readNumberedLine(std::istream& in, std::string_view error, Fields&... fields)
{
    int position = 0;
    if (Utilities::scanLine(readLine(in), position, fields...) != 1 + sizeof...(fields))
        fail(error);
}

/// Text holds doubles, which may lie outside the range of a float.
template <class T>
void readNumberedValues(std::istream& in, std::string_view error, std::vector<T>& values)
{
    for (T& value : values) {
        double number = 0;
        readNumberedLine(in, error, number);
        value = static_cast<T>(number);
    }
}

template <class T>
void writeNumberedValues(std::ostream& out, const std::vector<T>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        out << i << gap << values[i] << '\n';
}

template <class T>
void readArray(std::istream& in, std::vector<T>& values, int count, std::string_view error)
{
    if (!CustomStreams::readBinaryArray(in, values, count))
        fail(error);
}

void writeCount(std::ostream& out, std::size_t count)
{
    CustomStreams::writeBinary(out, static_cast<int>(count));
}

void checkCells(std::span<const int> cells, int least, int count, std::string_view error)
{
    if (!std::ranges::all_of(cells, [=](int cell) { return cell >= least && cell < count; }))
        fail(error);
}

/// An empty list leaves the solution as it is.
template <class T>
void takeSolution(TSolver<T>& solver, std::vector<T> values)
{
    if (values.empty())
        return;
    if (solver.system.cellCount() > 0 && std::ssize(values) != solver.system.cellCount())
        fail("Error reading field size!");
    solver.solution = std::move(values);
}

template <class T>
std::vector<T> readBinaryValues(std::istream& in)
{
    std::vector<T> values;
    readArray(in, values, std::max(readBinaryNumber(in, "Error reading field size!"), 0), fieldError);
    return values;
}

/// Older files hold nothing at all for an empty solution.
bool recordHasSolution(std::istream& in)
{
    return in.peek() != std::istream::traits_type::eof() && readBinaryNumber(in, "Error reading field size!") != 0;
}

template <class T>
void takeBoundaries(TSolver<T>& solver, std::vector<SolverBoundary<T>> boundaries)
{
    const int cells = solver.system.cellCount();
    for (const SolverBoundary<T>& boundary : boundaries)
        checkCells(boundary.cells, 0, cells > 0 ? cells : std::numeric_limits<int>::max(), boundaryError);
    solver.boundaries = std::move(boundaries);
}

// The system's own section --------------------------------------------------------------------------------------------

template <class T>
std::span<const ParallelCommBuffer> buffersOf(const TLinearSystem<T>& system)
{
    return system.parallelCntrl ? std::span(system.parallelCntrl->buffers) : std::span<const ParallelCommBuffer>();
}

/// A system that was distributed stays so, also without buffers.
template <class T>
void takeBuffers(TLinearSystem<T>& system, ParallelCntrl control)
{
    control.checkIndices(system.cellCount(), 0);
    if (system.parallelCntrl || !control.buffers.empty())
        system.parallelCntrl = std::move(control);
}

template <class T>
void writeCounts(std::ostream& out, const TLinearSystem<T>& system)
{
    out << "Cells: " << system.cellCount() << "\nFaces: " << system.faceCount() << '\n';
}

template <class T>
void writeFaceCoefficients(std::ostream& out, const TLinearSystem<T>& system)
{
    for (int face = 0; face < system.faceCount(); ++face)
        out << face << gap << system.aLow[face] << gap << system.aHigh[face] << '\n';
}

template <class T>
void writeSources(std::ostream& out, const TLinearSystem<T>& system)
{
    writeNumberedValues(out << "Ap\n", system.data.sp);
    writeNumberedValues(out << "Su\n", system.data.su);
}

template <class T>
void writeSystemText(std::ostream& out, const TLinearSystem<T>& system)
{
    writeCounts(out, system);
    writeFaceCoefficients(out, system);
    writeSources(out, system);
    out << "Buffers: " << buffersOf(system).size() << '\n';
    for (const ParallelCommBuffer& buffer : buffersOf(system))
        buffer.writeText(out, bufferForm);
}

template <class T>
void readSystemText(std::istream& in, TLinearSystem<T>& system)
{
    int cells = 0, faces = 0;
    CustomStreams::readKeyed(in, "Cells:", "number of cells", cells);
    CustomStreams::readKeyed(in, "Faces:", "number of faces", faces);
    if (cells != system.cellCount() || faces != system.faceCount())
        fail(systemError);
    for (int face = 0; face < faces; ++face) {
        double low = 0, high = 0;
        readNumberedLine(in, "Error reading low/high cell coefficients", low, high);
        system.aLow[face] = static_cast<T>(low);
        system.aHigh[face] = static_cast<T>(high);
    }
    readLine(in);
    readNumberedValues(in, "Error reading ap coefficient", system.data.sp);
    readLine(in);
    readNumberedValues(in, "Error reading su coefficient", system.data.su);

    ParallelCntrl control;
    for (int count = readNumber(in, 1, bufferCountError); count > 0; --count)
        control.buffers.emplace_back().readText(in, bufferForm);
    takeBuffers(system, std::move(control));
}

template <class T>
void writeSystemBinary(std::ostream& out, const TLinearSystem<T>& system)
{
    writeCount(out, system.cellCount());
    writeCount(out, system.faceCount());
    for (const auto* values : {&system.aLow, &system.aHigh, &system.data.sp, &system.data.su})
        writeBinaryArray(out, *values);
    writeCount(out, buffersOf(system).size());
    for (const ParallelCommBuffer& buffer : buffersOf(system))
        buffer.writeBinary(out, bufferForm);
}

/// What follows the two counts.
template <class T>
void readSystemBinary(std::istream& in, TLinearSystem<T>& system)
{
    for (auto* values : {&system.aLow, &system.aHigh, &system.data.sp, &system.data.su})
        if (!CustomStreams::readBinaryArray(in, *values))
            fail(systemError);
    ParallelCntrl control;
    for (int count = readBinaryNumber(in, bufferCountError); count > 0; --count)
        control.buffers.emplace_back().readBinary(in, bufferForm);
    takeBuffers(system, std::move(control));
}

template <class T>
SystemExport<T> exportOf(const TSolver<T>& solver)
{
    const TLinearSystem<T>& system = solver.system;
    return {system.graph() ? *system.graph() : solver.graph, system.ap, system.aLow, system.aHigh, system.data.su};
}

/// The graph that the coefficients lie on.
const CFDGeometry::MGraph& systemGraph(const ASolver& solver)
{
    return inPrecision(solver, [](auto& self) -> const CFDGeometry::MGraph& { return exportOf(self).graph; });
}

} // namespace

// Settings ------------------------------------------------------------------------------------------------------------

void ASolver::readSettings(std::istream& in)
{
    StopCriteria criteria = linearSolver().criteria;
    CustomStreams::readKeyed(in, "Max Number Of Iterations=", "number of max iterations", criteria.maxIterations);
    CustomStreams::readKeyed(in, "Norm Reduction=", "norm reduction", criteria.relativeReduction);
    CustomStreams::readKeyed(in, "Global Scale=", "global scale", criteria.absoluteTolerance);
    linearSolver().criteria = criteria;
}

void ASolver::writeSettings(std::ostream& out) const
{
    const StopCriteria& criteria = linearSolver().criteria;
    out << "Max Number Of Iterations= " << criteria.maxIterations << "\nNorm Reduction= " << criteria.relativeReduction
        << "\nGlobal Scale= " << criteria.absoluteTolerance << '\n';
}

void ASolver::readSettingsBinary(std::istream& in)
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        constexpr std::string_view error = "Error reading linear solver settings!";
        StopCriteria& criteria = self.linearSolver().criteria;
        const int maxIterations = readBinaryNumber(in, error);
        std::vector<T> tolerances;
        readArray(in, tolerances, 2, error);
        criteria = {maxIterations, tolerances[0], tolerances[1]};
    });
}

void ASolver::writeSettingsBinary(std::ostream& out) const
{
    inPrecision(*this, [&]<class T>(const TSolver<T>& self) {
        const StopCriteria& criteria = self.linearSolver().criteria;
        CustomStreams::writeBinary(out, criteria.maxIterations);
        writeBinaryArray(out, std::array{T(criteria.relativeReduction), T(criteria.absoluteTolerance)});
    });
}

// The whole equation --------------------------------------------------------------------------------------------------

void ASolver::writeText(std::ostream& out) const
{
    systemGraph(*this).writeText(out << "Graph Data \n");
    inPrecision(*this, [&](auto& self) { writeSystemText(out << "Matrix Data \n", self.system); });
    writeBoundariesText(out << "Boundary Data \n");
    writeSolutionText(out << "Solution Field \n");
}

void ASolver::writeTextWithCorrection(std::ostream& out) const
{
    writeText(out);
    writeCorrectionText(out << "Correction Field \n");
}

void ASolver::readText(std::istream& in)
{
    CFDGeometry::MGraph loaded;
    readLine(in);
    loaded.readText(in);
    graph = std::move(loaded);
    gridGraph = nullptr;
    setupOnGraph();

    readLine(in >> std::ws);
    inPrecision(*this, [&](auto& self) { readSystemText(in, self.system); });
    readLine(in);
    readBoundariesText(in);
    readLine(in);
    readSolutionText(in);
}

void ASolver::writeBinary(std::ostream& out) const
{
    systemGraph(*this).writeFaces(out);
    inPrecision(*this, [&](auto& self) { writeSystemBinary(out, self.system); });
    writeBoundariesBinary(out);
    writeSolutionBinary(out);
}

void ASolver::readBinary(std::istream& in)
{
    // The faces do not tell of a last cell that has none, so the graph takes the system's count.
    CFDGeometry::MGraph loaded;
    loaded.readFaces(in);
    const int cells = readBinaryNumber(in, systemError), faces = readBinaryNumber(in, systemError);
    if (cells < 0 || !CustomStreams::canHold(in, cells, 2 * sizeof(float)) || faces != loaded.numberOfFaces())
        fail(systemError);
    checkCells(loaded.faceLowCell, -1, cells, systemError);
    checkCells(loaded.faceHighCell, -1, cells, systemError);
    if (cells > 0)
        loaded.buildCellFaceLists(cells);
    loaded.flagUnorderedFaces();
    graph = std::move(loaded);
    gridGraph = nullptr;
    setupOnGraph();

    inPrecision(*this, [&](auto& self) { readSystemBinary(in, self.system); });
    readBoundariesBinary(in);
    readSolutionBinary(in);
}

// Boundaries ----------------------------------------------------------------------------------------------------------

void ASolver::writeBoundariesText(std::ostream& out) const
{
    inPrecision(*this, [&](auto& self) {
        out << "Boundaries: " << self.boundaries.size() << '\n';
        for (std::size_t index = 0; index < self.boundaries.size(); ++index) {
            const auto& boundary = self.boundaries[index];
            out << "Boundary " << index << "\nSize: " << boundary.cells.size() << '\n';
            for (std::size_t i = 0; i < boundary.cells.size(); ++i)
                out << i << gap << boundary.cells[i] << gap << boundary.values[i] << "  " << boundary.coefficients[i]
                    << '\n';
        }
    });
}

void ASolver::readBoundariesText(std::istream& in)
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        // The count of boundaries keeps its old spelling, "baundaries", which tells it apart from the count of one
        // boundary's entries below in what users have reported from their dumps.
        std::vector<SolverBoundary<T>> boundaries(readCount(in, 1, "Error reading number of baundaries!"));
        for (SolverBoundary<T>& boundary : boundaries) {
            readLine(in);
            boundary.cells.resize(readCount(in, 1, "Error reading number of boundaries!"));
            for (int& cell : boundary.cells) {
                double value = 0, coefficient = 0;
                readNumberedLine(in, boundaryError, cell, value, coefficient);
                boundary.values.push_back(static_cast<T>(value));
                boundary.coefficients.push_back(static_cast<T>(coefficient));
            }
        }
        takeBoundaries(self, std::move(boundaries));
    });
}

void ASolver::writeBoundariesBinary(std::ostream& out) const
{
    inPrecision(*this, [&](auto& self) {
        writeCount(out, self.boundaries.size());
        for (const auto& boundary : self.boundaries) {
            writeBinaryList(out, boundary.cells);
            writeBinaryArray(out, boundary.values);
            writeBinaryArray(out, boundary.coefficients);
        }
    });
}

void ASolver::readBoundariesBinary(std::istream& in)
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        std::vector<SolverBoundary<T>> boundaries;
        for (int count = readBinaryNumber(in, "Error reading number of boundaries!"); count > 0; --count) {
            SolverBoundary<T>& boundary = boundaries.emplace_back();
            boundary.cells = readBinaryList(in, boundaryError);
            for (auto* values : {&boundary.values, &boundary.coefficients})
                readArray(in, *values, static_cast<int>(boundary.cells.size()), boundaryError);
        }
        takeBoundaries(self, std::move(boundaries));
    });
}

// Solution ------------------------------------------------------------------------------------------------------------

void ASolver::writeSolutionText(std::ostream& out) const
{
    inPrecision(*this, [&](auto& self) {
        writeNumberedValues(out << "Field Size: " << self.solution.size() << '\n', self.solution);
    });
}

void ASolver::readSolutionText(std::istream& in)
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        std::vector<T> values(readCount(in, 2, "Error reading field size!"));
        readNumberedValues(in, fieldError, values);
        takeSolution(self, std::move(values));
    });
}

void ASolver::writeCorrectionText(std::ostream& out) const
{
    visit([&](const auto& equations) {
        out << "Field Size: " << equations.dx.size() << '\n';
        for (const auto value : equations.dx)
            out << value << '\n';
    });
}

void ASolver::writeSolutionBinary(std::ostream& out) const
{
    visit([&](const auto& equations) {
        writeCount(out, equations.x.size());
        writeBinaryArray(out, equations.x);
    });
}

void ASolver::readSolutionBinary(std::istream& in)
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) { takeSolution(self, readBinaryValues<T>(in)); });
}

void ASolver::writeSolutionRecord(std::ostream& out) const
{
    const bool hasSolution = visit([](const auto& equations) { return !equations.x.empty(); });
    CustomStreams::writeBinary(out, int{hasSolution});
    if (hasSolution)
        writeSolutionBinary(out);
}

void ASolver::readSolutionRecord(std::istream& in)
{
    if (recordHasSolution(in))
        readSolutionBinary(in);
}

void ASolver::readMappedSolutionRecord(std::istream& in, std::span<const int> cells)
{
    if (!recordHasSolution(in))
        return;
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        const std::vector<T> values = readBinaryValues<T>(in);
        if (values.size() < cells.size())
            fail("Error reading field size!");
        checkCells(cells, std::numeric_limits<int>::min(), static_cast<int>(self.solution.size()), fieldError);
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i] >= 0)
                self.solution[cells[i]] = values[i];
    });
}

// Exports -------------------------------------------------------------------------------------------------------------

void ASolver::writeMatrixMarket(std::ostream& out) const
{
    inPrecision(*this, [&](auto& self) { exportOf(self).writeMatrixMarket(out); });
}

std::vector<MatrixEntry> ASolver::matrixEntries() const
{
    return inPrecision(*this, [](auto& self) { return exportOf(self).triplets(); });
}

CFDGeometry::CsrSystem ASolver::buildCsr() const
{
    return inPrecision(*this, [](auto& self) { return exportOf(self).csr(); });
}

void ASolver::csrValues(std::vector<double>& values) const
{
    inPrecision(*this, [&](auto& self) { exportOf(self).csrValues(values); });
}

void ASolver::writeCsrText(std::ostream& out) const
{
    CFDGeometry::CsrSystem csr = buildCsr();
    csr.binary = false;
    csr.write(out);
}

void ASolver::writeLuFields(std::ostream& out) const
{
    inPrecision(*this, [&]<class T>(const TSolver<T>& self) {
        // The factors are zero until the first solve.
        const TLinearSystem<T>& system = self.system;
        const CFDGeometry::MGraph& cells = systemGraph(self);
        const std::span<const T> inverse = system.inversePivots();
        std::vector<T> upper(system.faceCount()), pivots(system.cellCount());
        for (std::size_t cell = 0; cell < inverse.size(); ++cell)
            pivots[cell] = inverse[cell] == 0 ? system.ap[cell] : 1 / inverse[cell];
        for (int face = 0; face < system.faceCount() && !inverse.empty(); ++face)
            if (const int low = cells.faceLowCell[face], high = cells.faceHighCell[face]; cells.isInnerFace(face))
                upper[face] = low < high ? -system.aLow[face] * inverse[low] : -system.aHigh[face] * inverse[high];

        useFullPrecision(out);
        writeCounts(out, system);
        writeFaceCoefficients(out << "LU Coefficients: " << system.faceCount() << '\n', system);
        writeNumberedValues(out << "Cc\n", system.ap);
        writeSources(out, system);
        writeNumberedValues(out << "LU fields\nFace Field\n", upper);
        writeNumberedValues(out << "Cell Field\n", pivots);
    });
}

} // namespace Ventrix
