#pragma once

#include <array>
#include <iosfwd>
#include <vector>

namespace Ventrix {

/// The link from a domain to one neighbour. Entry p of a send list here and entry p of the neighbour's receive list
/// are the same cell or face.
struct ParallelCommBuffer {
    int id = 0;     ///< the domain that holds the buffer
    int commId = 0; ///< the neighbour's rank
    std::vector<int> sendCellIndex;
    std::vector<int> recvCellIndex;
    std::vector<int> sendFaceIndex;
    std::vector<int> recvFaceIndex;

    // Structured domains only.
    int direction = -1;  ///< axis along which the neighbour lies
    int side = -1;       ///< 0 the low side of the box, 1 the high side
    int indexOffset = 0; ///< from a received cell to the outer halo cell behind it; 0 when there is none

    bool isStructured() const { return direction >= 0 && side >= 0; }

    /// A structured domain has a second halo layer on its high sides, one stride beyond the received one.
    void applyGridStrides(const std::array<int, 3>& strides)
    {
        if (isStructured() && side == 1)
            indexOffset = strides[direction];
    }

    /// Calls visit(cell) for every halo cell of this link, those of the outer layer too.
    template <class Visit>
    void forEachHaloCell(Visit&& visit) const
    {
        for (const int cell : recvCellIndex) {
            visit(cell);
            if (indexOffset != 0)
                visit(cell + indexOffset);
        }
    }

    /// What a file stores of a buffer.
    enum class Form {
        Unstructured, ///< cell and face lists
        Structured,   ///< direction, side and two cell lists of one length
        CellsOnly     ///< in the record of a linear system
    };

    void readText(std::istream& in, Form form);
    void writeText(std::ostream& out, Form form) const;
    void readBinary(std::istream& in, Form form);
    void writeBinary(std::ostream& out, Form form) const;

    bool operator==(const ParallelCommBuffer&) const = default;
};

} // namespace Ventrix
