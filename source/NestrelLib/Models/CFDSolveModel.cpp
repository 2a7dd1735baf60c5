#include "NestrelLib/Models/CFDSolveModel.h"

#include "HPCServices/HandShake.h"
#include "NestrelLib/Launcher/CFDSolveModelAuthenticator.h"
#include "NestrelLib/Waits.h"

namespace NestrelNS {

FileSystem::ArgumentList CFDSolveModel::receiveArguments(const std::string& encodedSocketName)
{
    sendDebug("Decrypt socket name.", Tools::Progress::DebugLevel::L1);
    sendDebug("Encrypted Pipe Name From Server:\n" + encodedSocketName, Tools::Progress::DebugLevel::L3);
    return receiveArgumentsUnencrypted(HPCServices::HandShake::decodeServerText(encodedSocketName));
}

// Each hand-shake has an authenticator of its own, which waits for its end itself, in place of one that the model
// keeps and drives from a local event loop: nothing of it is wanted once the arguments are in, and so a second
// hand-shake cannot meet what the first left behind.
FileSystem::ArgumentList CFDSolveModel::receiveArgumentsUnencrypted(const std::string& socketName)
{
    parentWatch_.start();
    return CFDSolveModelAuthenticator(toolProgress())
        .authenticate(socketName, scaledWait(CFDSolveModelAuthenticator::defaultTimeOut));
}

} // namespace NestrelNS
