// Nestrel solves one model: it generates the solver's data, runs the solver and writes the results back.

#include "NestrelLib/NestrelErrorException.h"
#include "NestrelLib/RunNestrel.h"

#include <iostream>

int main(int argc, char** argv)
{
    try {
        return NestrelNS::runNestrel(argc, argv);
    } catch (const std::exception& error) {
        // Only what the run could not tell through its progress comes this far: its reason goes to standard error, the
        // one place left that a caller reads.
        std::cerr << "Exception : " << error.what() << std::endl;
        return static_cast<int>(NestrelNS::ExitCode::Failure);
    }
}
