#include "Ventrix/Parallel/IndexRecords.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"

#include <stdexcept>
#include <string>

namespace Ventrix::IndexRecords {

void fail(std::string_view error)
{
    throw std::runtime_error(std::string(error) + '\n');
}

int readNumber(std::istream& in, int words, std::string_view error)
{
    const std::string line = CustomStreams::readLine(in);
    Utilities::LineScanner scanner(line);
    for (int word = 0; word < words; ++word)
        scanner.read(Utilities::anyWord);
    int number = 0;
    if (!scanner.read(number))
        fail(error);
    return number;
}

int readCount(std::istream& in, int words, std::string_view error)
{
    const int count = readNumber(in, words, error);
    if (count < 0 || !CustomStreams::canHold(in, count))
        fail(error);
    return count;
}

std::vector<int> readLines(std::istream& in, int count, int words, std::string_view error)
{
    std::vector<int> values(count);
    for (int& value : values)
        value = readNumber(in, words, error);
    return values;
}

void writeLines(std::ostream& out, std::span<const int> values)
{
    for (const int value : values)
        out << value << '\n';
}

int readBinaryNumber(std::istream& in, std::string_view error)
{
    int number = 0;
    if (!CustomStreams::readBinary(in, number))
        fail(error);
    return number;
}

std::vector<int> readBinaryList(std::istream& in, std::string_view error)
{
    std::vector<int> values;
    if (const int count = readBinaryNumber(in, error); count > 0 && !CustomStreams::readBinaryArray(in, values, count))
        fail(error);
    return values;
}

void writeBinaryList(std::ostream& out, std::span<const int> values)
{
    CustomStreams::writeBinary(out, static_cast<int>(values.size()));
    CustomStreams::writeBinaryArray(out, values);
}

} // namespace Ventrix::IndexRecords
