#include "Foundation/Maths/FloatArray.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

using testing::ElementsAre;
using Values = std::vector<float>;

TEST(FloatArray, SumsOfMillionsOfTermsLoseNothing)
{
    const Values tenths(4'000'000, -0.1f);
    EXPECT_NEAR(FloatArray::sumAbs(tenths), 400000, 0.01);
    EXPECT_NEAR(FloatArray::dot(tenths, tenths), 40000, 0.01);
}

TEST(FloatArray, IndexedFormsTouchEachListedPosition)
{
    const Values a{1, 2, 3}, b{10, 20, 30};
    const int list[] = {2, 0, 2};
    Values d(3, 0.0f);
    FloatArray::assignSumIndexed(d, a, 2, b, list);
    FloatArray::addScaledIndexed(d, -1, b, list);
    EXPECT_THAT(d, ElementsAre(11, 0, 3));
    FloatArray::assignDifferenceIndexed(d, a, b, list);
    EXPECT_EQ(FloatArray::sumAbsIndexed(d, list), 63);
    EXPECT_EQ(FloatArray::dotIndexed(d, a, list), -171);
}

TEST(FloatArray, OverlappingArraysAreTakenInOrder)
{
    Values ones(20, 1.0f);
    FloatArray::add(std::span(ones).subspan(1), ones);
    EXPECT_EQ(ones.back(), 20);
}

TEST(FloatArray, SeveralAtATimeGiveWhatEachValueGivesOnItsOwn)
{
    // A length that no vector width divides, and the destination also as a source: every value is formed as alone.
    Values a(37), b(37);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = 0.1f * static_cast<float>(i) - 1.3f;
        b[i] = 1.0f / (1.0f + static_cast<float>(i));
    }
    Values d = b;
    FloatArray::assignSum(d, a, 0.3f, d);
    FloatArray::addScaled(d, -1.7f, a);
    FloatArray::addScaledClamped(d, 2.1f, b, -1.0f, 1.5f);
    FloatArray::add(d, d);
    for (std::size_t i = 0; i < a.size(); ++i) {
        float value = 0.3f * b[i] + a[i];
        value = -1.7f * a[i] + value;
        value = std::min(std::max(2.1f * b[i] + value, -1.0f), 1.5f);
        EXPECT_EQ(d[i], value + value) << i;
    }
}

TEST(FloatArray, ClampingHidesNoNaN)
{
    Values d{0.5f, 0.9f, std::nanf("")};
    FloatArray::addScaledClamped(d, 1, Values{0.7f, -1.2f, 0}, 0, 1);
    EXPECT_THAT(d, ElementsAre(1, 0, testing::IsNan()));
}

TEST(FloatArray, ResizingAListLeavesItsTailAlone)
{
    std::vector<Values> list{{1, 2, 3}, {4}};
    FloatArrayList::resizeZeroed(list, 1, 2);
    EXPECT_THAT(list, ElementsAre(Values{0, 0}, Values{4}));
}
