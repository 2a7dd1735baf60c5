#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

/// The keys that a server issues to the accounts of its computer, so that a peer from another computer proves which
/// account it acts for. The server sends a random challenge; the peer answers with the HMAC-SHA256 of the challenge
/// under the key, so the key itself never travels again after it was issued.
///
/// A key reads "account:secret" (the secret 43 characters of Base64url). The server's file holds each account's
/// secret enciphered with the stored-string cipher, one "account<TAB>enciphered" a line, readable by its owner alone.
class PeerKeys {
public:
    explicit PeerKeys(QString file) : file_(std::move(file)) {}
    const QString& file() const { return file_; }

    /// A new key for the account, in place of any before. Throws when the file cannot be written.
    QString issue(const QString& account) const;
    /// Whether `proof` is the answer of the account's key to `challenge`.
    bool verify(const QString& account, const QByteArray& challenge, const QByteArray& proof) const;

    /// 32 random bytes, as hexadecimal text.
    static QByteArray newChallenge();
    /// The answer of the key's secret to the challenge, as hexadecimal text.
    static QByteArray answer(const QByteArray& secret, const QByteArray& challenge);
    /// The account and secret of a key; nothing when the text is not one.
    static std::optional<std::pair<QString, QByteArray>> parse(const QString& key);

private:
    QString file_;
};
