#pragma once

#include "OrvixSDK/Strings.h"

#include <stdexcept>

// No exception crosses between the solver and a library: every operation returns a status, and its object keeps the
// message of a failure. Libraries are built against the order of the operations in these headers, so it never changes.
// Whoever receives an object never deletes it.
namespace OrvixSDK {

using Status = std::int32_t;

namespace StatusCode {
enum : Status { Success = 0, RuntimeError = -2, LogicError = -3, OutOfRange = -4, OtherError = -5, UnknownError = -6 };
}

namespace HandleKind {
enum : std::int32_t {
    Attribute = 1,
    Functor = 2,
    FunctorConstructor = 3,
    FunctorConstructorProvider = 4,
    Solver = 5,
    EntityCollection = 6
};
}

class IHandle {
public:
    virtual Status getHandleType(std::int32_t& type) const = 0;
    /// These two describe the last call of any other operation on this object.
    virtual Status getLastErrorMessage(Tools::IString& message) const = 0;
    virtual Status getLastErrorCode(std::int32_t& code) const = 0;

protected:
    ~IHandle() = default;
};

/// The base of whatever implements the interface `I`.
template <class I, std::int32_t kind>
class Handle : public I {
public:
    Status getHandleType(std::int32_t& type) const override
    {
        return guarded([&] { type = kind; });
    }

    Status getLastErrorMessage(Tools::IString& message) const override
    {
        try {
            Tools::assign(message, lastErrorMessage_);
            return StatusCode::Success;
        } catch (...) {
            return lastErrorCode_ = StatusCode::UnknownError;
        }
    }

    Status getLastErrorCode(std::int32_t& code) const override
    {
        code = lastErrorCode_;
        return StatusCode::Success;
    }

    virtual ~Handle() = default;

protected:
    /// Runs an operation, and turns what it throws into the status and the last error.
    template <class Operation>
    Status guarded(Operation&& operation) const
    {
        record(StatusCode::Success, "");
        try {
            operation();
            return record(StatusCode::Success, "");
        } catch (const std::runtime_error& error) {
            return record(StatusCode::RuntimeError, error.what());
        } catch (const std::out_of_range& error) {
            return record(StatusCode::OutOfRange, error.what());
        } catch (const std::logic_error& error) {
            return record(StatusCode::LogicError, error.what());
        } catch (const std::exception& error) {
            return record(StatusCode::OtherError, error.what());
        } catch (...) {
            return record(StatusCode::UnknownError, "Unknown Exception");
        }
    }

private:
    Status record(Status code, const char* message) const
    {
        lastErrorMessage_ = message;
        return lastErrorCode_ = code;
    }

    mutable Status lastErrorCode_ = StatusCode::Success;
    mutable std::string lastErrorMessage_;
};

/// For the caller of an operation of `handle`: turns a failed status back into an exception.
inline void check(const IHandle& handle, Status status)
{
    if (status == StatusCode::Success)
        return;
    std::string message;
    Tools::StringRef target(message);
    if (handle.getLastErrorMessage(target) != StatusCode::Success)
        message = "Failure to retrieve LastErrorMessage";
    if (status == StatusCode::OutOfRange)
        throw std::out_of_range(message);
    if (status == StatusCode::LogicError)
        throw std::logic_error(message);
    throw std::runtime_error(message);
}

} // namespace OrvixSDK
