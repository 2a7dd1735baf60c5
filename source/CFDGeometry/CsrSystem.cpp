#include "CFDGeometry/CsrSystem.h"

#include "Foundation/Streams/BinaryIO.h"

#include <iomanip>

namespace CFDGeometry {

using namespace CustomStreams;

void CsrSystem::write(std::ostream& stream) const
{
    const int entryCount = static_cast<int>(values.size());
    const int rowCount = static_cast<int>(rowPositions.size()) - 1;
    if (binary) {
        writeBinary(stream, entryCount);
        writeBinary(stream, rowCount);
        if (entryCount > 0) {
            writeBinaryArray(stream, values);
            writeBinaryArray(stream, columnIndices);
        }
        if (rowCount > 0) {
            writeBinaryArray(stream, rowPositions);
            writeBinaryArray(stream, rightHandSide);
        }
        return;
    }

    const auto writeList = [&](const char* title, const auto& list) {
        stream << title << '\n';
        for (auto value : list)
            stream << value << '\n';
    };
    stream << std::scientific << std::setprecision(17) << "Size= " << entryCount << "\nNumber Of Rows= " << rowCount
           << '\n';
    writeList("Values:", values);
    writeList("Column Indices:", columnIndices);
    writeList("Row Positions:", rowPositions);
    writeList("Rhs:", rightHandSide);
}

} // namespace CFDGeometry
