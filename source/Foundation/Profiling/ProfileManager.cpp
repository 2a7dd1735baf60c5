#include "Foundation/Profiling/ProfileManager.h"

#include "Foundation/Machine/ProcessMemory.h"
#include "Foundation/Profiling/ProfileScope.h"

namespace Profiling {
namespace {

/// A leaf that runs again straight away is merged with its earlier run.
ProfileSection* addChild(ProfileSection& parent, std::unique_ptr<ProfileSection> section)
{
    if (!parent.children.empty()) {
        ProfileSection& last = *parent.children.back();
        if (last.children.empty() && last.file == section->file && last.line == section->line &&
            last.label == section->label) {
            last.start = section->start;
            // Measured afresh: after its first run the section holds that run's growth, not a working set.
            last.memory = section->memory;
            return &last;
        }
    }
    section->parent = &parent;
    return parent.children.emplace_back(std::move(section)).get();
}

} // namespace

ProfileManager& ProfileManager::instance()
{
    static ProfileManager manager;
    return manager;
}

ProfileSection* ProfileManager::startSection(std::string_view path, std::string_view function, int line,
                                             std::string_view label, bool measureMemory)
{
    if (!enabled_)
        return nullptr;
    const std::lock_guard lock(mutex_);

    auto section = std::make_unique<ProfileSection>();
    section->file = path.substr(path.find_last_of("/\\") + 1);
    section->function = function;
    section->label = label;
    section->line = line;
    section->memory = measureMemory ? FileSystem::workingSetSize() : 0;
    section->threadId = std::this_thread::get_id();
    section->start = std::chrono::steady_clock::now();

    ProfileSection*& current = currentByThread_[section->threadId];
    if (ProfileSection* parent = current ? current : root_.get())
        return current = addChild(*parent, std::move(section));
    root_ = std::move(section);
    return current = root_.get();
}

void ProfileManager::endSection(ProfileSection* section)
{
    if (!enabled_)
        return;
    const std::lock_guard lock(mutex_);

    ProfileSection*& current = currentByThread_[std::this_thread::get_id()];
    if (!section || section != current) {
        enabled_ = false;
        return;
    }
    section->totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - section->start).count();
    ++section->count;
    if (section->memory != 0)
        section->memory = std::max(FileSystem::workingSetSize(), section->memory) - section->memory;
    current = section->parent;
}

ProfileScope::ProfileScope(std::string_view label, bool measureMemory, std::source_location where)
    : section_(ProfileManager::instance().startSection(where.file_name(), where.function_name(),
                                                       static_cast<int>(where.line()), label, measureMemory))
{
}

ProfileScope::~ProfileScope()
{
    if (section_)
        ProfileManager::instance().endSection(section_);
}

} // namespace Profiling
