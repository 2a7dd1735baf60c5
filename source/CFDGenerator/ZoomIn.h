#pragma once

#include "CFDGenerator/Rectangle.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Store/ProjectStore.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {
class FaceRegion;
class Project;
} // namespace Ventrix

// A zoom-in is a room cut out of a model that has been solved, its source. Each side of the room that lies inside the
// source's room takes the air of the source's solution just outside it; a side on the source's own edge keeps the
// room's own walls and objects.
namespace CFDGenerator {

/// The solved model that a zoom-in is cut out of.
struct ZoomInSource {
    std::string name;                ///< for messages: its model file, and the version
    ProjectData::ProjectStore store; ///< of that version
    Vector offset;                   ///< m: the zoom-in's origin in the source's frame
};

/// The solution of a source, read once.
class SolvedSource {
public:
    /// Throws, saying why, for a store that holds no solution, or one that cannot be read.
    explicit SolvedSource(ZoomInSource source);
    ~SolvedSource();
    SolvedSource(const SolvedSource&) = delete;
    SolvedSource& operator=(const SolvedSource&) = delete;

    /// The sides of the zoom-in's domain, in its own frame, that lie inside the source's domain. Throws when the domain
    /// is not inside the source's.
    std::vector<Side> fedSides(const Box& domain) const;

    /// For each side and its region of boundary faces on the zoom-in's structured grid: every variable of the zoom-in
    /// that the source has solved, at the centre of the cell that lies beyond each face, as the source's cells give it
    /// there; a velocity across the side at the face itself, whose flow it is. A variable that the source has not
    /// solved gets no values, and the side is closed to it. A zoom-in that takes a distance to the walls gets the
    /// source's wall potential there too, where the source holds one, which reaches the source's walls beyond the side.
    std::vector<Ventrix::BoundaryFields>
    boundaryFields(const Ventrix::Project& zoomIn, const Box& domain,
                   std::span<const std::pair<Side, const Ventrix::FaceRegion*>> sides) const;

    /// Whether the source's store holds the distance to its walls, which a zoom-in that takes one needs beyond its
    /// sides: the source's own turbulence model, or its settings, took one.
    bool holdsWallDistance() const { return !wallPotential_.empty(); }

private:
    ZoomInSource source_;
    std::unique_ptr<Ventrix::Project> project_;
    Box bounds_;
    std::vector<float> wallPotential_; ///< m², by cell of the source; -1 where there is none; empty without a distance
};

} // namespace CFDGenerator
