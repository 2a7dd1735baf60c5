#include "ServiceLayer/ListenerSet.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

int openReserve()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

/// At most this many connections are taken in one wake-up, so that a flood cannot hold the event loop.
constexpr int largestBatch = 256;

} // namespace

/// A bound socket (QTcpServer binds it, with the options of its address family) whose accepting is the set's own.
struct ListenerSet::Listener {
    QTcpServer server;
    QSocketNotifier* notifier = nullptr;
};

ListenerSet::ListenerSet(Accepted accepted, QObject* parent)
    : QObject(parent), accepted_(std::move(accepted)), reserve_(openReserve())
{
}

ListenerSet::~ListenerSet()
{
    close();
    if (reserve_ >= 0)
        ::close(reserve_);
}

ListenerSet::Outcome ListenerSet::listen(const std::vector<QHostAddress>& addresses, quint16 port)
{
    Outcome outcome;
    std::vector<std::pair<QHostAddress, Listener*>> kept;
    std::vector<std::pair<QHostAddress, Listener*>> fresh;
    const auto named = [](const auto& entries, const QHostAddress& address) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == address; });
    };
    for (const QHostAddress& address : addresses) {
        if (named(kept, address) || named(fresh, address))
            continue;
        const auto running =
            std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& e) { return e.first == address; });
        if (port == port_ && running != listeners_.end()) {
            kept.push_back(*running);
            continue;
        }
        auto* made = new Listener;
        if (!made->server.listen(address, port)) {
            outcome.problems << QStringLiteral("Cannot listen on %1 port %2: %3")
                                    .arg(address.toString())
                                    .arg(port)
                                    .arg(made->server.errorString());
            delete made;
            continue;
        }
        // The kernel's queue of connections not yet taken holds what the system allows, not Qt's 50: a caller that
        // opens connections in bursts, each refused as it is taken, would otherwise leave another's connect waiting a
        // second for its retry.
        ::listen(static_cast<int>(made->server.socketDescriptor()), SOMAXCONN);
        made->server.pauseAccepting();
        made->notifier = new QSocketNotifier(made->server.socketDescriptor(), QSocketNotifier::Read, this);
        connect(made->notifier, &QSocketNotifier::activated, this, [this, made] { accept(*made); });
        fresh.emplace_back(address, made);
    }
    const auto discard = [](Listener* listener) {
        delete listener->notifier;
        delete listener;
    };
    if (!outcome.problems.isEmpty() && isListening()) {
        for (auto& [address, made] : fresh)
            discard(made);
        outcome.keptOld = true;
        return outcome;
    }
    for (auto& [address, running] : listeners_)
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& e) { return e.second == running; })) {
            outcome.closed.push_back(address);
            discard(running);
        }
    for (const auto& entry : fresh)
        outcome.opened.push_back(entry.first);
    listeners_ = std::move(kept);
    listeners_.insert(listeners_.end(), fresh.begin(), fresh.end());
    port_ = port;
    return outcome;
}

bool ListenerSet::listensOn(const std::vector<QHostAddress>& addresses, quint16 port) const
{
    if (port != port_ || !isListening())
        return false;
    const std::vector<QHostAddress> running = this->addresses();
    const auto within = [](const std::vector<QHostAddress>& some, const std::vector<QHostAddress>& all) {
        return std::all_of(some.begin(), some.end(),
                           [&](const QHostAddress& a) { return std::find(all.begin(), all.end(), a) != all.end(); });
    };
    return within(addresses, running) && within(running, addresses);
}

void ListenerSet::close()
{
    for (auto& [address, running] : listeners_) {
        delete running->notifier;
        delete running;
    }
    listeners_.clear();
}

std::vector<QHostAddress> ListenerSet::addresses() const
{
    std::vector<QHostAddress> result;
    for (const auto& entry : listeners_)
        result.push_back(entry.first);
    return result;
}

qintptr ListenerSet::listener(const QHostAddress& address) const
{
    for (const auto& [listening, running] : listeners_)
        if (listening == address)
            return running->server.socketDescriptor();
    return -1;
}

int ListenerSet::descriptorsForConnections()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 24))
        return 1 << 24;
    const int soft = static_cast<int>(limit.rlim_cur);
    return std::max(1, soft - std::min(64, soft / 4) - soft / 8);
}

void ListenerSet::accept(Listener& listener)
{
    // What an accepted connection or a refusal sets off may close this listener (a reload, a stop), so the
    // listener is not touched after a callback: its notifier tells whether it is still there.
    const QPointer<QSocketNotifier> notifier = listener.notifier;
    const int socket = static_cast<int>(listener.server.socketDescriptor());
    for (int taken = 0; taken < largestBatch; ++taken) {
        const int descriptor = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            accepted_(descriptor);
            if (!notifier)
                return;
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            if (const int refused = shed(socket); refused > 0)
                emit refusedForDescriptors(refused);
            if (!notifier)
                return;
            notifier->setEnabled(false);
            QTimer::singleShot(pauseMs, notifier, [notifier] {
                if (notifier)
                    notifier->setEnabled(true);
            });
        }
        return; // EAGAIN: no one else waits
    }
}

int ListenerSet::shed(qintptr socket)
{
    if (reserve_ >= 0) {
        ::close(reserve_);
        reserve_ = -1;
    }
    int refused = 0;
    for (int attempt = 0; attempt < largestBatch; ++attempt) {
        const int taken = ::accept4(static_cast<int>(socket), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (taken >= 0) {
            ::close(taken);
            ++refused;
        } else if (errno != EINTR && errno != ECONNABORTED) {
            break;
        }
    }
    reserve_ = openReserve();
    return refused;
}
