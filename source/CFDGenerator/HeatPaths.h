#pragma once

#include "CFDGenerator/Findings.h"
#include "CFDGenerator/Rectangle.h"

#include <vector>

namespace CFDGenerator {

/// Where the heat of a steady model can go, before it has a grid. Air and bodies of a material conduct; a hollow body
/// conducts nothing, so hollow bodies can close in a space of the model, and the heat given off in it then has no way
/// out unless something of a given temperature lies in that space too. Each place is a box in m: a rectangle is a flat
/// one, and reaches the spaces on both its sides.
///
/// Where it cannot tell, it takes the heat to have a way out: a turned hollow body closes nothing in, a body of a
/// material takes back whatever hollow body it overlaps, an object that moves air joins the spaces that it touches,
/// and among very many hollow bodies a space is closed in only where they fill whole cells of a coarser lattice.
class HeatPaths {
public:
    using Entity = EntityModel::Entity;

    /// Something that gives off heat there.
    void addSource(const Entity& source, const Box& where);
    /// Something of a given temperature, or air that comes or goes, which takes up the heat that reaches it.
    void addSink(const Box& where);
    void addHollowBody(const Entity& body, const Box& box);
    void addConductor(const Box& box);
    /// Air passes between the spaces that it touches.
    void addAirPath(const Box& where);

    /// A critical finding of each source whose heat reaches no sink, which names the hollow bodies that close it in.
    void check(const Box& domain, Findings& findings) const;

private:
    struct Source {
        const Entity* entity;
        Box where;
    };
    struct Hollow {
        const Entity* entity;
        Box box;
    };

    std::vector<Source> sources_;
    std::vector<Box> sinks_;
    std::vector<Hollow> hollow_;
    std::vector<Box> conductors_;
    std::vector<Box> airPaths_;
};

} // namespace CFDGenerator
