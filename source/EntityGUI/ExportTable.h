#pragma once

#include <string>
#include <vector>

namespace DavoroDED {

/// Writes the table of a view as CSV (RFC 4180, UTF-8). The file is written aside and renamed; a failure throws
/// `std::runtime_error` naming the file and leaves an earlier file of that name as it was.
class ExportTable {
public:
    using Rows = std::vector<std::vector<std::string>>;
    static void exportTabularData(const std::string& path, const Rows& rows);
};

} // namespace DavoroDED
