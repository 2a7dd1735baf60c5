#include "Ventrix/Parallel/ParallelCntrl.h"

#include "Ventrix/Parallel/MemoryTraffic.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Ventrix {

template <class T>
void ParallelCntrl::beginExchange(std::span<T> field, IndexList send, IndexList receive) const
{
    if (field.empty() || buffers.empty())
        return;

    std::size_t count = 0;
    for (const ParallelCommBuffer& buffer : buffers)
        count += (buffer.*send).size() + (buffer.*receive).size();
    staging_.resize(std::max(staging_.size(), count * sizeof(T)));
    // Each value sent or received: its index, its entry of the field and of the staging buffer, and its copy through
    // the transport.
    MemoryTraffic::count(MemoryTraffic::Pass::halo, count, 1, sizeof(int) + 3 * sizeof(T));

    transfers_.clear();
    std::byte* next = staging_.data();
    for (const ParallelCommBuffer& buffer : buffers) {
        std::byte* const first = next;
        for (const int index : buffer.*send) {
            std::memcpy(next, &field[index], sizeof(T));
            next += sizeof(T);
        }
        const std::span<std::byte> room(next, (buffer.*receive).size() * sizeof(T));
        transfers_.push_back({buffer.commId, {first, next}, room});
        next += room.size();
    }

    Mpi::startExchange(transfers_);
}

template <class T>
void ParallelCntrl::endExchange(std::span<T> field, IndexList receive) const
{
    if (field.empty() || buffers.empty())
        return;
    Mpi::finishExchange(transfers_);

    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const std::byte* value = transfers_[i].receive.data();
        for (const int index : buffers[i].*receive) {
            std::memcpy(&field[index], value, sizeof(T));
            value += sizeof(T);
        }
    }
}

template <class T>
void ParallelCntrl::exchange(std::span<T> field, IndexList send, IndexList receive) const
{
    beginExchange(field, send, receive);
    endExchange(field, receive);
}

void ParallelCntrl::beginCellExchange(std::span<float> field) const
{
    beginExchange(field, &ParallelCommBuffer::sendCellIndex, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::beginCellExchange(std::span<double> field) const
{
    beginExchange(field, &ParallelCommBuffer::sendCellIndex, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::endCellExchange(std::span<float> field) const
{
    endExchange(field, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::endCellExchange(std::span<double> field) const
{
    endExchange(field, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::exchangeCellField(std::span<float> field) const
{
    exchange(field, &ParallelCommBuffer::sendCellIndex, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::exchangeCellField(std::span<double> field) const
{
    exchange(field, &ParallelCommBuffer::sendCellIndex, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::exchangeCellField(std::span<int> field) const
{
    exchange(field, &ParallelCommBuffer::sendCellIndex, &ParallelCommBuffer::recvCellIndex);
}

void ParallelCntrl::exchangeFaceField(std::span<float> field) const
{
    exchange(field, &ParallelCommBuffer::sendFaceIndex, &ParallelCommBuffer::recvFaceIndex);
}

void ParallelCntrl::exchangeFaceField(std::span<double> field) const
{
    exchange(field, &ParallelCommBuffer::sendFaceIndex, &ParallelCommBuffer::recvFaceIndex);
}

std::array<std::array<bool, 2>, 3> ParallelCntrl::neighbourSides() const
{
    std::array<std::array<bool, 2>, 3> linked{};
    for (const ParallelCommBuffer& buffer : buffers)
        if (buffer.isStructured())
            linked[buffer.direction][buffer.side] = true;
    return linked;
}

void ParallelCntrl::applyGridStrides(const std::array<int, 3>& strides)
{
    for (ParallelCommBuffer& buffer : buffers)
        buffer.applyGridStrides(strides);
}

void ParallelCntrl::orderBuffers()
{
    std::ranges::stable_sort(buffers, {}, &ParallelCommBuffer::commId);
}

void ParallelCntrl::checkIndices(int cellCount, int faceCount) const
{
    const auto check = [](int index, int count) {
        if (index < 0 || index >= count)
            throw std::runtime_error("Parallel buffer index out of range!\n");
    };
    for (const ParallelCommBuffer& buffer : buffers) {
        buffer.forEachHaloCell([&](int cell) { check(cell, cellCount); });
        for (const int cell : buffer.sendCellIndex)
            check(cell, cellCount);
        for (const auto* faces : {&buffer.sendFaceIndex, &buffer.recvFaceIndex})
            for (const int face : *faces)
                check(face, faceCount);
    }
}

} // namespace Ventrix
