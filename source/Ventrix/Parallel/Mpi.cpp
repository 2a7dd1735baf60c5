#include "Ventrix/Parallel/Mpi.h"

#include <mpi.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace Ventrix::Mpi {
namespace {

struct World {
    bool started = false;
    int rank = 0;
    int size = 1;
};

World world;

constexpr int haloTag = 101;

WaitedSeconds waited;

/// Adds the seconds that it lives to `into`.
class WaitTimer {
public:
    explicit WaitTimer(double& into) : into_(into) {}
    ~WaitTimer() { into_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    WaitTimer(const WaitTimer&) = delete;
    WaitTimer& operator=(const WaitTimer&) = delete;

private:
    double& into_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

template <class T>
MPI_Datatype datatype()
{
    if constexpr (std::same_as<T, int>)
        return MPI_INT;
    else if constexpr (std::same_as<T, std::int64_t>)
        return MPI_INT64_T;
    else if constexpr (std::same_as<T, float>)
        return MPI_FLOAT;
    else
        return MPI_DOUBLE;
}

MPI_Op nativeOperation(Operation operation)
{
    return operation == Operation::Sum ? MPI_SUM : operation == Operation::Min ? MPI_MIN : MPI_MAX;
}

RankedValue locate(double value, MPI_Op operation)
{
    RankedValue result{value, rank()};
    if (isParallel()) {
        const WaitTimer timer(waited.reductions);
        MPI_Allreduce(MPI_IN_PLACE, &result, 1, MPI_DOUBLE_INT, operation, MPI_COMM_WORLD);
    }
    return result;
}

} // namespace

bool start(int& argc, char**& argv)
{
    if (!world.started && MPI_Init(&argc, &argv) == MPI_SUCCESS) {
        world.started = true;
        MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
        MPI_Comm_size(MPI_COMM_WORLD, &world.size);
    }
    return world.started;
}

void finalize()
{
    if (world.started)
        MPI_Finalize();
    world = {};
}

void abort(int exitCode)
{
    if (world.started)
        MPI_Abort(MPI_COMM_WORLD, exitCode);
    std::exit(exitCode);
}

bool isStarted()
{
    return world.started;
}

int rank()
{
    return world.rank;
}

int size()
{
    return world.size;
}

std::string versionText()
{
    int version = 0, subversion = 0, length = 0;
    char library[MPI_MAX_LIBRARY_VERSION_STRING] = {};
    MPI_Get_version(&version, &subversion);
    MPI_Get_library_version(library, &length);
    const auto dotted = [](int major, int minor) { return std::to_string(major) + '.' + std::to_string(minor); };
    // The first line names the library that the solver is built against, and its version, rather than a vendor's
    // version number fixed in the text: on this platform the headers are Open MPI's (README), and a summary that named
    // another library would tell the reader something false.
#ifdef OMPI_MAJOR_VERSION
    const std::string headers = "Open MPI version : " + dotted(OMPI_MAJOR_VERSION, OMPI_MINOR_VERSION);
#else
    const std::string headers = "MPI headers version : " + dotted(MPI_VERSION, MPI_SUBVERSION);
#endif
    return '\t' + headers + "\n\tMPI VERSION : " + dotted(MPI_VERSION, MPI_SUBVERSION) +
           "\n\tMPI DLL Version : " + dotted(version, subversion) + "\n\tMPI DLL Library : " + library + '\n';
}

void barrier()
{
    if (isParallel())
        MPI_Barrier(MPI_COMM_WORLD);
}

template <Number T>
void reduce(std::span<T> values, Operation operation)
{
    if (isParallel() && !values.empty()) {
        const WaitTimer timer(waited.reductions);
        MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), datatype<T>(),
                      nativeOperation(operation), MPI_COMM_WORLD);
    }
}

template void reduce(std::span<int>, Operation);
template void reduce(std::span<std::int64_t>, Operation);
template void reduce(std::span<float>, Operation);
template void reduce(std::span<double>, Operation);

void Reduction::run()
{
    run(sums_, Operation::Sum);
    run(maxima_, Operation::Max);
}

void Reduction::run(std::vector<Entry>& entries, Operation operation)
{
    std::vector<double> packed;
    packed.reserve(entries.size());
    for (const Entry& entry : entries)
        packed.push_back(entry.sign * entry.load(entry.variable));
    reduce(std::span(packed), operation);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].store(entries[i].variable, entries[i].sign * packed[i]);
    entries.clear();
}

RankedValue maxWithRank(double value)
{
    return locate(value, MPI_MAXLOC);
}

void broadcastBytes(std::span<std::byte> bytes, int root)
{
    if (isParallel() && !bytes.empty())
        MPI_Bcast(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, root, MPI_COMM_WORLD);
}

void broadcast(std::string& text, int root)
{
    std::vector<char> characters(text.begin(), text.end());
    broadcast(characters, root);
    text.assign(characters.begin(), characters.end());
}

std::vector<int> allGatherCounts(int count)
{
    std::vector<int> counts(size(), count);
    if (isParallel())
        MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    return counts;
}

void allGatherItems(const void* own, void* all, std::span<const int> counts, std::size_t itemSize)
{
    if (!isParallel()) {
        if (counts[0] > 0)
            std::memcpy(all, own, counts[0] * itemSize);
        return;
    }
    std::vector<int> offsets(counts.size());
    std::exclusive_scan(counts.begin(), counts.end(), offsets.begin(), 0);
    MPI_Datatype item;
    MPI_Type_contiguous(static_cast<int>(itemSize), MPI_BYTE, &item);
    MPI_Type_commit(&item);
    MPI_Allgatherv(own, counts[rank()], item, all, counts.data(), offsets.data(), item, MPI_COMM_WORLD);
    MPI_Type_free(&item);
}

std::vector<std::string> allGatherStrings(const std::string& text)
{
    const std::vector<int> lengths = allGatherCounts(static_cast<int>(text.size()));
    std::string joined(std::reduce(lengths.begin(), lengths.end(), std::size_t{0}), '\0');
    allGatherItems(text.data(), joined.data(), lengths, 1);
    std::vector<std::string> texts;
    std::size_t start = 0;
    for (const int length : lengths) {
        texts.push_back(joined.substr(start, length));
        start += length;
    }
    return texts;
}

const WaitedSeconds& waitedSeconds()
{
    return waited;
}

namespace {

// Kept between calls: exchanges run inside the linear solvers' iterations.
std::vector<MPI_Request> requests;
std::vector<MPI_Status> statuses;
bool exchanging = false;

} // namespace

void startExchange(std::span<const Transfer> transfers)
{
    if (transfers.empty())
        return;
    for (const Transfer& transfer : transfers)
        if (!world.started || transfer.neighbour < 0 || transfer.neighbour >= size())
            throw std::runtime_error("The model was decomposed for more processes than are running!\n");
    if (exchanging)
        throw std::logic_error("An exchange with the neighbours began before the last one had ended");

    const std::size_t count = transfers.size();
    requests.resize(2 * count);
    statuses.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i)
        MPI_Irecv(transfers[i].receive.data(), static_cast<int>(transfers[i].receive.size()), MPI_BYTE,
                  transfers[i].neighbour, haloTag, MPI_COMM_WORLD, &requests[i]);
    for (std::size_t i = 0; i < count; ++i)
        MPI_Isend(transfers[i].send.data(), static_cast<int>(transfers[i].send.size()), MPI_BYTE,
                  transfers[i].neighbour, haloTag, MPI_COMM_WORLD, &requests[count + i]);
    exchanging = true;
}

void finishExchange(std::span<const Transfer> transfers)
{
    if (transfers.empty())
        return;
    if (!exchanging || requests.size() != 2 * transfers.size())
        throw std::logic_error("An exchange with the neighbours was ended that had not begun");
    {
        const WaitTimer timer(waited.halos);
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), statuses.data());
    }
    exchanging = false;

    for (std::size_t i = 0; i < transfers.size(); ++i) {
        int received = 0;
        MPI_Get_count(&statuses[i], MPI_BYTE, &received);
        if (static_cast<std::size_t>(received) != transfers[i].receive.size())
            throw std::runtime_error("The parallel buffers of two processes do not match!\n");
    }
}

void exchange(std::span<const Transfer> transfers)
{
    startExchange(transfers);
    finishExchange(transfers);
}

} // namespace Ventrix::Mpi
