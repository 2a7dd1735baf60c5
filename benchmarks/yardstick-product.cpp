// Prints the seconds of one sparse matrix-vector product on a grid of that many cells.
// Usage: yardstick-product nx ny nz

#include "Yardstick.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "Usage: yardstick-product nx ny nz\n";
        return 1;
    }
    std::cout << Benchmark::secondsPerProduct({std::stoi(argv[1]), std::stoi(argv[2]), std::stoi(argv[3])}) << '\n';
}
