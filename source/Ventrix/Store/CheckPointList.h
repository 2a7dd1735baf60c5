#pragma once

#include "Ventrix/Store/CheckPointInfo.h"
#include "Ventrix/Store/CheckPointStore.h"

#include <functional>

namespace ProjectData {

/// Keeps the list file of a checkpoint directory and its archives in step, newest first. Failures are thrown.
///
/// A new archive and the new list are written under temporary names before any old archive moves, so the next addition
/// can finish one that was interrupted.
class CheckPointList {
public:
    /// The oldest entries beyond `capacity` are dropped.
    CheckPointList(CheckPointStore store, int capacity) : store_(std::move(store)), capacity_(capacity) {}

    /// `writeArchive` makes the archive at the path that it is given, whole or not at all.
    void addArchive(const CheckPointInfo& entry, const std::function<void(const std::string&)>& writeArchive);
    /// The entries of later steps, which an earlier run has left, go.
    void addSavedTimeStep(const CheckPointInfo& entry);

private:
    void load();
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
