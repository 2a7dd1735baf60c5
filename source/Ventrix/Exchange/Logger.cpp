#include "Ventrix/Exchange/Logger.h"

#include "Foundation/Streams/FileStreams.h"

namespace SolverExchange {
namespace {

const char* prefixOf(int level)
{
    switch (level) {
    case LogLevel::Fatal:
    case LogLevel::Error: return "ERROR   : ";
    case LogLevel::Warning: return "WARNING : ";
    case LogLevel::Message: return "MESSAGE : ";
    case LogLevel::Info: return "INFO    : ";
    default: return "";
    }
}

} // namespace

Logger::Logger(std::string path, int level) : path_(std::move(path)), level_(level)
{
    FileSystem::Kvofstream(path_) << "Solver Exchange Log File\n";
}

void Logger::log(const std::string& text, int level)
{
    if (level <= level_)
        FileSystem::Kvofstream(path_, std::ios::app) << prefixOf(level) << text << '\n';
}

} // namespace SolverExchange
