#pragma once

#include "ServiceLayer/AccountFiles.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace SolverManager::JobFiles {

// The accounts and the checks of their rights are the service layer's, which every server shares.
using AccountFiles::Account;
using AccountFiles::accountOf;
using AccountFiles::refusal;
using AccountFiles::resolved;

/// The first of the solve options that names a file, folder or program, or that sets how Nestrel is run: the queue
/// runs Nestrel under its own account, so those are taken only from that account's own jobs. Empty when none does.
QString optionNamingAPath(const QStringList& solveOptions);

/// What a copy holds: its bytes, and its entries, each file and folder (a folder counting itself and all it holds).
/// Weighed before a copy, it is also the budget of the copy.
struct Weight {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

/// Copies what `path` leads to now, a file or a folder with all it holds, into the new `into` (this account's only),
/// as the account may read it: every folder on the way is opened through no link and must let it search, and nothing
/// inside is taken through a link. So a name swapped meanwhile cannot make the queue read for the account what it may
/// not read itself. With `fileOnly`, a folder is refused. With a `budget`, the bytes and entries weighed for the copy,
/// no more than those are copied (a file that grew since, or a folder that holds more since, is refused), and what is
/// copied is taken from them. Empty when done, else why not. What is copied is not synced to the disk file by file:
/// the caller syncs the file system of `into` once the whole copy is made.
QString copyInAs(const Account& account, const QString& path, const QString& into, bool fileOnly = false,
                 Weight* budget = nullptr);

/// The bytes of the file, or of the folder with all it holds, that `path` leads to now (links inside not followed);
/// 0 when there is nothing there.
std::uint64_t sizeOf(const QString& path);

/// The bytes and entries of the same; 0 of both when there is nothing there. The walk ends once it has counted more
/// than `mostEntries`, which the entries then are: a folder of millions costs no more to weigh than the most that is
/// taken. With an `account`, what is in a folder that it may not read and search is not counted: the folder counts
/// as itself, and a copy as that account refuses it.
Weight weigh(const QString& path, std::uint64_t mostEntries, const Account* account = nullptr);

/// Throws std::runtime_error naming both when the file system of `folder` has not room for `bytes` more, or has not
/// as many files left as `entries` (on one that counts them), each with a margin for what the run makes beside them.
void requireRoom(const QString& folder, std::uint64_t bytes, const QString& what, std::uint64_t entries = 0);

/// A file or folder that a model, or its settings file, names for its solve.
struct NamedFile {
    enum class Use {
        Read,      ///< a file the solve reads: an STL surface, a texture, any value of a file attribute
        Library,   ///< the library of a solver exchange, which the solve loads and runs
        Exchange,  ///< the folder of a solver exchange through files, which the solve writes into
        Start,     ///< the solution the settings file starts the solve from
        GridRules, ///< the grid rules of the settings file
        Results    ///< the store beside the source model of a zoom-in, a folder whose results the solve reads
    };
    Use use = Use::Read;
    QString name;    ///< as it is named: a full path, or one from the folder of the model
    QString namedBy; ///< for messages: "the STL File of Block"
    bool waitsForAnswers = false; ///< of an exchange: another program answers in the folder while the solve runs
};

/// What the model file and its settings file (none when empty) name for a solve, as the solve takes them: every value
/// of a file attribute, the store beside the source model of a zoom-in (whose results it reads; named just after that
/// model), the library or the folder of each solver exchange that is on, in every version that the file
/// holds (its settings file may choose any of them for the solve), and the start and grid rules of the settings (the
/// start only `withStart`: a start that the job names holds over it), each name once for each use, by what names it
/// first. Throws std::runtime_error when either cannot be read.
std::vector<NamedFile> filesNamedBy(const QString& model, const QString& settings, bool withStart);

/// The same, read by this program started again for it (`scanCommand`) and told back: the model is another
/// account's, of any size, and the loader holds all of it in memory, so it is read in a process of its own. The
/// queue's memory does not grow with the model; that process may take what the computer has free, as the solve that
/// reads the model after it may, and a model that needs more fails that process alone. Throws std::runtime_error as
/// `filesNamedBy` does.
std::vector<NamedFile> filesNamedApart(const QString& model, const QString& settings, bool withStart);

/// The first argument with which this program reads a model for `filesNamedApart`: `scanCommand` MODEL SETTINGS
/// WITHSTART (SETTINGS empty for none, WITHSTART 1 or 0). `runScanCommand` writes what the model names to standard
/// output as JSON and returns 0, or there, as JSON too, why it cannot and returns 1; anything else written meanwhile
/// goes to standard error. What it tells comes to no more than `mostToldBytes`: a model whose names come to more fails
/// to be read so.
inline constexpr char scanCommand[] = "files-named-by";
inline constexpr qsizetype mostToldBytes = qsizetype{16} << 20;
int runScanCommand(int argc, char** argv);

/// Whether the solve takes a name that a model holds for a full path: one that begins with either slash, or with a
/// drive.
bool isFullPath(const QString& name);

/// A name that is not a full path as the solve takes it from the folder it starts at: a back slash ends a folder as a
/// slash does, and "." and ".." are taken by the name, not by where a link leads ("a\\..\\..\\b" is "../b").
QString relativeForm(const QString& name);

/// The folder of a shared model of another account, opened once when its run starts and checked for that account.
/// The requester may replace any name in its folder at any moment, and the queue's account may write where the
/// requester may not: so what the queue makes there and the results it puts back go through this descriptor, by name,
/// never through a link, and the model is written only when it is still the plain file that was solved.
class SharedFolder {
public:
    /// Opens the folder of `model` as its links lead now, and the model in it. Throws std::runtime_error saying why
    /// when the folder is not one the account may write and search, or the model not a plain file it may read and
    /// write.
    SharedFolder(const Account& account, const QString& model);
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    /// The folder as it was named, for messages.
    const QString& path() const { return path_; }
    /// The model's name in it.
    const QString& modelName() const { return name_; }
    /// Whether both opened the same model file.
    bool sameModel(const SharedFolder& other) const { return device_ == other.device_ && inode_ == other.inode_; }

    /// Copies the model's bytes, as it was opened, into the new file `into`, no more than a `budget` as `copyInAs`
    /// takes it, and unsynced as it copies. False when it cannot.
    bool copyModelTo(const QString& into, Weight* budget = nullptr) const;
    /// Writes the bytes of `from` over the model's own (its owner, group and rights stay). Empty when done, else why
    /// not: the model's name must still lead, with no link, to the file that was opened, which the account may write.
    QString putBackModel(const QString& from) const;
    /// The new file `name`, made anew: what had that name goes first (a link itself, never what it leads to). -1 when
    /// it cannot be made.
    int createAnew(const QString& name) const;
    /// Copies the file `from` in as `name`, made anew. False when it cannot.
    bool putBack(const QString& from, const QString& name) const;
    /// Copies the entry `name`, a file or a folder with all it holds, into the new `into`, as the account may read it
    /// and through no link, no more than a `budget` and unsynced as `copyInAs` takes it. Empty when done or when there
    /// is no such entry, else why not.
    QString copyIn(const QString& name, const QString& into, Weight* budget = nullptr) const;
    /// The bytes and entries of the entry `name` and all it holds, taken through no link, counted as `weigh` counts
    /// them for the account whose folder it is.
    Weight weigh(const QString& name, std::uint64_t mostEntries) const;
    /// Copies the plain files and folders of the folder `from` into a folder `name`, made anew, whose contents no other
    /// account can change. False when it cannot.
    bool putBackFolder(const QString& from, const QString& name) const;

private:
    Account account_;
    QString path_;
    QString name_;
    int folder_ = -1;
    int model_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace SolverManager::JobFiles
