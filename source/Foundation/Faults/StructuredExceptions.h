#pragma once

#include <exception>

/// A hardware fault, thrown like any other error.
class structured_exception : public std::exception {
public:
    explicit structured_exception(const void* address) : faultAddress(address) {}
    const char* what() const noexcept override;

    const void* faultAddress;
};

class access_violation : public structured_exception {
public:
    using structured_exception::structured_exception;
    const char* what() const noexcept override;
};

class divide_by_zero : public structured_exception {
public:
    using structured_exception::structured_exception;
    const char* what() const noexcept override;
};

/// A fault of the loader of shared libraries.
class execute_handler : public structured_exception {
public:
    using structured_exception::structured_exception;
    const char* what() const noexcept override;
};

class pure_virtual_exception : public std::exception {
public:
    const char* what() const noexcept override;
};

/// Turns the calling thread's fault signals, and calls of pure virtual functions, into the exceptions above. Call it
/// first in `main` (in the solver after MPI has started, which sets handlers of its own).
///
/// Where the faulting code cannot be unwound, the exception's text goes to standard error and the exit code is 1.
/// KV_ORVIX_DISABLE_STRUCTURED_EXCEPTIONS turns the translation off; KV_ORVIX_REPORT_STRUCTURED_EXCEPTIONS writes
/// the call stack of every fault to standard error. Floating-point operations never trap.
void installStructuredExceptionHandling();
/// Gives faults back to the system.
void removeStructuredExceptionHandling();

/// With KV_VELTRANESHOWCONSOLE set, connects the standard streams of a desktop program to its terminal.
void showConsoleIfRequested();
