// Nestrel solves one model: it generates the solver's data, runs the solver and writes the results back.

#include "NestrelLib/NestrelErrorException.h"
#include "NestrelLib/RunNestrel.h"

#include <iostream>

int main(int argc, char** argv)
{
    try {
        return NestrelNS::runNestrel(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Exception : " << error.what() << std::endl;
        return static_cast<int>(NestrelNS::ExitCode::Failure);
    }
}
