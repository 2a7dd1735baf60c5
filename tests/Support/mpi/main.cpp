// The main() of test programs that run on several ranks. Every rank runs every test, so a test must not leave early
// (ASSERT, an exception) on one rank ahead of a collective call.
#include "Ventrix/Parallel/Mpi.h"

#include <gmock/gmock.h>

#include <iostream>

namespace {

/// Stands in for the usual printer on the ranks above 0, which only report their failures.
class FailurePrinter : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed())
            std::cerr << "[rank " << Ventrix::Mpi::rank() << "] " << result << std::endl;
    }
};

} // namespace

int main(int argc, char** argv)
{
    namespace Mpi = Ventrix::Mpi;
    if (!Mpi::start(argc, argv))
        return 1;
    testing::InitGoogleMock(&argc, argv);
    if (!Mpi::isRoot()) {
        testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new FailurePrinter);
    }
    const bool failed = Mpi::any(RUN_ALL_TESTS() != 0);
    Mpi::finalize();
    return failed ? 1 : 0;
}
