#include "Ventrix/Parallel/MemoryTraffic.h"

#include <vector>

namespace Ventrix::MemoryTraffic {
namespace {

std::vector<Counts>& table()
{
    static std::vector<Counts> counts(1);
    return counts;
}

int current = 0; // the row of table()

} // namespace

void setEquation(int index)
{
    std::vector<Counts>& counts = table();
    current = index < 0 ? 0 : index + 1;
    if (static_cast<std::size_t>(current) >= counts.size())
        counts.resize(current + 1);
}

void count(Pass pass, std::int64_t bytes)
{
    table()[current][static_cast<int>(pass)] += bytes;
}

std::span<const Counts> totals()
{
    return table();
}

EquationScope::EquationScope(int index) : before_(current - 1)
{
    setEquation(index);
}

EquationScope::~EquationScope()
{
    setEquation(before_);
}

} // namespace Ventrix::MemoryTraffic
