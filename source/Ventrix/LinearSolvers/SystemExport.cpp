#include "Ventrix/LinearSolvers/SystemExport.h"

#include "CFDGeometry/MGraph.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace Ventrix {
namespace {

/// Calls visit(column, value) for the entries of a row.
template <class T, class Visit>
void forEachEntry(const SystemExport<T>& system, int row, Visit visit)
{
    const CFDGeometry::MGraph& graph = system.graph;
    const auto visitFaces = [&](std::span<const int> faces) {
        for (const int face : faces)
            if (graph.faceLowCell[face] == row)
                visit(graph.faceHighCell[face], -system.aLow[face]);
            else
                visit(graph.faceLowCell[face], -system.aHigh[face]);
    };
    const bool hasLists = !graph.lowerFaceStart.empty();
    if (!hasLists && graph.numberOfFaces() > 0)
        throw std::logic_error("The graph of an exported system has no face lists.");
    if (hasLists)
        visitFaces(graph.lowerFacesOf(row));
    visit(row, system.ap[row]);
    if (hasLists)
        visitFaces(graph.upperFacesOf(row));
}

} // namespace

void useFullPrecision(std::ostream& out)
{
    out << std::scientific << std::setprecision(17);
}

template <class T>
std::vector<MatrixEntry> SystemExport<T>::triplets() const
{
    std::vector<MatrixEntry> entries;
    entries.reserve(ap.size() + 2 * aLow.size());
    for (int row = 0; row < std::ssize(ap); ++row) {
        const std::size_t rowStart = entries.size();
        forEachEntry(*this, row, [&](int column, double value) {
            const auto earlier =
                std::ranges::find(entries.begin() + rowStart, entries.end(), column, &MatrixEntry::column);
            if (earlier == entries.end())
                entries.push_back({value, column, row});
            else
                earlier->value += value;
        });
    }
    return entries;
}

// The pattern keeps every face of a row, also one whose coefficient is zero, so that csrValues() refreshes it entry
// for entry whatever the coefficients become: a pattern without such entries would be refilled one entry off.
template <class T>
CFDGeometry::CsrSystem SystemExport<T>::csr() const
{
    CFDGeometry::CsrSystem result;
    csrValues(result.values);
    result.columnIndices.reserve(result.values.size());
    result.rowPositions.push_back(0);
    for (int row = 0; row < std::ssize(ap); ++row) {
        forEachEntry(*this, row, [&](int column, double) { result.columnIndices.push_back(column); });
        result.rowPositions.push_back(static_cast<int>(result.columnIndices.size()));
    }
    result.rightHandSide.assign(su.begin(), su.end());
    return result;
}

template <class T>
void SystemExport<T>::csrValues(std::vector<double>& values) const
{
    values.clear();
    values.reserve(ap.size() + 2 * aLow.size());
    for (int row = 0; row < std::ssize(ap); ++row)
        forEachEntry(*this, row, [&](int, double value) { values.push_back(value); });
}

template <class T>
void SystemExport<T>::writeMatrixMarket(std::ostream& out) const
{
    const std::vector<MatrixEntry> entries = triplets();
    useFullPrecision(out);
    out << "%%MatrixMarket matrix coordinate real general\n%%AMGX 1 1 sorted rhs solution\n"
        << ap.size() << "  " << ap.size() << "  " << entries.size() << '\n';
    for (const MatrixEntry& entry : entries)
        out << entry.row + 1 << "  " << entry.column + 1 << "  " << entry.value << '\n';
    for (const T value : su)
        out << value << '\n';
    for (std::size_t row = 0; row < su.size(); ++row)
        out << 0.0 << '\n';
}

template struct SystemExport<float>;
template struct SystemExport<double>;

} // namespace Ventrix
