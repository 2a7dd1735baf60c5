#pragma once

#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/ParallelCommBuffer.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

enum class DomainType { Structured = 0, Unstructured = 1 };

/// One process's share of a decomposed grid, multigrid level or linear system, and the exchange of its halo values.
/// Without buffers (a serial run, or a domain that touches no other) every exchange does nothing.
class ParallelCntrl {
public:
    DomainType domainType = DomainType::Structured; ///< set by the owner before read() and write()
    /// Structured: the bounds of the domain's index range along each axis of the whole grid.
    std::array<std::array<int, 2>, 3> domainRange{{{-1, -1}, {-1, -1}, {-1, -1}}};
    std::vector<int> domainCells; ///< unstructured: the whole grid's number of each local cell
    std::vector<int> domainFaces; ///< unstructured: the same for the faces
    std::vector<ParallelCommBuffer> buffers;

    /// Gives every halo cell its owner's value. Neighbours call it together; an empty field is left alone.
    void exchangeCellField(std::span<float> field) const;
    void exchangeCellField(std::span<double> field) const;
    void exchangeCellField(std::span<int> field) const;
    /// exchangeCellField() in two halves, so that a rank can work while the values travel: the first sends the field's
    /// values, the second waits for the neighbours' and writes them into its halo cells. Between the two the halo
    /// cells keep what they had; the rest of the field may change. One exchange at a time.
    void beginCellExchange(std::span<float> field) const;
    void beginCellExchange(std::span<double> field) const;
    void endCellExchange(std::span<float> field) const;
    void endCellExchange(std::span<double> field) const;
    /// The same through the face lists.
    void exchangeFaceField(std::span<float> field) const;
    void exchangeFaceField(std::span<double> field) const;

    template <class Visit>
    void forEachHaloCell(Visit&& visit) const
    {
        for (const ParallelCommBuffer& buffer : buffers)
            buffer.forEachHaloCell(visit);
    }

    /// The entries of the halo cells' lists, which forEachHaloCell() reads.
    std::size_t haloListEntries() const
    {
        std::size_t entries = 0;
        for (const ParallelCommBuffer& buffer : buffers)
            entries += buffer.recvCellIndex.size();
        return entries;
    }

    /// Sets the halo cells of a vector or span.
    template <class Field, class Value>
    void fillRecvCells(Field&& field, Value value) const
    {
        forEachHaloCell([&](int cell) { field[cell] = value; });
    }

    template <class Field, class Value>
    void fillRecvFaces(Field&& field, Value value) const
    {
        for (const ParallelCommBuffer& buffer : buffers)
            for (const int face : buffer.recvFaceIndex)
                field[face] = value;
    }

    void clearRecvCells(std::span<int> field) const { fillRecvCells(field, -1); }

    /// [axis][side]: whether a structured domain has a neighbour there.
    std::array<std::array<bool, 2>, 3> neighbourSides() const;
    /// `strides` is (1, nx, nx ny) of the local structured grid.
    void applyGridStrides(const std::array<int, 3>& strides);
    /// Sorts the buffers by neighbour, keeping the order of two of one neighbour. No solver calls it: an exchange does
    /// not depend on the buffers' order, as each pair of ranks exchanges through one buffer on each side, and the AMG
    /// levels take their buffers in the order in which they were written, so no list of lower or upper neighbours or
    /// of sent cells is kept either.
    void orderBuffers();
    void clearBuffers() { buffers.clear(); }

    /// Throws when a buffer names a cell or face that the local grid does not have. Call it after read(): a file of
    /// another decomposition would otherwise have every exchange write past the ends of the fields.
    void checkIndices(int cellCount, int faceCount) const;

    /// Reads the file "parallel", in either form.
    void read(const std::string& path);
    void write(const std::string& path, bool binary) const;

private:
    using IndexList = std::vector<int> ParallelCommBuffer::*;

    template <class T>
    void exchange(std::span<T> field, IndexList send, IndexList receive) const;
    template <class T>
    void beginExchange(std::span<T> field, IndexList send, IndexList receive) const;
    template <class T>
    void endExchange(std::span<T> field, IndexList receive) const;

    mutable std::vector<std::byte> staging_;
    mutable std::vector<Mpi::Transfer> transfers_;
};

} // namespace Ventrix
