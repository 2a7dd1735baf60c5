#include "Ventrix/Matrix/Structured/StructuredFaces.h"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace Ventrix;

namespace {

// A cell's sum rounds by the order of its terms, so the two passes must give each cell its terms as a walk face by face
// does, whatever the run's length against the blocks it is taken in and however far apart a face's cells lie.
TEST(TwoPassRuns, GiveEveryCellItsTermsInTheOrderOfAWalkFaceByFace)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> magnitude(-1, 1);
    std::uniform_int_distribution<int> exponent(-12, 12);
    const auto value = [&] { return std::ldexp(magnitude(random), exponent(random)); };
    for (const int length : {1, twoPassBlock - 1, twoPassBlock, twoPassBlock + 1, 3 * twoPassBlock + 5})
        for (const int stride : {1, 7, twoPassBlock, twoPassBlock + 3, 2 * twoPassBlock}) {
            const int begin = 11, end = begin + length, cells = end + stride;
            std::vector<float> up(cells), down(cells), start(cells);
            for (int cell = 0; cell < cells; ++cell) {
                up[cell] = value();
                down[cell] = value();
                start[cell] = value();
            }
            std::vector<float> walked = start, coefficients(cells, -1.0f);
            for (int low = begin; low < end; ++low) {
                walked[low + stride] += up[low];
                walked[low] -= down[low];
            }
            std::vector<float> sums = start;
            float *const sum = sums.data(), *const coefficient = coefficients.data();
            const float *const toHigh = up.data(), *const toLow = down.data();
            addInTwoPasses(
                begin, end, stride,
                [=](InnerFace face) {
                    coefficient[face.slot] = static_cast<float>(face.low);
                    sum[face.high] += toHigh[face.low];
                },
                [=](InnerFace face) { sum[face.low] -= toLow[face.low]; });
            for (int cell = 0; cell < cells; ++cell) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(sums[cell]), std::bit_cast<std::uint32_t>(walked[cell]))
                    << "cell " << cell << " of a run of " << length << " faces " << stride << " cells long";
                ASSERT_EQ(coefficients[cell], cell >= begin && cell < end ? static_cast<float>(cell) : -1.0f)
                    << "face " << cell << " of a run of " << length << " faces " << stride << " cells long";
            }
        }
}

} // namespace
