#include "HPCServices/HandShake.h"

#include "Foundation/Cipher/StoredString.h"

#include <QByteArray>
#include <QDataStream>

namespace HPCServices::HandShake {

namespace {

constexpr std::string_view linePrefix = "Orvix:";
static_assert(greeting.starts_with(linePrefix));

/// Follows the text, so that a message that has only arrived in part is known as such.
constexpr const char* terminator = "<TERMINATOR>";

QByteArray bytesOf(std::string_view text)
{
    return {text.data(), static_cast<int>(text.size())};
}

} // namespace

std::string serverName(ServerKind kind)
{
    switch (kind) {
    case ServerKind::IntegratedSolver: return "IntegratedSolver";
    case ServerKind::SolverServer: return "SolverServer";
    case ServerKind::QuorvaneSolverQueue: return "QuorvaneSolverQueue";
    }
    return {};
}

std::string identityLine(ServerKind kind)
{
    const bool isServer = kind != ServerKind::IntegratedSolver;
    return std::string(linePrefix) + (isServer ? serverName(kind) + " has a job" : "The integrated solver has a job");
}

std::optional<ServerKind> recogniseServer(std::string_view line)
{
    for (ServerKind kind : {ServerKind::IntegratedSolver, ServerKind::SolverServer, ServerKind::QuorvaneSolverQueue})
        if (line == identityLine(kind))
            return kind;
    return std::nullopt;
}

std::string encodeServerText(std::string_view text)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out << bytesOf(text) << QByteArray(terminator);
    const std::string enciphered = encryptStoredString(record.toBase64().toStdString(), CipherType::Message);
    return bytesOf(enciphered).toBase64().toStdString();
}

std::string decodeServerText(std::string_view wire)
{
    const std::string enciphered = QByteArray::fromBase64(bytesOf(wire)).toStdString();
    const QByteArray record = QByteArray::fromBase64(bytesOf(decryptStoredString(enciphered, CipherType::Automatic)));
    QByteArray text;
    QByteArray end;
    QDataStream in(record);
    in >> text >> end;
    return end == terminator ? text.toStdString() : std::string();
}

} // namespace HPCServices::HandShake
