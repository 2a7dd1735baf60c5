#include "Foundation/Streams/DataStream.h"

#include <utility>

namespace Utilities {

namespace {

constexpr std::pair<DataStreamKind, std::string_view> kindWords[] = {{DataStreamKind::Text, "Text"},
                                                                     {DataStreamKind::Binary, "Binary"},
                                                                     {DataStreamKind::BinaryHex, "BinaryHex"},
                                                                     {DataStreamKind::BinaryBase64, "BinaryBase64"}};

} // namespace

std::string_view kindWord(DataStreamKind kind)
{
    for (const auto& [known, word] : kindWords)
        if (known == kind)
            return word;
    return {};
}

DataStreamKind kindOfWord(std::string_view word)
{
    for (const auto& [kind, known] : kindWords)
        if (known == word)
            return kind;
    return DataStreamKind::None;
}

} // namespace Utilities
