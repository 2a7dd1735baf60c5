#include "Ventrix/Matrix/Structured/StructuredFaces.h"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace Ventrix;

namespace {

// A cell's sum rounds by the order of its terms, so the walk of the cells, with its sums written by each term or kept
// in registers, must give each cell its terms as a walk face by face does, whatever the runs' lengths against the
// distance between a face's cells, and where a cell is the high cell of a face of one run and the low cell of a face of
// the next.
TEST(TwoPassRuns, GiveEveryCellItsTermsInTheOrderOfAWalkFaceByFace)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> magnitude(-1, 1);
    std::uniform_int_distribution<int> exponent(-12, 12);
    const auto value = [&] { return std::ldexp(magnitude(random), exponent(random)); };
    for (const bool inRegisters : {false, true})
        for (const int length : {1, 6, 7, 8, 2047, 2049, 6149})
            for (const int stride : {1, 7, 2048, 2051, 4096})
                for (const int gap : {0, 1, 5}) { // a second run of 3 faces `gap` faces past the first, or none
                    const int begin = 11, end = begin + length, second = end + gap, secondEnd = gap ? second + 3 : end;
                    const int cells = secondEnd + stride;
                    std::vector<float> up(cells), down(cells), start(cells);
                    for (int cell = 0; cell < cells; ++cell) {
                        up[cell] = value();
                        down[cell] = value();
                        start[cell] = value();
                    }
                    const auto isFace = [&](int low) {
                        return (low >= begin && low < end) || (low >= second && low < secondEnd);
                    };
                    std::vector<float> walked = start, coefficients(cells, -1.0f);
                    for (int low = begin; low < secondEnd; ++low)
                        if (isFace(low)) {
                            walked[low + stride] += up[low];
                            walked[low] -= down[low];
                        }
                    std::vector<float> sums = start;
                    float *const sum = sums.data(), *const coefficient = coefficients.data();
                    const float *const toHigh = up.data(), *const toLow = down.data();
                    const auto high = [=](InnerFace face) {
                        coefficient[face.slot] = static_cast<float>(face.low);
                        sum[face.high] += toHigh[face.low];
                    };
                    const auto low = [=](InnerFace face) { sum[face.low] -= toLow[face.low]; };
                    const auto run = [&](int from, int to) {
                        if (!inRegisters) {
                            addInTwoPasses(from, to, stride, high, low);
                            return;
                        }
                        walkRows(from, to, stride, [=](int cell, auto below, auto own) {
                            float cellSum = sum[cell];
                            if constexpr (decltype(below)::value)
                                cellSum += toHigh[cell - stride];
                            if constexpr (decltype(own)::value) {
                                coefficient[cell] = static_cast<float>(cell);
                                cellSum -= toLow[cell];
                            }
                            sum[cell] = cellSum;
                        });
                    };
                    run(begin, end);
                    if (gap)
                        run(second, secondEnd);
                    for (int cell = 0; cell < cells; ++cell) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(sums[cell]), std::bit_cast<std::uint32_t>(walked[cell]))
                            << (inRegisters ? "summed in registers: " : "walked: ") << "cell " << cell << " of runs of "
                            << length << " and " << (gap ? 3 : 0) << " faces " << stride << " cells long, " << gap
                            << " apart";
                        ASSERT_EQ(coefficients[cell], isFace(cell) ? static_cast<float>(cell) : -1.0f)
                            << "face " << cell << " of runs of " << length << " faces " << stride << " cells long";
                    }
                }
}

} // namespace
