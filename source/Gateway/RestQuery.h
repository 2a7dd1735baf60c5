#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace Gateway {

/// One GET of an http or https address, waited for on the caller's thread. TLS certificates are verified.
class RestQuery {
public:
    enum class Outcome { Received, Failed, TimedOut };

    explicit RestQuery(QUrl url);

    /// Sends the user and password by basic authentication; without a call none are sent.
    void setBasicUserAuthentication(const QString& user, const QString& password);

    /// For a server whose certificate the user chose to accept unchecked; by default certificates are verified.
    void setIgnoreSslErrors(bool ignore) { ignoreSslErrors_ = ignore; }
    /// The authorities that an https server's certificate may come from; by default the system's.
    void setCaCertificates(const QList<QSslCertificate>& authorities) { authorities_ = authorities; }

    /// The largest answer that is read; a larger one fails the query. By default 256 MiB, a data file's bound.
    void setLargestBody(qint64 bytes) { largestBody_ = bytes; }
    /// Redirections followed before the query fails, as the network library's own bound.
    static constexpr int maxRedirects = 50;

    /// Waits at most `timeoutMs`, redirections included. A scheme other than http or https, a refused connection, an
    /// error status or an answer larger than the bound fails.
    Outcome execute(int timeoutMs);
    const QByteArray& body() const { return body_; }
    /// The error of the last execute; a refused certificate is followed by what the check found, in brackets.
    const QString& getError() const { return error_; }
    /// Whether the last execute failed because the server's certificate was not trusted.
    bool certificateRefused() const { return certificateRefused_; }

private:
    QUrl url_;
    QByteArray authorization_;
    QByteArray body_;
    QString error_;
    qint64 largestBody_ = qint64{256} << 20;
    bool ignoreSslErrors_ = false;
    bool certificateRefused_ = false;
    QList<QSslCertificate> authorities_;
};

} // namespace Gateway
