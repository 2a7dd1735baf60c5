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

/// Writes the installation's public key, config/PublicKey.pem, into a file. The key is the installation's file, not
/// one built into the program, so that a site can change its key pair without a new build.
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

/// Whether parallel solves can run here: starts the solver on two ranks as a solve would, in its check of MPI, and
/// passes on what the first rank reports. Throws when the launch fails, takes too long, or its answer is wrong.
/// The check is a real launch rather than a mode that always fails, because a solve on several ranks is how most runs
/// here are made: a caller learns from it whether such a solve can start on this computer, and if not, why. Its
/// failures keep the mode's exit code of a failed job, 113.
class MPITest final : public UtilityMode {
public:
    using UtilityMode::UtilityMode;

private:
    void run() const override;
};

} // namespace NestrelNS
