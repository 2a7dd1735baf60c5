#pragma once

#include "Foundation/Machine/MemoryShortage.h"

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace NestrelNS {

/// What Nestrel's callers read from its exit code.
enum class ExitCode : std::uint8_t {
    Success = 0, ///< also a run that was stopped on request
    Failure = 1,
    ModelNotPrepared = 102,
    TaskFailed = 104,
    ModelNotRead = 106,
    ResultsNotPacked = 107,
    CleanUpFailed = 108,
    Exception = 113,
    UnknownException = 114,
    NotFinished = 115,
    BadSocketName = 200,
    ConnectionFailed = 201,
    NoArguments = 202
};

/// Ends the run with a chosen exit code. The message may be empty when the cause has been reported already.
class NestrelErrorException : public std::runtime_error {
public:
    explicit NestrelErrorException(ExitCode code, const std::string& message = {})
        : std::runtime_error(message), code_(code)
    {
    }

    ExitCode exitCode() const { return code_; }

private:
    ExitCode code_;
};

/// How an exception ends a run.
struct Failure {
    ExitCode code;
    std::string message;

    static Failure of(const std::exception_ptr& exception)
    {
        try {
            std::rethrow_exception(exception);
        } catch (const NestrelErrorException& error) {
            return {error.exitCode(), error.what()};
        } catch (const std::bad_alloc&) {
            return {ExitCode::Exception, FileSystem::memoryShortageText()};
        } catch (const std::system_error& error) {
            // A thread that cannot have its stack under a limit of the process's memory.
            const std::error_code code = error.code();
            if (code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory)
                return {ExitCode::Exception, "A thread could not be started (" + std::string(error.what()) + "). " +
                                                 FileSystem::memoryShortageText()};
            return {ExitCode::Exception, error.what()};
        } catch (const std::exception& error) {
            return {ExitCode::Exception, error.what()};
        } catch (...) {
            return {ExitCode::UnknownException, "Unknown Exception"};
        }
    }
};

} // namespace NestrelNS
