#include "Foundation/Machine/MemoryShortage.h"

#include "Foundation/Machine/ProcessMemory.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace FileSystem {

namespace {

std::atomic<std::size_t> lastFailure{0};
std::atomic<std::uint64_t> failureCount{0};

/// What the standard `new` does, and a note of what it could not have.
void* allocate(std::size_t size)
{
    if (size == 0)
        size = 1;
    while (true) {
        if (void* memory = std::malloc(size))
            return memory;
        if (const std::new_handler handler = std::get_new_handler())
            handler();
        else {
            lastFailure = size;
            ++failureCount;
            throw std::bad_alloc();
        }
    }
}

} // namespace

std::size_t lastFailedRequest()
{
    return lastFailure;
}

std::uint64_t failedRequests()
{
    return failureCount;
}

std::string bytesText(double bytes)
{
    // As `ulimit -v` and `prlimit` count.
    constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    // Three figures at most, and no "0.0" for what is not nothing.
    if (unit == 0 || bytes >= 10)
        return fmt::format("{:.0f} {}", bytes, units[unit]);
    return fmt::format("{:.1f} {}", bytes, units[unit]);
}

std::string memoryShortageText()
{
    const MemoryRoom room = memoryRoom();
    const std::size_t asked = lastFailedRequest();
    const std::string request = asked ? bytesText(static_cast<double>(asked)) + " more could not be had"
                                      : "a request for more could not be met";
    if (room.processLimit)
        return fmt::format("Memory ran out: {}. The limit of this process's memory (ulimit -v) allows {}, of which {} "
                           "are taken; raise the limit, or make the model's grid coarser.",
                           request, bytesText(static_cast<double>(room.processLimit)),
                           bytesText(static_cast<double>(room.processInUse)));
    return fmt::format("Memory ran out: {}. This computer has {} free; close other programs, or make the model's grid "
                       "coarser.",
                       request, bytesText(static_cast<double>(room.available)));
}

} // namespace FileSystem

// The sanitizers bring their own, which check every release against its request.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void* operator new(std::size_t size)
{
    return FileSystem::allocate(size);
}

void* operator new[](std::size_t size)
{
    return FileSystem::allocate(size);
}
#endif
