#include "Ventrix/Store/CheckPointList.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/OutputFile.h"

#include <algorithm>
#include <stdexcept>

namespace ProjectData {

namespace File = FileSystem::File;
using namespace CheckPointInfoFileReaderWriter;

void CheckPointList::addArchive(const CheckPointInfo& entry,
                                const std::function<void(const std::string&)>& writeArchive, bool replacesLater)
{
    load();
    if (replacesLater && !entry.transient) {
        const auto later = std::ranges::find_if_not(
            entries_, [&](const CheckPointInfo& old) { return !old.transient && old.iteration >= entry.iteration; });
        dropNewest(static_cast<int>(later - entries_.begin()));
    }
    const bool isFirst = entries_.empty();
    writeArchive(isFirst ? store_.checkPointProjectFile(0) : store_.checkPointTempProjectFile());
    entries_.insert(entries_.begin(), entry);
    if (isFirst)
        return write(store_.getInfoFileName());
    write(store_.getInfoTempFileName());
    rotate(static_cast<int>(entries_.size()) - 1);
    commit();
}

void CheckPointList::addSavedTimeStep(const CheckPointInfo& entry)
{
    load();
    const auto stepOf = [](const CheckPointInfo& info) { return info.transient ? info.transient->timeStep : -1; };
    const auto isStale = [&](const CheckPointInfo& old) {
        return stepOf(old) == stepOf(entry) ? old.iteration == entry.iteration : stepOf(old) > stepOf(entry);
    };
    entries_.erase(entries_.begin(), std::ranges::find_if_not(entries_, isStale));
    entries_.insert(entries_.begin(), entry);
    entries_.resize(std::min<std::size_t>(entries_.size(), capacity_));
    write(store_.getInfoFileName());
}

void CheckPointList::dropStepsAfter(int step)
{
    load();
    if (std::erase_if(entries_, [&](const CheckPointInfo& entry) {
            return entry.transient && entry.transient->timeStep > step;
        }) > 0)
        write(store_.getInfoFileName());
}

void CheckPointList::dropNewest(int count)
{
    load();
    count = std::min(count, static_cast<int>(entries_.size()));
    if (count <= 0)
        return;
    write(store_.getInfoBeforeDropFileName());
    entries_.erase(entries_.begin(), entries_.begin() + count);
    write(store_.getInfoFileName());
    finishDrop({.dropped = count});
}

/// The archives of the entries taken out go from the first place on, and then each place is filled in turn from as
/// many places on, which leaves a gap of that size behind the filled ones: the first place without an archive is the
/// first not yet filled, unless no archive has gone yet.
std::optional<CheckPointList::UnfinishedDrop> CheckPointList::unfinishedDrop(const CheckPointStore& store,
                                                                             int listedCount)
{
    const std::string path = store.getInfoBeforeDropFileName();
    if (!File::exists(path))
        return std::nullopt;
    std::vector<CheckPointInfo> before;
    if (!readCheckPoints(before, path))
        throw std::runtime_error("Failed to read checkpoint info file");
    const int total = static_cast<int>(before.size());
    UnfinishedDrop drop{.dropped = std::max(total - listedCount, 0)};
    if (drop.dropped == 0)
        return drop;
    while (drop.filled < total && File::exists(store.checkPointProjectFile(drop.filled)))
        ++drop.filled;
    drop.filled = drop.filled == total ? 0 : std::min(drop.filled, listedCount);
    return drop;
}

int CheckPointList::placeOfListed(const CheckPointStore& store, int listedCount, int number)
{
    const std::optional<UnfinishedDrop> drop = unfinishedDrop(store, listedCount);
    return drop && number >= drop->filled ? number + drop->dropped : number;
}

void CheckPointList::finishDrop(UnfinishedDrop drop)
{
    const int kept = static_cast<int>(entries_.size());
    if (drop.dropped > 0) {
        if (drop.filled == 0)
            for (int position = 0; position < drop.dropped; ++position)
                if (const std::string path = store_.checkPointProjectFile(position); !File::remove(path))
                    throw std::runtime_error("Failed to remove old checkpoint : " + path);
        for (int position = drop.filled; position < kept; ++position)
            if (const std::string source = store_.checkPointProjectFile(position + drop.dropped);
                File::exists(source) && !File::rename(source, store_.checkPointProjectFile(position)))
                throw std::runtime_error("Failed to rename checkpoint : " + source);
        // None is left there but of another kind of entry, and it would be in the way of the next rotation.
        for (int position = kept; position < kept + drop.dropped; ++position)
            if (const std::string left = store_.checkPointProjectFile(position); !File::remove(left))
                throw std::runtime_error("Failed to remove old checkpoint : " + left);
    }
    // Without entries taken out the list file is still the list before, and no archive has moved.
    if (!File::remove(store_.getInfoBeforeDropFileName()))
        throw std::runtime_error("Failed to remove temp info filename");
}

void CheckPointList::load()
{
    if (!entries_.empty())
        return;
    const bool wasInterrupted = File::exists(store_.getInfoTempFileName());
    const std::string path = wasInterrupted ? store_.getInfoTempFileName() : store_.getInfoFileName();
    if (File::exists(path) && !readCheckPoints(entries_, path))
        throw std::runtime_error("Failed to read checkpoint info file");
    if (wasInterrupted)
        finishInterruptedAddition();
    else if (const std::optional<UnfinishedDrop> drop = unfinishedDrop(store_, static_cast<int>(entries_.size())))
        finishDrop(*drop);
}

void CheckPointList::finishInterruptedAddition()
{
    if (File::exists(store_.checkPointTempProjectFile())) {
        int gap = 0; // the archives behind it have moved already
        while (File::exists(store_.checkPointProjectFile(gap)))
            ++gap;
        rotate(gap);
    }
    commit();
}

void CheckPointList::rotate(int freePosition) const
{
    for (int position = freePosition; position > 0; --position)
        if (const std::string source = store_.checkPointProjectFile(position - 1);
            File::exists(source) && !File::rename(source, store_.checkPointProjectFile(position)))
            throw std::runtime_error("Failed to rename checkpoint : " + source);
    if (!File::rename(store_.checkPointTempProjectFile(), store_.checkPointProjectFile(0)))
        throw std::runtime_error("Failed to rename checkpoint : " + store_.checkPointProjectFile(0));
}

/// The temporary list goes last: an old archive that is left would be in the way of the next rotation.
void CheckPointList::commit()
{
    const int count = static_cast<int>(entries_.size());
    entries_.resize(std::min(count, capacity_));
    write(store_.getInfoFileName());
    for (int position = capacity_; position < count; ++position)
        if (const std::string path = store_.checkPointProjectFile(position); !File::remove(path))
            throw std::runtime_error("Failed to remove old checkpoint : " + path);
    if (!File::remove(store_.getInfoTempFileName()))
        throw std::runtime_error("Failed to remove temp info filename");
}

void CheckPointList::write(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    // A list cut short is never committed, and the commit keeps the reason why the system refused it.
    if (!writeCheckPoints(entries_, file))
        file.setstate(std::ios::failbit);
    if (!file.tryCommit()) {
        const std::string reason = file.failureReason();
        throw std::runtime_error("Failed to write checkpoint info file " + path +
                                 (reason.empty() ? "" : ". " + reason));
    }
}

} // namespace ProjectData
