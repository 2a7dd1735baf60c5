#include "Ventrix/Decomposition/StructuredPartitioner.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {
namespace {

constexpr bool cutAxes[][3] = {{true, false, false}, {false, true, false}, {false, false, true}, {true, true, false},
                               {true, false, true},  {false, true, true},  {true, true, true}};
constexpr int shapeCount = std::size(cutAxes);

[[noreturn]] void fail(const std::string& reason)
{
    throw std::runtime_error("StructuredPartitioner: " + reason + " Failed to create distributed data!\n");
}

/// The piece of each of `count` cells in a row, when the first pieces take what is left over.
std::vector<int> trialPieces(int count, int pieceCount)
{
    std::vector<int> pieces;
    for (int piece = 0; piece < pieceCount; ++piece)
        pieces.insert(pieces.end(), count / pieceCount + (piece < count % pieceCount), piece);
    return pieces;
}

} // namespace

std::vector<StructuredPartitioner::Lattice> StructuredPartitioner::factorize(int number, int factorCount)
{
    std::vector<Lattice> products;
    const auto add = [&](std::initializer_list<Lattice> orders) {
        for (const Lattice& order : orders)
            if (std::ranges::find(products, order) == products.end())
                products.push_back(order);
    };
    if (factorCount > 3)
        throw std::runtime_error(
            "StructuredPartitioner: Invalid partitioning dimension! Failed to create distributed data!");
    if (factorCount == 1)
        add({{number, 1, 1}});
    for (int i = 2; i <= number / i; ++i) {
        if (number % i != 0)
            continue;
        const int rest = number / i;
        if (factorCount == 2)
            add({{i, rest, 1}, {rest, i, 1}});
        for (int j = i; factorCount == 3 && j <= rest / j; ++j) {
            const int k = rest / j;
            if (rest % j != 0)
                continue;
            // The orders come in this sequence so that, of lattices that cost the same, the same one is chosen.
            add({{i, j, k}});
            if (j != i) {
                add({{j, i, k}});
                if (j != k)
                    add({{k, i, j}, {j, k, i}});
            }
            if (j != k)
                add({{i, k, j}});
            if (i != k)
                add({{k, j, i}});
        }
    }
    return products;
}

std::vector<StructuredPartitioner::Lattice> StructuredPartitioner::latticesOfShape(int shape) const
{
    std::vector<Lattice> lattices =
        factorize(settings_.domains, static_cast<int>(std::ranges::count(cutAxes[shape], true)));
    for (Lattice& lattice : lattices) {
        const Lattice factors = lattice;
        for (int axis = 0, next = 0; axis < 3; ++axis)
            lattice[axis] = cutAxes[shape][axis] ? factors[next++] : 1;
    }
    return lattices;
}

float StructuredPartitioner::areaCost(const Lattice& lattice) const
{
    std::int64_t faces = 0;
    for (int axis = 0; axis < 3; ++axis)
        faces += std::int64_t{lattice[axis] - 1} * (grid_.cellCount() / grid_.dimensions()[axis]);
    return static_cast<float>(faces);
}

float StructuredPartitioner::smartCost(const Lattice& lattice) const
{
    std::vector<int> loads(settings_.domains);
    const auto piecesAlong = [&](int axis) { return trialPieces(grid_.dimensions()[axis], lattice[axis]); };
    const std::vector<int> x = piecesAlong(0), y = piecesAlong(1), z = piecesAlong(2);
    int cell = 0;
    for (const int k : z)
        for (const int j : y)
            for (const int i : x)
                loads[i + lattice[0] * (j + lattice[1] * k)] += !grid_.isDummyCell(cell++);
    const auto [least, most] = std::ranges::minmax(loads);
    return areaCost(lattice) * settings_.loadBalanceWeighting + static_cast<float>(most - least);
}

StructuredPartitioner::Lattice StructuredPartitioner::partition() const
{
    const int direction = settings_.direction;
    if (direction < DecompositionSettings::balancedLoad || direction >= shapeCount)
        fail("This option does not exist!");
    std::vector<Lattice> candidates;
    for (int shape = 0; shape < shapeCount; ++shape)
        if (direction < 0 || direction == shape)
            std::ranges::copy(latticesOfShape(shape), std::back_inserter(candidates));
    if (candidates.empty())
        fail("Processors cannot be divided up into requested partition!");

    std::vector<float> costs;
    for (const Lattice& lattice : candidates)
        costs.push_back(direction == DecompositionSettings::balancedLoad ? smartCost(lattice) : areaCost(lattice));
    return candidates[std::ranges::min_element(costs) - costs.begin()];
}

} // namespace Ventrix
