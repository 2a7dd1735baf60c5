#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace FileSystem {

/// Files of one folder that take the places of their old ones together, across a kill or a power cut: while it is open
/// on a thread, each `OutputFile` of that folder that the thread commits is only put on the disk aside. `commit` then
/// writes the list of the renames into the folder's record, whose rename is the moment at which they all take effect,
/// makes them, and removes the record. A record that a kill left behind is seen through by `finish`, which makes the
/// renames that it lists, whichever of them were made already; without a record, what was put aside is left-over
/// files of a killed save, which `AsideFile::removeLeftoversIn` removes, and the old files stand.
///
///     SavedTogether save(store.getFileName("lastsave"), SavedTogether::Kind::Periodic);
///     writeFields(); // each through an OutputFile
///     writeCount();
///     save.commit();
class SavedTogether {
public:
    /// A final save keeps its record after its renames: it tells a later run that the run which made it ended its
    /// work there, until a run that writes there again forgets it (`forget`).
    enum class Kind { Periodic, Final };

    SavedTogether(std::string record, Kind kind);
    /// Removes what was put aside and not committed: the old files stand.
    ~SavedTogether();
    SavedTogether(const SavedTogether&) = delete;
    SavedTogether& operator=(const SavedTogether&) = delete;

    /// Within its scope the files that the thread commits take their places at once, as outside the group: those that
    /// are no part of the save, whose failure the caller takes for its own.
    class Apart {
    public:
        Apart();
        ~Apart();
        Apart(const Apart&) = delete;
        Apart& operator=(const Apart&) = delete;

    private:
        SavedTogether* group_;
    };

    /// The group open on this thread that takes files of the folder of `destination`, or null.
    static SavedTogether* takingFilesOf(const std::string& destination);
    /// Takes over a file that is whole on the disk at `aside`, to be renamed to `destination` at the commit. A later
    /// file for the same destination takes the place of the earlier one.
    void add(const std::string& aside, const std::string& destination);
    /// Throws std::runtime_error, naming the record and the reason, when the record cannot be written: then nothing
    /// has taken the place of anything.
    void commit();

    /// Finishes the renames of a record that a killed save left at `record`. Returns the kind of the save that it
    /// records, or nothing when there is no record. Throws std::runtime_error when a rename fails.
    static std::optional<Kind> finish(const std::string& record);
    /// Finishes the record, and removes it: the folder is about to be written to again.
    static void forget(const std::string& record);
    /// Finishes every record whose name ends so in `folder` and the folders in it.
    static void finishAllIn(const std::string& folder, const std::string& recordSuffix);
    /// Finishes them, and removes them.
    static void forgetAllIn(const std::string& folder, const std::string& recordSuffix);
    /// Whether any of them is that of a final save, finished or not. Reads only.
    static bool holdsFinalIn(const std::string& folder, const std::string& recordSuffix);

private:
    std::string record_;
    std::string folder_;
    Kind kind_;
    std::vector<std::pair<std::string, std::string>> renames_; ///< names in the folder: aside, destination
    SavedTogether* outer_;
    bool committed_ = false;
};

} // namespace FileSystem
