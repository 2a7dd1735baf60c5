#include "Gateway/RestQuery.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace Gateway {

RestQuery::RestQuery(QUrl url) : url_(std::move(url)) {}

void RestQuery::setBasicUserAuthentication(const QString& user, const QString& password)
{
    authorization_ = "Basic " + (user + ":" + password).toUtf8().toBase64();
}

namespace {

/// Whether two addresses are of one origin: scheme, host and port.
bool sameOrigin(const QUrl& one, const QUrl& other)
{
    return one.scheme().toLower() == other.scheme().toLower() && one.host().toLower() == other.host().toLower() &&
           one.port(one.scheme().toLower() == "https" ? 443 : 80) ==
               other.port(other.scheme().toLower() == "https" ? 443 : 80);
}

/// The address as a failure names it: without its user, its query and its fragment, which may carry a key. A failure
/// reaches the run's outcome, which every account of the computer may read, where the address is the administrators'.
QString shown(const QUrl& address)
{
    return address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

/// The network library's text of a failure, which names the whole address, with the address as `shown` names it.
QString withShownAddress(QString text, const QUrl& address)
{
    for (const QUrl::FormattingOptions form : {QUrl::FormattingOptions(QUrl::PrettyDecoded),
                                               QUrl::FormattingOptions(QUrl::FullyEncoded)})
        text.replace(address.toString(form), shown(address));
    if (const QString query = address.query(QUrl::FullyDecoded); !query.isEmpty())
        text.replace(query, "...");
    return text;
}

} // namespace

RestQuery::Outcome RestQuery::execute(int timeoutMs)
{
    body_.clear();
    error_.clear();
    certificateRefused_ = false;
    const QString scheme = url_.scheme().toLower();
    if (scheme != "http" && scheme != "https") {
        error_ = "Only http and https addresses are read: " + shown(url_);
        return Outcome::Failed;
    }
    QNetworkAccessManager manager;
    QUrl address = url_;
    address.setUserInfo({}); // credentials go in the header, and only when asked for
    const QUrl first = address;
    QElapsedTimer elapsed;
    elapsed.start();
    // Redirections are followed here, not by the network library, which would send the Authorization header on to
    // whatever server a redirection names: the credentials go only to the origin that they were given for, and an
    // https address is never left for an http one.
    for (int hops = 0;; ++hops) {
        QNetworkRequest request(address);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!authorization_.isEmpty() && sameOrigin(address, first))
            request.setRawHeader("Authorization", authorization_);
        if (!authorities_.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(authorities_);
            request.setSslConfiguration(tls);
        }
        QNetworkReply* reply = manager.get(request);
        QStringList certificateProblems;
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError>& errors) {
            if (ignoreSslErrors_) {
                reply->ignoreSslErrors();
                return;
            }
            for (const QSslError& error : errors)
                certificateProblems << error.errorString();
        });
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        bool tooLarge = false;
        // An answer larger than the bound is not held: the download stops as soon as the bound is passed, or at once
        // when the server says beforehand that its answer is larger.
        const auto measure = [&](qint64 received, qint64 total) {
            if (std::max(received, total) > largestBody_ && !tooLarge) {
                tooLarge = true;
                loop.quit();
            }
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, measure);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            measure(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::max<qint64>(1, timeoutMs - elapsed.elapsed())));
        loop.exec();
        if (tooLarge) {
            reply->abort();
            delete reply;
            error_ = QString("The answer of %1 is larger than %2 MiB, which is not read")
                         .arg(shown(address))
                         .arg(largestBody_ >> 20);
            return Outcome::Failed;
        }
        if (!reply->isFinished()) {
            reply->abort();
            delete reply;
            error_ = QString("No reply from %1 within %2 s").arg(shown(address)).arg(timeoutMs / 1000);
            return Outcome::TimedOut;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (reply->error() == QNetworkReply::NoError && status >= 300 && status < 400 && target.isValid()) {
            delete reply;
            const QUrl next = address.resolved(target);
            const QString nextScheme = next.scheme().toLower();
            if (hops == maxRedirects) {
                error_ = QString("More than %1 redirections from %2").arg(maxRedirects).arg(shown(first));
                return Outcome::Failed;
            }
            if ((nextScheme != "http" && nextScheme != "https") ||
                (address.scheme().toLower() == "https" && nextScheme == "http")) {
                error_ = QString("%1 redirects to %2, which is not followed")
                             .arg(shown(address), shown(next));
                return Outcome::Failed;
            }
            address = next;
            address.setUserInfo({});
            continue;
        }
        const Outcome outcome = reply->error() == QNetworkReply::NoError ? Outcome::Received : Outcome::Failed;
        if (outcome == Outcome::Received)
            body_ = reply->readAll();
        else
            error_ = withShownAddress(reply->errorString(), address);
        certificateRefused_ = outcome == Outcome::Failed &&
                              reply->error() == QNetworkReply::SslHandshakeFailedError && !certificateProblems.isEmpty();
        if (certificateRefused_)
            error_ += " (" + certificateProblems.join("; ") + ")";
        delete reply;
        return outcome;
    }
}

} // namespace Gateway
