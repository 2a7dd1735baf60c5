#pragma once

#include "Foundation/FileSystem/ArgumentHandlers.h"
#include "NestrelLib/Launcher/ParentProcessListener.h"
#include "NestrelLib/Models/CloudModel.h"

namespace NestrelNS {

/// The model of a job that a server has started, and whose options it sends after a hand-shake.
class CFDSolveModel final : public CloudModel {
public:
    using CloudModel::CloudModel;

    /// The socket's name is as the server encoded it. Both throw when the hand-shake fails.
    FileSystem::ArgumentList receiveArguments(const std::string& encodedSocketName);
    FileSystem::ArgumentList receiveArgumentsUnencrypted(const std::string& socketName);

    void finish() override { parentWatch_.stop(); }

private:
    ParentProcessListener parentWatch_;
};

} // namespace NestrelNS
