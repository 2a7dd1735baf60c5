#include "SolveJob/Launch/ParallelLog.h"

#include "Foundation/BuildBanner.h"
#include "Foundation/Streams/DataOStream.h"

namespace CFDSolveJob {
namespace {

constexpr std::string_view rule = "--------------------------\n";

} // namespace

ParallelLog::ParallelLog(const std::string& path) : FileSystem::Kvofstream(path)
{
    *this << "Orvix Parallellog File.\n" << rule << "Orvix version : " << versionStatement() << "\n\n";
}

ParallelLog::~ParallelLog()
{
    *this << "\nOrvix version : " << versionStatement() << '\n' << rule << "End of parallel log file" << std::endl;
}

void ParallelLog::logTextFile(const std::string& path, std::string_view title)
{
    if (const auto text = FileSystem::readWholeFile(path))
        writeSection(title, text->empty() ? *text : *text + '\n');
}

void ParallelLog::logBinaryFile(const std::string& path, std::string_view title, bool encrypted)
{
    if (const auto bytes = FileSystem::readWholeFile(path))
        writeSection(title, encrypted ? "<Encrypted>\n" + Utilities::toBase64(*bytes) + "</Encrypted>\n" : *bytes);
}

void ParallelLog::writeSection(std::string_view title, std::string_view text)
{
    *this << "\n--- " << title << " Start ---\n" << text << "\n--- " << title << " End ---\n\n";
}

} // namespace CFDSolveJob
