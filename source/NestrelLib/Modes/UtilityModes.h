#pragma once

#include "NestrelLib/Modes/NestrelAbstract.h"

namespace NestrelNS {

/// A small job without a model.
class UtilityMode : public NestrelAbstract {
public:
    using NestrelAbstract::NestrelAbstract;
    ExitCode process() noexcept final;

private:
    virtual void run() const = 0;
};

/// Writes the installation's public key, config/PublicKey.pem, into a file.
class GetEncryptionKey final : public UtilityMode {
public:
    GetEncryptionKey(Tools::ToolProgress* progress, std::string keyFile)
        : UtilityMode(progress), keyFile_(std::move(keyFile))
    {
    }

private:
    void run() const override;

    std::string keyFile_;
};

/// Tells what is known of this computer and of the scheduler's job.
class MachineInfoTest final : public UtilityMode {
public:
    using UtilityMode::UtilityMode;

private:
    void run() const override;
};

/// Always fails: -mpiTest is a mode that callers may name, and its answer is this failure with exit code 113.
class MPITest final : public UtilityMode {
public:
    using UtilityMode::UtilityMode;

private:
    void run() const override { throw std::logic_error("Not implemented"); }
};

} // namespace NestrelNS
