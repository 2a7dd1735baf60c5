#include "CFDGenerator/HeatPaths.h"

#include "CFDGenerator/Placement.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <set>

namespace CFDGenerator {

namespace {

/// The most cells of the spaces' lattice. Where the bodies' edges would give more, the lattice leaves out the edges
/// that lie nearest to others along its longest axis until it has no more: a cell is then hollow only where a hollow
/// body fills all of it.
constexpr std::int64_t mostCells = 4'000'000;
/// m. A box reaches the cells that lie nearer than this to it.
constexpr double reach = 2 * positionTolerance;

constexpr int open = -1;

/// The cells between the edges of the domain and of the bodies that matter.
class Lattice {
public:
    Lattice(const Box& domain, const std::vector<Box>& boxes)
    {
        std::array<std::vector<double>, 3> edges;
        for (int axis = 0; axis < 3; ++axis) {
            edges[axis] = {domain.min[axis], domain.max[axis]};
            for (const Box& box : boxes)
                for (const double value : {box.min[axis], box.max[axis]})
                    edges[axis].push_back(std::clamp(value, domain.min[axis], domain.max[axis]));
            std::ranges::sort(edges[axis]);
            lines_[axis] = apart(edges[axis], positionTolerance);
        }
        std::array<double, 3> spacing{positionTolerance, positionTolerance, positionTolerance};
        while (cellCount() > mostCells) {
            const auto axis =
                std::ranges::max_element(lines_, {}, [](const auto& lines) { return lines.size(); }) - lines_.begin();
            spacing[axis] *= 2;
            lines_[axis] = apart(edges[axis], spacing[axis]);
        }
    }

    std::int64_t count(int axis) const { return std::ssize(lines_[axis]) - 1; }
    std::int64_t cellCount() const { return count(0) * count(1) * count(2); }
    std::int64_t index(std::int64_t i, std::int64_t j, std::int64_t k) const
    {
        return (k * count(1) + j) * count(0) + i;
    }

    struct Range {
        std::array<std::int64_t, 3> begin, end;
    };

    /// The cells that lie wholly within the box.
    Range within(const Box& box) const
    {
        Range range;
        for (int axis = 0; axis < 3; ++axis) {
            const std::vector<double>& lines = lines_[axis];
            range.begin[axis] =
                std::lower_bound(lines.begin(), lines.end() - 1, box.min[axis] - positionTolerance) - lines.begin();
            range.end[axis] =
                std::upper_bound(lines.begin() + 1, lines.end(), box.max[axis] + positionTolerance) - lines.begin() - 1;
        }
        return range;
    }

    /// The cells that lie nearer to the box than `margin`, or, for a negative one, overlap it by more.
    Range near(const Box& box, double margin) const
    {
        Range range;
        for (int axis = 0; axis < 3; ++axis) {
            const std::vector<double>& lines = lines_[axis];
            range.begin[axis] =
                std::upper_bound(lines.begin() + 1, lines.end(), box.min[axis] - margin) - lines.begin() - 1;
            range.end[axis] = std::lower_bound(lines.begin(), lines.end() - 1, box.max[axis] + margin) - lines.begin();
        }
        return range;
    }

    template <class Visit>
    void forEach(const Range& range, Visit visit) const
    {
        for (std::int64_t k = range.begin[2]; k < range.end[2]; ++k)
            for (std::int64_t j = range.begin[1]; j < range.end[1]; ++j)
                for (std::int64_t i = range.begin[0]; i < range.end[0]; ++i)
                    visit(index(i, j, k));
    }

    /// The neighbours across the six sides of a cell.
    template <class Visit>
    void forEachNeighbour(std::int64_t cell, Visit visit) const
    {
        const std::int64_t nx = count(0), ny = count(1);
        const std::array<std::int64_t, 3> at{cell % nx, cell / nx % ny, cell / (nx * ny)}, strides{1, nx, nx * ny};
        for (int axis = 0; axis < 3; ++axis) {
            if (at[axis] > 0)
                visit(cell - strides[axis]);
            if (at[axis] + 1 < count(axis))
                visit(cell + strides[axis]);
        }
    }

private:
    /// The first and last of the sorted values, and those between that lie at least `spacing` from the one before.
    static std::vector<double> apart(const std::vector<double>& values, double spacing)
    {
        std::vector<double> kept{values.front()};
        for (const double value : values)
            if (value - kept.back() >= spacing)
                kept.push_back(value);
        if (kept.size() > 1 && values.back() - kept.back() < spacing)
            kept.back() = values.back();
        else if (kept.back() != values.back())
            kept.push_back(values.back());
        return kept;
    }

    std::array<std::vector<double>, 3> lines_;
};

/// Spaces joined by air that passes between them.
class Joins {
public:
    explicit Joins(int count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0); }

    int root(int space)
    {
        while (parent_[space] != space)
            space = parent_[space] = parent_[parent_[space]];
        return space;
    }
    void join(int a, int b) { parent_[root(a)] = root(b); }

private:
    std::vector<int> parent_;
};

std::string closedInBy(const std::set<int>& hollow, const std::vector<const EntityModel::Entity*>& bodies)
{
    if (hollow.empty())
        return "the space around it";
    const std::string first = bodies[*hollow.begin()]->describe();
    if (hollow.size() == 1)
        return "the space that " + first + " closes in around it";
    return fmt::format("the space that {} and {} other hollow {} close in around it", first, hollow.size() - 1,
                       hollow.size() == 2 ? "body" : "bodies");
}

} // namespace

void HeatPaths::addSource(const Entity& source, const Box& where)
{
    sources_.push_back({&source, where});
}

void HeatPaths::addSink(const Box& where)
{
    sinks_.push_back(where);
}

void HeatPaths::addHollowBody(const Entity& body, const Box& box)
{
    hollow_.push_back({&body, box});
}

void HeatPaths::addConductor(const Box& box)
{
    conductors_.push_back(box);
}

void HeatPaths::addAirPath(const Box& where)
{
    airPaths_.push_back(where);
}

void HeatPaths::check(const Box& domain, Findings& findings) const
{
    if (sources_.empty() || hollow_.empty())
        return; // air and solids conduct from everywhere to everywhere else
    std::vector<Box> edges;
    std::vector<const Box*> takenBack;
    for (const Hollow& body : hollow_)
        edges.push_back(body.box);
    for (const Box& conductor : conductors_)
        if (std::ranges::any_of(hollow_, [&](const Hollow& body) { return body.box.overlaps(conductor); })) {
            edges.push_back(conductor);
            takenBack.push_back(&conductor);
        }
    const Lattice lattice(domain, edges);
    if (lattice.cellCount() == 0)
        return;

    // The hollow body that fills each cell, unless it is open
    std::vector<int> filler(lattice.cellCount(), open);
    std::vector<const Entity*> bodies;
    for (const Hollow& body : hollow_) {
        const int index = static_cast<int>(bodies.size());
        bodies.push_back(body.entity);
        lattice.forEach(lattice.within(body.box), [&](std::int64_t cell) { filler[cell] = index; });
    }
    for (const Box* conductor : takenBack)
        lattice.forEach(lattice.near(*conductor, -positionTolerance), [&](std::int64_t cell) { filler[cell] = open; });

    // The spaces: open cells joined across their sides, and the hollow bodies around each
    std::vector<int> spaceOf(lattice.cellCount(), open);
    std::vector<std::set<int>> around;
    std::vector<std::int64_t> toVisit;
    for (std::int64_t start = 0; start < lattice.cellCount(); ++start) {
        if (filler[start] != open || spaceOf[start] != open)
            continue;
        const int space = static_cast<int>(around.size());
        std::set<int>& hollow = around.emplace_back();
        spaceOf[start] = space;
        toVisit.push_back(start);
        while (!toVisit.empty()) {
            const std::int64_t cell = toVisit.back();
            toVisit.pop_back();
            lattice.forEachNeighbour(cell, [&](std::int64_t next) {
                if (filler[next] != open)
                    hollow.insert(filler[next]);
                else if (spaceOf[next] == open) {
                    spaceOf[next] = space;
                    toVisit.push_back(next);
                }
            });
        }
    }

    const auto spacesReachedBy = [&](const Box& box) {
        std::set<int> spaces;
        lattice.forEach(lattice.near(box, reach), [&](std::int64_t cell) {
            if (spaceOf[cell] != open)
                spaces.insert(spaceOf[cell]);
        });
        return spaces;
    };
    Joins joins(static_cast<int>(around.size()));
    for (const Box& path : airPaths_) {
        const std::set<int> spaces = spacesReachedBy(path);
        for (const int space : spaces)
            joins.join(space, *spaces.begin());
    }
    std::vector<bool> takesHeat(around.size(), false);
    for (const Box& sink : sinks_)
        for (const int space : spacesReachedBy(sink))
            takesHeat[joins.root(space)] = true;

    const std::string noSink = "has no cooling unit, air supply, opening or wall with a temperature";
    for (const Source& source : sources_) {
        const std::set<int> spaces = spacesReachedBy(source.where);
        if (std::ranges::any_of(spaces, [&](int space) { return takesHeat[joins.root(space)]; }))
            continue;
        if (spaces.empty()) {
            int within = open;
            lattice.forEach(lattice.near(source.where, reach), [&](std::int64_t cell) {
                if (within == open)
                    within = filler[cell];
            });
            if (within != open) // else it lies outside, which the places' check reports
                findings.critical(*source.entity, "Heat Balance",
                                  fmt::format("its heat has no way out: it lies within {}, which is hollow, and so "
                                              "conducts nothing away.",
                                              bodies[within]->describe()));
            continue;
        }
        std::set<int> hollow;
        for (const int space : spaces)
            hollow.insert(around[space].begin(), around[space].end());
        findings.critical(*source.entity, "Heat Balance",
                          fmt::format("its heat has no way out: {} {}.", closedInBy(hollow, bodies), noSink));
    }
}

} // namespace CFDGenerator
