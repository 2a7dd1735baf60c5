#pragma once

#include "Ventrix/Store/ProjectStore.h"

#include <cstdint>
#include <optional>

namespace CFDGenerator {

/// What a store was generated from, as fingerprints. It is the store's file "generated".
struct GenerationRecord {
    std::uint64_t model = 0;      ///< all that the generator read
    std::uint64_t grid = 0;       ///< the layout
    std::uint64_t structure = 0;  ///< the variables, and the regions' cells and faces
    std::uint64_t attributes = 0; ///< the settings of all attributes
    bool transient = false;
    /// The saved states of earlier time steps were made with other attributes. A state holds its object's settings, so
    /// a run that read those would solve the earlier model.
    int firstOwnStep = 0;

    /// Nothing when the file is missing or damaged.
    static std::optional<GenerationRecord> read(const ProjectData::ProjectStore& store);
    void write(const ProjectData::ProjectStore& store) const;
};

/// Whether a solve has left fields in the store that another may go on from.
bool holdsSolution(const ProjectData::ProjectStore& store);
bool hasDiverged(const ProjectData::ProjectStore& store);

/// A folder in which the files of a store are written first, so that a generation which fails leaves the store as it
/// was. What is still in it at the end is removed.
class StagingStore {
public:
    explicit StagingStore(const ProjectData::ProjectStore& target);
    ~StagingStore();
    StagingStore(const StagingStore&) = delete;
    StagingStore& operator=(const StagingStore&) = delete;

    const ProjectData::ProjectStore& store() const { return staging_; }

    /// Moves the files into the target, once `resetTarget` has cleared it of what they outdate and returned true.
    void commit(const std::function<bool()>& resetTarget) const;

private:
    ProjectData::ProjectStore target_;
    ProjectData::ProjectStore staging_;
    bool targetExisted_;
};

} // namespace CFDGenerator
