#pragma once

#include "Foundation/FileSystem/FileSnapshot.h"

#include <string>

namespace NestrelNS {

/// Whose run a working folder holds, by what lies at its top: the run of an archive unpacks its model version there, a
/// run of an XML model copies the model there, and a model file solved in place leaves only its store.
enum class FolderContent { Nothing, ArchiveRun, XmlModelRun, ModelInPlace };

/// The folder in which a model is solved: the model's path without its extension. It is removed with all it holds, so a
/// model whose name would make it the folder around the model, or the one above, has none.
class WorkingFolder {
public:
    /// Throws std::runtime_error for such a model: ".zip", "...zip", or a name without an extension.
    explicit WorkingFolder(const std::string& modelPath);
    static bool isPossibleFor(const std::string& modelPath);

    const std::string& path() const { return path_; }
    /// Its name while it is being removed, so that half a folder is never taken for a whole one.
    std::string pathWhileRemoved() const { return path_ + ".todelete"; }
    // An archive's run keeps a record beside the folder from the unpack until the archive holds its results: what the
    // archive held when it was unpacked, and whether the run solves or its solver has ended, which the record calls
    // "packing". A later run goes on from the results of one whose solver ended and that never packed (a kill before
    // or during the pack, a full disk), while the archive is as it was.

    std::string unpackedRecord() const { return path_ + ".topack"; }
    /// Throws when it cannot be written.
    void recordUnpacked(const FileSystem::FileSnapshot& archive) const;
    /// In place, so that it needs no room on a full disk. False when there is no record.
    bool recordPacking() const;
    /// Whether the folder holds the results of a run of the archive, as it is now, that began to pack them.
    bool holdsUnpackedResultsOf(const std::string& archive) const;
    /// Whether removing the folder would take that file along.
    bool contains(const std::string& file) const;

    /// Nothing when the folder is missing or empty.
    FolderContent content() const;
    /// The model beside the folder whose run leaves such a content in it; empty when there is none.
    std::string modelOf(FolderContent content) const;

    /// False when anything is left.
    bool remove() const;

private:
    std::string path_;
};

// The files beside a model through which a run and its launcher talk.
std::string cfdProgressFileName(const std::string& modelPath);
std::string exitCodeFileName(const std::string& modelPath);
std::string cancelFileName(const std::string& modelPath);
std::string csvProgressFolder(const std::string& modelPath);

} // namespace NestrelNS
