#include "Gateway/RestQuery.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QTimer>

namespace Gateway {

RestQuery::RestQuery(QUrl url) : url_(std::move(url)) {}

void RestQuery::setBasicUserAuthentication(const QString& user, const QString& password)
{
    authorization_ = "Basic " + (user + ":" + password).toUtf8().toBase64();
}

RestQuery::Outcome RestQuery::execute(int timeoutMs)
{
    body_.clear();
    error_.clear();
    certificateRefused_ = false;
    const QString scheme = url_.scheme().toLower();
    if (scheme != "http" && scheme != "https") {
        error_ = "Only http and https addresses are read: " + url_.toString(QUrl::RemoveUserInfo);
        return Outcome::Failed;
    }
    QNetworkAccessManager manager;
    QUrl address = url_;
    address.setUserInfo({}); // credentials go in the header, and only when asked for
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!authorization_.isEmpty())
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
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        delete reply;
        error_ = QString("No reply from %1 within %2 s").arg(address.toString()).arg(timeoutMs / 1000);
        return Outcome::TimedOut;
    }
    const Outcome outcome = reply->error() == QNetworkReply::NoError ? Outcome::Received : Outcome::Failed;
    if (outcome == Outcome::Received)
        body_ = reply->readAll();
    else
        error_ = reply->errorString();
    certificateRefused_ = outcome == Outcome::Failed && reply->error() == QNetworkReply::SslHandshakeFailedError &&
                          !certificateProblems.isEmpty();
    if (certificateRefused_)
        error_ += " (" + certificateProblems.join("; ") + ")";
    delete reply;
    return outcome;
}

} // namespace Gateway
