#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

/// The keys that a server issues to the accounts of its computer, so that a peer from another computer proves which
/// account it acts for, and the server proves to that peer that it is the one that issued the key. Each side sends a
/// random nonce (the server's challenge, the client's own); each proof is the HMAC-SHA256, under the key's secret, of
/// its direction, the account and both nonces. So the key itself never travels again after it was issued, a proof
/// answers one connection alone, and one side's proof never passes for the other's.
///
/// A key reads "account:secret" (the secret 43 characters of Base64url). The server's file holds each account's
/// secret enciphered with the stored-string cipher, one "account<TAB>enciphered" a line, readable by its owner alone.
class PeerKeys {
public:
    enum class Direction { ServerToClient, ClientToServer };

    explicit PeerKeys(QString file) : file_(std::move(file)) {}
    const QString& file() const { return file_; }

    /// A new key for the account, in place of any before. Throws when the file cannot be written.
    QString issue(const QString& account) const;
    /// Whether `proof` is the client's proof of the account's key for the two nonces.
    bool verify(const QString& account, const QByteArray& serverNonce, const QByteArray& clientNonce,
                const QByteArray& proof) const;
    /// The server's proof of the account's key for the two nonces; for an account that has no key, one under a
    /// secret of no one's, which no client takes, so that the answer tells nobody which accounts have keys.
    QByteArray proveServer(const QString& account, const QByteArray& serverNonce, const QByteArray& clientNonce) const;

    /// 32 random bytes, as hexadecimal text.
    static QByteArray newNonce();
    /// Whether the text is one that `newNonce` makes.
    static bool isNonce(const QByteArray& text);
    /// A proof of the secret, as hexadecimal text.
    static QByteArray proof(const QByteArray& secret, Direction direction, const QString& account,
                            const QByteArray& serverNonce, const QByteArray& clientNonce);
    /// Whether two proofs are the same, compared in a time that does not depend on where they differ.
    static bool same(const QByteArray& expected, const QByteArray& proof);
    /// The account and secret of a key; nothing when the text is not one.
    static std::optional<std::pair<QString, QByteArray>> parse(const QString& key);

private:
    /// The account's secret; empty when it has none.
    QByteArray secretOf(const QString& account) const;

    QString file_;
};
