#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

/// The solver's only door to MPI. Until start() it acts as rank 0 of 1, so solver code also runs inside programs that
/// never start MPI. Reductions, gathers and broadcasts are collective: every rank calls them in the same order.
namespace Ventrix::Mpi {

/// Starts MPI; false when that fails.
bool start(int& argc, char**& argv);
/// Ends MPI; nothing when it was not started.
void finalize();
/// Ends every rank of the run with the exit code.
[[noreturn]] void abort(int exitCode);

bool isStarted();
int rank();
int size();
inline bool isRoot()
{
    return rank() == 0;
}
inline bool isParallel()
{
    return size() > 1;
}

/// The four lines about the MPI library in the solver's settings summary.
std::string versionText();

void barrier();

// Reductions ----------------------------------------------------------------------------------------------------------

template <class T>
concept Number =
    std::same_as<T, int> || std::same_as<T, std::int64_t> || std::same_as<T, float> || std::same_as<T, double>;

enum class Operation { Sum, Min, Max };

/// Reduces element by element, in place. The length is the same on all ranks.
template <Number T>
void reduce(std::span<T> values, Operation operation);

template <Number T>
[[nodiscard]] T reduced(T value, Operation operation)
{
    reduce(std::span<T>(&value, 1), operation);
    return value;
}

template <Number T>
[[nodiscard]] T sum(T value)
{
    return reduced(value, Operation::Sum);
}

template <Number T>
[[nodiscard]] T min(T value)
{
    return reduced(value, Operation::Min);
}

template <Number T>
[[nodiscard]] T max(T value)
{
    return reduced(value, Operation::Max);
}

[[nodiscard]] inline bool any(bool condition)
{
    return max(int{condition}) != 0;
}

[[nodiscard]] inline bool all(bool condition)
{
    return min(int{condition}) != 0;
}

/// Element-wise sums of a vector, array or span, in place.
template <class Range>
void sumEach(Range&& values)
{
    reduce(std::span(std::data(values), std::size(values)), Operation::Sum);
}

template <class Range>
void minEach(Range&& values)
{
    reduce(std::span(std::data(values), std::size(values)), Operation::Min);
}

template <class Range>
void maxEach(Range&& values)
{
    reduce(std::span(std::data(values), std::size(values)), Operation::Max);
}

/// Sums several variables in place with one message: sumAll(flow, heat, faceCount).
template <Number... T>
void sumAll(T&... values)
{
    double packed[] = {static_cast<double>(values)...};
    sumEach(packed);
    const double* next = packed;
    ((values = static_cast<T>(*next++)), ...);
}

/// Collects any number of variables and reduces them in place with one message for the sums and one for the extrema:
///     Mpi::Reduction reduction;
///     for (auto& region : regions)
///         reduction.sum(region.flow, region.heat).max(region.hottest);
///     reduction.run();
/// The variables must stay where they are until run().
class Reduction {
public:
    template <Number... T>
    Reduction& sum(T&... values)
    {
        (add(sums_, values, 1.0), ...);
        return *this;
    }

    template <Number... T>
    Reduction& max(T&... values)
    {
        (add(maxima_, values, 1.0), ...);
        return *this;
    }

    template <Number... T>
    Reduction& min(T&... values)
    {
        (add(maxima_, values, -1.0), ...);
        return *this;
    }

    /// Collective. Leaves the reduction empty, ready for more.
    void run();

private:
    struct Entry {
        void* variable;
        double (*load)(const void*);
        void (*store)(void*, double);
        double sign;
    };

    template <class T>
    static void add(std::vector<Entry>& entries, T& value, double sign)
    {
        if (isParallel())
            entries.push_back({&value,
                               [](const void* from) { return static_cast<double>(*static_cast<const T*>(from)); },
                               [](void* to, double result) { *static_cast<T*>(to) = static_cast<T>(result); }, sign});
    }

    static void run(std::vector<Entry>& entries, Operation operation);

    std::vector<Entry> sums_;
    std::vector<Entry> maxima_;
};

/// An extreme value and the lowest rank that holds it.
struct RankedValue {
    double value = 0;
    int rank = 0;
};

[[nodiscard]] RankedValue maxWithRank(double value);

// Broadcasts and gathers ----------------------------------------------------------------------------------------------

void broadcastBytes(std::span<std::byte> bytes, int root);

template <class T>
requires std::is_trivially_copyable_v<T>
void broadcast(T& value, int root = 0)
{
    broadcastBytes(std::as_writable_bytes(std::span(&value, 1)), root);
}

/// The other ranks' vectors take the root's length.
template <class T>
requires std::is_trivially_copyable_v<T>
void broadcast(std::vector<T>& values, int root = 0)
{
    std::size_t count = values.size();
    broadcast(count, root);
    values.resize(count);
    broadcastBytes(std::as_writable_bytes(std::span(values)), root);
}

void broadcast(std::string& text, int root = 0);

/// Every rank's value, in rank order.
[[nodiscard]] std::vector<int> allGatherCounts(int count);

/// Fills `all` with every rank's items, of `itemSize` bytes each, in rank order.
void allGatherItems(const void* own, void* all, std::span<const int> counts, std::size_t itemSize);

/// Replaces `values` by the values of all ranks, joined in rank order.
template <class T>
requires std::is_trivially_copyable_v<T>
void allGather(std::vector<T>& values)
{
    if (!isParallel())
        return;
    const std::vector<int> counts = allGatherCounts(static_cast<int>(values.size()));
    std::size_t total = 0;
    for (const int count : counts)
        total += count;
    std::vector<T> all(total);
    allGatherItems(values.data(), all.data(), counts, sizeof(T));
    values = std::move(all);
}

/// Every rank's text, in rank order.
[[nodiscard]] std::vector<std::string> allGatherStrings(const std::string& text);

// Neighbours ----------------------------------------------------------------------------------------------------------

/// What goes to one neighbour, and the room for what comes from it.
struct Transfer {
    int neighbour = 0;
    std::span<const std::byte> send;
    std::span<std::byte> receive;
};

/// Makes all transfers at once and waits for them. Only the named neighbours take part, so a rank without any is free
/// to go on. Throws when a neighbour is not a rank of the run or sends another amount than expected.
void exchange(std::span<const Transfer> transfers);

/// exchange() in two halves, so that a rank can work while its transfers run: startExchange() begins them, and
/// finishExchange() waits for them, with the same transfers, whose buffers stay untouched between the two. One
/// exchange at a time.
void startExchange(std::span<const Transfer> transfers);
void finishExchange(std::span<const Transfer> transfers);

/// The seconds that this process has spent in the calls above waiting for the others: for its halos to arrive, and in
/// reductions (which take in what the partition leaves uneven). Zero on one process.
struct WaitedSeconds {
    double halos = 0;
    double reductions = 0;
};
const WaitedSeconds& waitedSeconds();

} // namespace Ventrix::Mpi
