// Prints the seconds of one sparse matrix-vector product on a grid of that many cells: the least mean of a batch of
// 64 products (about an iteration of the solver's), over batches taken for the given seconds (none: 4 batches).
// Usage: yardstick-product nx ny nz [seconds]

#include "Yardstick.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::cerr << "Usage: yardstick-product nx ny nz [seconds]\n";
        return 1;
    }
    try {
        const double seconds = argc == 5 ? std::stod(argv[4]) : 0;
        std::cout << Benchmark::secondsPerProduct({std::stoi(argv[1]), std::stoi(argv[2]), std::stoi(argv[3])}, seconds,
                                                  64)
                  << '\n';
    } catch (const std::logic_error&) {
        std::cerr << "Usage: yardstick-product nx ny nz [seconds]\n";
        return 1;
    }
}
