#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

/// A packed array of flags, one for each cell or face. Indices are not checked.
class BitSet {
public:
    BitSet() = default;
    explicit BitSet(std::size_t size, bool value = false) { assign(size, value); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    bool test(std::size_t index) const { return (words_[index / wordBits] & mask(index)) != 0; }
    bool operator[](std::size_t index) const { return test(index); }
    void set(std::size_t index) { words_[index / wordBits] |= mask(index); }
    void set(std::size_t index, bool value) { value ? set(index) : reset(index); }
    void reset(std::size_t index) { words_[index / wordBits] &= ~mask(index); }

    /// Makes the set `size` flags of the given value.
    void assign(std::size_t size, bool value = false)
    {
        words_.assign(wordsFor(size), value ? ~Word{0} : Word{0});
        size_ = size;
        clearUnusedBits();
    }

    /// Keeps the flags there are; new ones take `value`.
    void resize(std::size_t size, bool value = false)
    {
        if (value && size_ % wordBits != 0)
            words_.back() |= ~(mask(size_) - 1);
        words_.resize(wordsFor(size), value ? ~Word{0} : Word{0});
        size_ = size;
        clearUnusedBits();
    }

    /// Leaves a set of no flags.
    void clear() { assign(0); }

    /// The number of flags that are set.
    std::size_t count() const
    {
        std::size_t total = 0;
        for (Word word : words_)
            total += std::popcount(word);
        return total;
    }

    /// Keeps a flag set only where `other`, of the same size, has the flag `shift` places further on set; flags past
    /// its end count as clear. The flags are read a word at a time.
    void keepWhereSetAhead(const BitSet& other, std::size_t shift)
    {
        const std::size_t wordShift = shift / wordBits, bitShift = shift % wordBits, words = other.words_.size();
        for (std::size_t w = 0; w < words_.size(); ++w) {
            const std::size_t from = w + wordShift;
            Word ahead = from < words ? other.words_[from] >> bitShift : 0;
            if (bitShift != 0 && from + 1 < words)
                ahead |= other.words_[from + 1] << (wordBits - bitShift);
            words_[w] &= ahead;
        }
    }
    /// Calls `visit(index)` for each flag below `to`, or the size, that is clear, in ascending order. The flags are
    /// read a word at a time.
    template <class Visit>
    void forEachClear(std::size_t to, Visit&& visit) const
    {
        to = std::min(to, size_);
        for (std::size_t w = 0; w * wordBits < to; ++w) {
            Word clear = ~words_[w];
            if ((w + 1) * wordBits > to)
                clear &= mask(to) - 1;
            for (; clear != 0; clear &= clear - 1)
                visit(w * wordBits + std::countr_zero(clear));
        }
    }
    /// Calls `visit(index)` for each flag that is set, in ascending order.
    template <class Visit>
    void forEachSet(Visit&& visit) const
    {
        for (std::size_t w = 0; w < words_.size(); ++w)
            for (Word word = words_[w]; word != 0; word &= word - 1)
                visit(w * wordBits + std::countr_zero(word));
    }

    /// Calls `visit(first, end)` for each run of indices [first, end) that neither this set nor `other`, of the same
    /// size, has set: the longest runs, in ascending order. The flags are read a word at a time.
    template <class Visit>
    void forEachRunOfNeither(const BitSet& other, Visit&& visit) const
    {
        std::size_t first = 0;
        bool inRun = false;
        for (std::size_t w = 0; w < words_.size(); ++w) {
            Word clear = ~(words_[w] | other.words_[w]);
            if (w + 1 == words_.size() && size_ % wordBits != 0)
                clear &= mask(size_) - 1;
            const std::size_t base = w * wordBits;
            if (clear == ~Word{0}) {
                if (!inRun)
                    first = base;
                inRun = true;
                continue;
            }
            // Each step finds the next flag that ends or starts a run; a word's last run may go on into the next.
            for (std::size_t bit = 0;;) {
                const Word ahead = (inRun ? ~clear : clear) >> bit;
                if (ahead == 0)
                    break;
                bit += std::countr_zero(ahead);
                if (inRun)
                    visit(first, base + bit);
                else
                    first = base + bit;
                inRun = !inRun;
            }
        }
        if (inRun)
            visit(first, size_);
    }

    /// Calls `visit(first, end, value)` for each run [first, end) of flags of one value in [from, to), the longest
    /// runs, in ascending order. The flags are read a word at a time.
    template <class Visit>
    void forEachRun(std::size_t from, std::size_t to, Visit&& visit) const
    {
        while (from < to) {
            const bool value = test(from);
            // The first flag at or after `from` of the other value; those past the size are clear.
            const auto others = [&](std::size_t w) { return value ? ~words_[w] : words_[w]; };
            std::size_t w = from / wordBits;
            Word ahead = others(w) >> (from % wordBits);
            std::size_t end = from;
            if (ahead == 0) {
                const std::size_t lastWord = std::min(words_.size(), wordsFor(to)); // none beyond `to`
                while (++w < lastWord && others(w) == 0) {
                }
                end = w < lastWord ? w * wordBits + std::countr_zero(others(w)) : to;
            } else {
                end = from + std::countr_zero(ahead);
            }
            end = std::min(end, to);
            visit(from, end, value);
            from = end;
        }
    }

    bool operator==(const BitSet&) const = default;

private:
    using Word = std::uint64_t;
    static constexpr std::size_t wordBits = 64;

    static Word mask(std::size_t index) { return Word{1} << (index % wordBits); }
    static std::size_t wordsFor(std::size_t size) { return (size + wordBits - 1) / wordBits; }
    void clearUnusedBits()
    {
        if (size_ % wordBits != 0)
            words_.back() &= mask(size_) - 1;
    }

    std::vector<Word> words_;
    std::size_t size_ = 0;
};
