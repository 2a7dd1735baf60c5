#include "Ventrix/Attributes/RecordLines.h"

#include <sstream>

namespace Ventrix {

void describeNameWords(Record r, std::string& name, std::string_view item)
{
    r.indented(2).keyed("", item, restOfLine(name));
    if (!r.reading())
        return;
    std::istringstream words(name);
    name.clear();
    for (std::string word; words >> word;)
        name += name.empty() ? word : ' ' + word;
}

void describeKeyedTriple(Record r, std::string_view key, Float3& v, std::string_view error)
{
    r.separatedBy("  ").scanned(key, error, v[0], v[1], v[2]);
}

void describeMaterialNumbers(Record r, std::string_view countKey, std::vector<int>& numbers)
{
    std::size_t count = numbers.size();
    r.keyed(countKey, "", count);
    r.items(numbers, count, [&](int& number) { r.keyed("", "material number!", number); });
}

} // namespace Ventrix
