#include "Ventrix/Exchange/AttributePath.h"

#include <gtest/gtest.h>

namespace Ventrix {
namespace {

using Parts = std::vector<std::string>;

TEST(AttributePath, EmptyPartsAreKeptButForTheLast)
{
    const std::pair<const char*, Parts> cases[] = {
        {"", {}}, {"a. b", {"a", " b"}}, {"a..b", {"a", "", "b"}}, {".a.", {"", "a"}}, {"..", {"", ""}}};
    for (const auto& [path, parts] : cases)
        EXPECT_EQ(splitAttributePath(path), parts) << path;
    EXPECT_EQ(collectPathSegments(Parts{"a.b", "", "c"}), (Parts{"a", "b", "c"}));
}

} // namespace
} // namespace Ventrix
