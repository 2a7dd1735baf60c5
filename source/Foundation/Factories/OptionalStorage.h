#pragma once

#include <memory>

namespace Utilities {

/// An owning pointer that may be null, and whose copies are deep: `T::clone()` returns an `OptionalStorage<T>`.
template <class T>
class OptionalStorage {
public:
    OptionalStorage() = default;
    explicit OptionalStorage(std::unique_ptr<T> object) : object_(std::move(object)) {}
    OptionalStorage(const OptionalStorage& other) : OptionalStorage(other ? other->clone() : OptionalStorage()) {}
    OptionalStorage(OptionalStorage&&) noexcept = default;
    OptionalStorage& operator=(const OptionalStorage& other) { return *this = OptionalStorage(other); }
    OptionalStorage& operator=(OptionalStorage&&) noexcept = default;

    explicit operator bool() const { return object_ != nullptr; }
    T* get() { return object_.get(); }
    const T* get() const { return object_.get(); }
    T* operator->() { return get(); }
    const T* operator->() const { return get(); }
    T& operator*() { return *object_; }
    const T& operator*() const { return *object_; }
    void reset() { object_.reset(); }

    friend bool operator==(const OptionalStorage& a, const OptionalStorage& b)
    {
        return a && b ? a->equals(*b) : !a && !b;
    }

private:
    std::unique_ptr<T> object_;
};

} // namespace Utilities
