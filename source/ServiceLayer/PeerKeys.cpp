#include "ServiceLayer/PeerKeys.h"

#include "Foundation/Cipher/StoredString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>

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
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("Cannot write " + file_.toStdString() + ": " + out.errorString().toStdString());
    for (const auto& [name, enciphered] : lines)
        out.write(name.toUtf8() + '\t' + enciphered.toBase64() + '\n');
    if (!out.commit())
        throw std::runtime_error("Cannot write " + file_.toStdString() + ": " + out.errorString().toStdString());
    return account + ":" + QString::fromLatin1(secret);
}

bool PeerKeys::verify(const QString& account, const QByteArray& challenge, const QByteArray& proof) const
{
    const std::map<QString, QByteArray> lines = readLines(file_);
    const auto found = lines.find(account);
    if (found == lines.end() || challenge.isEmpty())
        return false;
    const std::string secret = decryptStoredString(found->second.toStdString(), CipherType::Message);
    if (secret.empty())
        return false;
    const QByteArray expected = answer(QByteArray::fromStdString(secret), challenge);
    // Compared in a time that does not depend on where they differ.
    if (expected.size() != proof.size())
        return false;
    unsigned char difference = 0;
    for (int at = 0; at < expected.size(); ++at)
        difference |= static_cast<unsigned char>(expected[at] ^ proof[at]);
    return difference == 0;
}

QByteArray PeerKeys::newChallenge()
{
    return randomBytes(32).toHex();
}

QByteArray PeerKeys::answer(const QByteArray& secret, const QByteArray& challenge)
{
    return QMessageAuthenticationCode::hash(challenge, secret, QCryptographicHash::Sha256).toHex();
}

std::optional<std::pair<QString, QByteArray>> PeerKeys::parse(const QString& key)
{
    const QString trimmed = key.trimmed();
    const int colon = trimmed.lastIndexOf(':');
    if (colon <= 0 || colon == trimmed.size() - 1)
        return std::nullopt;
    return std::pair(trimmed.left(colon), trimmed.mid(colon + 1).toLatin1());
}
