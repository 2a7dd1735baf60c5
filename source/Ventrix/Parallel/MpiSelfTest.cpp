#include "Ventrix/Parallel/MpiSelfTest.h"

#include "Ventrix/Parallel/Mpi.h"

#include <ostream>

namespace Ventrix::Mpi {

bool selfTest(std::ostream& report)
{
    const int ranks = size();
    const std::int64_t found = sum(std::int64_t{rank()} + 1), expected = selfTestSum(ranks);
    barrier();
    if (isRoot())
        report << selfTestRanksLabel << ranks << '\n'
               << selfTestSumLabel << found << ", expected " << expected << '\n'
               << versionText() << std::flush;
    return found == expected;
}

} // namespace Ventrix::Mpi
