#pragma once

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
