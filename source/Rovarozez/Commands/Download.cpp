#include "Rovarozez/Commands/Download.h"

#include "Foundation/Qt/RegexStrings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <chrono>
#include <stdexcept>

namespace CommandProcessor {

namespace {

/// Without a byte for so long, the server is given up: an unattended run must end.
constexpr std::chrono::milliseconds longestSilence = std::chrono::minutes(5);

QUrl toUrl(const std::string& text)
{
    return {QString::fromStdString(text), QUrl::TolerantMode};
}

} // namespace

bool isRemote(const std::string& text)
{
    const QString scheme = toUrl(text).scheme();
    return scheme.startsWith("http") || scheme.startsWith("ftp");
}

std::string remoteFileName(const std::string& address)
{
    return toUrl(address).fileName(QUrl::FullyDecoded).toStdString();
}

std::string withoutPassword(const std::string& text)
{
    return regexReplace("(://[^/:]*):[^/]*@", "\\1@", text);
}

std::string download(const std::string& address)
{
    QNetworkAccessManager network;
    // Otherwise the text of a redirection would pass for the file.
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    network.setTransferTimeout(static_cast<int>(longestSilence.count()));
    const std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(toUrl(address))));

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(withoutPassword(reply->errorString().toStdString()));
    return reply->readAll().toStdString();
}

} // namespace CommandProcessor
