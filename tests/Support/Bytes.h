#pragma once

#include <initializer_list>
#include <string>

namespace Support {

/// Values as they lie in a binary file, packed without the suite's own writers.
template <class T>
std::string bytesOf(std::initializer_list<T> values)
{
    return {reinterpret_cast<const char*>(values.begin()), values.size() * sizeof(T)};
}

/// The binary header of a data file.
inline std::string binaryHeader(const std::string& fileType, int version)
{
    const std::string text = "Veltrane Project File. Version: " + std::to_string(version) + ". File type: " + fileType;
    return "R9BF" + bytesOf({static_cast<int>(text.size())}) + text;
}

} // namespace Support
