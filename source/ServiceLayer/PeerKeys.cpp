#include "ServiceLayer/PeerKeys.h"

#include "Foundation/Cipher/StoredString.h"
#include "Foundation/Qt/OwnSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    QRandomGenerator* source = QRandomGenerator::system();
    for (char& byte : bytes)
        byte = static_cast<char>(source->bounded(256));
    return bytes;
}

/// The file's lines: account, and its secret enciphered, in Base64 (the armour has line breaks of its own).
std::map<QString, QByteArray> readLines(const QString& path)
{
    std::map<QString, QByteArray> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            lines[QString::fromUtf8(line.left(tab))] = QByteArray::fromBase64(line.mid(tab + 1));
    }
    return lines;
}

} // namespace

QString PeerKeys::issue(const QString& account) const
{
    if (account.isEmpty() || account.contains(':') || account.contains('\t') || account.contains('\n'))
        throw std::runtime_error("No key can be issued to the account \"" + account.toStdString() + "\"");
    const QByteArray secret = randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    std::map<QString, QByteArray> lines = readLines(file_);
    lines[account] = QByteArray::fromStdString(encryptStoredString(secret.toStdString(), CipherType::Message));
    OwnSettings::makeFolderOf(file_);
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("Cannot write " + file_.toStdString() + ": " + out.errorString().toStdString());
    for (const auto& [name, enciphered] : lines)
        out.write(name.toUtf8() + '\t' + enciphered.toBase64() + '\n');
    if (!out.commit())
        throw std::runtime_error("Cannot write " + file_.toStdString() + ": " + out.errorString().toStdString());
    return account + ":" + QString::fromLatin1(secret);
}

QByteArray PeerKeys::secretOf(const QString& account) const
{
    const std::map<QString, QByteArray> lines = readLines(file_);
    const auto found = lines.find(account);
    if (found == lines.end())
        return {};
    return QByteArray::fromStdString(decryptStoredString(found->second.toStdString(), CipherType::Message));
}

bool PeerKeys::verify(const QString& account, const QByteArray& serverNonce, const QByteArray& clientNonce,
                      const QByteArray& proof) const
{
    const QByteArray secret = secretOf(account);
    return !secret.isEmpty() && isNonce(serverNonce) && isNonce(clientNonce) &&
           same(PeerKeys::proof(secret, Direction::ClientToServer, account, serverNonce, clientNonce), proof);
}

QByteArray PeerKeys::proveServer(const QString& account, const QByteArray& serverNonce,
                                 const QByteArray& clientNonce) const
{
    QByteArray secret = secretOf(account);
    if (secret.isEmpty())
        secret = randomBytes(32);
    return proof(secret, Direction::ServerToClient, account, serverNonce, clientNonce);
}

QByteArray PeerKeys::newNonce()
{
    return randomBytes(32).toHex();
}

bool PeerKeys::isNonce(const QByteArray& text)
{
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QByteArray PeerKeys::proof(const QByteArray& secret, Direction direction, const QString& account,
                           const QByteArray& serverNonce, const QByteArray& clientNonce)
{
    // The nonces are of one length and the account comes last: no two sets of fields give the same text.
    const QByteArray text =
        QByteArray(direction == Direction::ServerToClient ? "server to client" : "client to server") + '\n' +
        serverNonce + '\n' + clientNonce + '\n' + account.toUtf8();
    return QMessageAuthenticationCode::hash(text, secret, QCryptographicHash::Sha256).toHex();
}

bool PeerKeys::same(const QByteArray& expected, const QByteArray& proof)
{
    if (expected.size() != proof.size())
        return false;
    unsigned char difference = 0;
    for (int at = 0; at < expected.size(); ++at)
        difference |= static_cast<unsigned char>(expected[at] ^ proof[at]);
    return difference == 0;
}

std::optional<std::pair<QString, QByteArray>> PeerKeys::parse(const QString& key)
{
    const QString trimmed = key.trimmed();
    const int colon = trimmed.lastIndexOf(':');
    if (colon <= 0 || colon == trimmed.size() - 1)
        return std::nullopt;
    return std::pair(trimmed.left(colon), trimmed.mid(colon + 1).toLatin1());
}
