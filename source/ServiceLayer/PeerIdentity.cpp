#include "ServiceLayer/PeerIdentity.h"

#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <vector>

#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/// The kernel's TCP_TIME_WAIT (include/net/tcp_states.h), which no user header gives.
constexpr unsigned char TCP_TIME_WAIT_STATE = 6;

/// A descriptor that closes itself.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

/// Copies the address and port of `address` into a socket id; false for a family other than IPv4 and IPv6.
bool fill(const sockaddr_storage& address, __be32* where, __be16& port)
{
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(where, &v4.sin_addr, sizeof v4.sin_addr);
        port = v4.sin_port;
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(where, &v6.sin6_addr, sizeof v6.sin6_addr);
        port = v6.sin6_port;
        return true;
    }
    return false;
}

/// Whether the kernel's address of a socket is `wanted`: the same bytes, or an IPv4 address that a dual-stack socket
/// keeps in its IPv6 form ("::ffff:a.b.c.d").
bool sameAddress(const __be32 (&found)[4], const __be32 (&wanted)[4], __u8 family)
{
    if (std::memcmp(found, wanted, family == AF_INET ? 4 : 16) == 0)
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(found);
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return family == AF_INET && std::memcmp(bytes, mapped, sizeof mapped) == 0 &&
           std::memcmp(bytes + 12, wanted, 4) == 0;
}

} // namespace

KernelSocket KernelSocket::find(const sockaddr_storage& ours, const sockaddr_storage& peer)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = static_cast<__u8>(peer.ss_family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0U;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The peer's socket: its own address is our peer's, its other end is ours.
    if (peer.ss_family != ours.ss_family || !fill(peer, query.request.id.idiag_src, query.request.id.idiag_sport) ||
        !fill(ours, query.request.id.idiag_dst, query.request.id.idiag_dport))
        return {State::Unknown};

    const Descriptor link{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (link.fd < 0)
        return {State::Unknown};
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link.fd, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof query))
        return {State::Unknown};
    timeval wait{2, 0};
    ::setsockopt(link.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<char> buffer(16384);
    const ssize_t received = ::recv(link.fd, buffer.data(), buffer.size(), 0);
    if (received <= 0)
        return {State::Unknown};
    auto remaining = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
            return {static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT ? State::Elsewhere
                                                                                       : State::Unknown};
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return {State::Unknown};
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (found->id.idiag_sport == query.request.id.idiag_sport &&
            found->id.idiag_dport == query.request.id.idiag_dport &&
            sameAddress(found->id.idiag_src, query.request.id.idiag_src, query.request.sdiag_family) &&
            sameAddress(found->id.idiag_dst, query.request.id.idiag_dst, query.request.sdiag_family)) {
            // Only a socket that a process holds names its account: one that a listener has not yet taken from its
            // backlog, or that its process has closed (time-wait, or an orphan that is closing), has no inode, and a
            // time-wait entry gives uid 0.
            if (found->idiag_inode == 0 || found->idiag_state == TCP_TIME_WAIT_STATE)
                return {State::NotHeld};
            return {State::Held, found->idiag_uid};
        }
    }
    return {State::Unknown};
}

KernelSocket KernelSocket::peerOf(int descriptor)
{
    sockaddr_storage ours{};
    sockaddr_storage peer{};
    socklen_t oursLength = sizeof ours;
    socklen_t peerLength = sizeof peer;
    if (descriptor < 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return {State::Unknown};
    return find(ours, peer);
}

PeerIdentity PeerIdentity::ofLocalPeer(const QTcpSocket& socket)
{
    const KernelSocket peer = KernelSocket::peerOf(static_cast<int>(socket.socketDescriptor()));
    return peer.state == KernelSocket::State::Held ? ofAccount(peer.uid, Source::Kernel) : PeerIdentity{};
}

PeerIdentity PeerIdentity::ofAccount(uid_t uid, Source source)
{
    return {source, uid, Accounts::nameOf(uid)};
}

QString Accounts::nameOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

std::optional<uid_t> Accounts::uidOf(const QString& account)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const QByteArray name = account.toLocal8Bit();
    if (!account.isEmpty() && ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found)
        return found->pw_uid;
    return std::nullopt;
}

bool Accounts::isInGroup(uid_t uid, const QString& group)
{
    if (group.isEmpty())
        return false;
    std::vector<char> userBuffer(16384);
    passwd user{};
    passwd* account = nullptr;
    if (::getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &account) != 0 || !account)
        return false;
    std::vector<char> groupBuffer(1 << 20);
    ::group entry{};
    ::group* found = nullptr;
    const QByteArray name = group.toLocal8Bit();
    if (::getgrnam_r(name.constData(), &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found)
        return false;
    if (account->pw_gid == found->gr_gid)
        return true;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, account->pw_name) == 0)
            return true;
    return false;
}
