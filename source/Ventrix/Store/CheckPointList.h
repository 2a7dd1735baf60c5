#pragma once

#include "Ventrix/Store/CheckPointInfo.h"
#include "Ventrix/Store/CheckPointStore.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace ProjectData {

/// Keeps the list file of a checkpoint directory and its archives in step, newest first. Failures are thrown.
///
/// A new archive and the new list are written under temporary names before any old archive moves, so the next addition
/// can finish one that was interrupted.
class CheckPointList {
public:
    /// The oldest entries beyond `capacity` are dropped.
    CheckPointList(CheckPointStore store, int capacity) : store_(std::move(store)), capacity_(capacity) {}

    /// `writeArchive` makes the archive at the path that it is given, whole or not at all. With `replacesLater`, the
    /// newest entries of the same iteration or later, which a run that went on from an earlier point has left, go.
    void addArchive(const CheckPointInfo& entry, const std::function<void(const std::string&)>& writeArchive,
                    bool replacesLater = false);
    /// Takes the newest entries out, with their archives; those behind them move up. The list before is kept aside and
    /// the shorter one written before any archive goes, so that the next run, and a restorer through `placeOfListed`,
    /// can tell after a kill where each listed archive is, and the drop is finished when the list is next loaded.
    void dropNewest(int count);
    int size()
    {
        load();
        return static_cast<int>(entries_.size());
    }
    /// Whether the addition of the entry, as that of a steady archive, would drop no entry of as many iterations or
    /// more: one that the list has room for, or one beyond the newest of those that its capacity would drop.
    bool dropsNoneWorthMore(const CheckPointInfo& entry)
    {
        load();
        const std::size_t room = static_cast<std::size_t>(std::max(capacity_, 1));
        return entries_.size() < room || entry.iteration > entries_[room - 1].iteration;
    }
    /// The list is read again when next needed.
    void forget() { entries_.clear(); }
    /// Whether every entry is an archive of a steady run.
    bool holdsSteadyArchivesOnly()
    {
        load();
        return std::ranges::all_of(entries_, [](const CheckPointInfo& entry) {
            return entry.type == CheckPointInfo::Type::Archive && !entry.transient;
        });
    }
    /// The entries of later steps, which an earlier run has left, go.
    void addSavedTimeStep(const CheckPointInfo& entry);
    /// Takes out the entries of the saved steps after `step`, before a run that goes on from it removes their files:
    /// killed at any moment after, the list names no step whose files are gone.
    void dropStepsAfter(int step);

    /// The position of the archive of entry `number` of the list file, which holds `listedCount` entries: its own, or
    /// further on while a drop that was interrupted has not moved it yet.
    static int placeOfListed(const CheckPointStore& store, int listedCount, int number);

private:
    /// Of a drop that was interrupted: how many entries it took out, and how many places it has filled anew since it
    /// removed their archives. None taken out while the list file is still the list before.
    struct UnfinishedDrop {
        int dropped = 0;
        int filled = 0;
    };
    static std::optional<UnfinishedDrop> unfinishedDrop(const CheckPointStore& store, int listedCount);

    void load();
    /// Removes the archives of the entries taken out, unless places have been filled already, and moves the others
    /// down, from the first place not yet filled.
    void finishDrop(UnfinishedDrop drop);
    void finishInterruptedAddition();
    /// Moves the archives before that position up by one, and the new one to the front.
    void rotate(int freePosition) const;
    void commit();
    void write(const std::string& path) const;

    CheckPointStore store_;
    int capacity_;
    std::vector<CheckPointInfo> entries_;
};

} // namespace ProjectData
