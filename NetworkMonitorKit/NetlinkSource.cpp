/*
 * Keeps a copy of the system's links, addresses and default routes and tells observers when it
 * changes. The first use subscribes a netlink socket, takes a dump and starts a thread that sleeps
 * in poll(). Messages on that socket only signal a change; their content is thrown away and a new
 * dump over a separate socket replaces the state. An eventfd wakes the thread when the object is
 * destroyed.
 */
#include "NetworkMonitorKit/NetlinkSource.h"

#include "Platform/Core/Logger.h"

#include <cerrno>
#include <cstring>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace network {

namespace {

const platform::Logger& log() {
    static const platform::Logger l("NetworkMonitor");
    return l;
}

// The groups are a bit mask of multicast groups to join; dump() passes 0 and gets just the answers
// to its own requests.
int openSocket(unsigned groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void parseLink(const nlmsghdr* h, NetworkState& state) {
    const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    NetworkState::Link link;
    link.index = ifi->ifi_index;
    link.up = ifi->ifi_flags & IFF_UP;
    link.running = ifi->ifi_flags & IFF_RUNNING;
    int len = int(IFLA_PAYLOAD(h));
    for (const rtattr* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        // The length of the name is bounded by the attribute's payload, so a missing terminator
        // cannot make the read run on.
        if (a->rta_type == IFLA_IFNAME)
            link.name = QString::fromUtf8(static_cast<const char*>(RTA_DATA(a)), qstrnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
    }
    link.type = classifyInterface(link.name, ifi->ifi_type);
    state.links.push_back(link);
}

void parseAddress(const nlmsghdr* h, NetworkState& state) {
    const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    // ifa_flags has 8 bits; an IFA_FLAGS attribute carries the full 32 and replaces it.
    uint32_t flags = ifa->ifa_flags;
    int len = int(IFA_PAYLOAD(h));
    for (const rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&flags, RTA_DATA(a), sizeof flags);
    // Addresses still being checked for duplicates, or found duplicate, carry no traffic.
    if (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) return;
    state.addresses.push_back({int(ifa->ifa_index), int(ifa->ifa_family), int(ifa->ifa_scope)});
}

void parseRoute(const nlmsghdr* h, NetworkState& state) {
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
    // Destination length 0 means a default route; types such as blackhole or unreachable lead
    // nowhere and are left out.
    if (rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return;
    // rtm_table holds 8 bits, so a table number above 255 needs the RTA_TABLE attribute.
    uint32_t table = rt->rtm_table;
    int oif = 0;
    std::vector<int> hops;
    int len = int(RTM_PAYLOAD(h));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&table, RTA_DATA(a), sizeof table);
        else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) std::memcpy(&oif, RTA_DATA(a), sizeof oif);
        else if (a->rta_type == RTA_MULTIPATH) {
            // A multipath route lists its next hops as records of variable length. A record's
            // length is checked against the bytes left before it is used, and one shorter than its
            // own header ends the loop.
            const auto* nh = static_cast<const rtnexthop*>(RTA_DATA(a));
            int left = int(RTA_PAYLOAD(a));
            while (left >= int(sizeof(rtnexthop)) && nh->rtnh_len >= sizeof(rtnexthop) && nh->rtnh_len <= left) {
                hops.push_back(nh->rtnh_ifindex);
                left -= RTNH_ALIGN(nh->rtnh_len);
                nh = RTNH_NEXT(nh);
            }
        }
    }
    if (table != RT_TABLE_MAIN) return;
    if (oif) hops.push_back(oif);
    // A route over interfaces 2 and 3 adds two entries with the same family.
    for (int index : hops) state.defaultRoutes.push_back({int(rt->rtm_family), index});
}

// Sends one dump request and parses the answer. False when the socket failed.
bool dumpOne(int fd, uint16_t type, uint32_t seq, NetworkState& state) {
    struct {
        nlmsghdr h;
        rtgenmsg g;
    } req{};
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    req.h.nlmsg_type = type;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = seq;
    req.g.rtgen_family = AF_UNSPEC;
    if (::send(fd, &req, req.h.nlmsg_len, 0) < 0) return false;

    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        int left = int(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // Answers to another request are skipped. A dump may span several recv() calls and is
            // complete at NLMSG_DONE.
            if (h->nlmsg_seq != seq) continue;
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            switch (h->nlmsg_type) {
            case RTM_NEWLINK: parseLink(h, state); break;
            case RTM_NEWADDR: parseAddress(h, state); break;
            case RTM_NEWROUTE: parseRoute(h, state); break;
            default: break;
            }
        }
    }
}

} // namespace

std::optional<NetworkState> NetlinkSource::dump() {
    const int fd = openSocket(0);
    if (fd < 0) return std::nullopt;
    // Atomic, since dump() is static and can run on the source's thread and a caller's at the same
    // time.
    static std::atomic<uint32_t> seq{1};
    NetworkState state;
    // The requests share a socket and run in turn; a failure stops the rest, and a half-filled
    // state is not returned.
    const bool ok = dumpOne(fd, RTM_GETLINK, seq++, state) && dumpOne(fd, RTM_GETADDR, seq++, state) &&
                    dumpOne(fd, RTM_GETROUTE, seq++, state);
    ::close(fd);
    if (!ok) return std::nullopt;
    return state;
}

NetlinkSource::~NetlinkSource() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Makes m_wake readable, which ends the poll() in run(). The descriptors are closed after
        // the join because the thread uses them until then.
        [[maybe_unused]] auto r = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_socket >= 0) ::close(m_socket);
    if (m_wake >= 0) ::close(m_wake);
}

void NetlinkSource::ensureStarted() {
    // Callers arriving during the first start wait here until it is done, so current() does not
    // read the state before the first dump has been tried.
    std::call_once(m_once, [this] {
        // Subscribe first, then dump, so no change between the two is missed.
        m_socket = openSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (auto s = dump()) {
            std::lock_guard lock(m_stateMutex);
            m_state = std::move(*s);
        }
        // Without both descriptors no thread starts, and current() goes on returning what the dump
        // above stored.
        if (m_socket < 0 || m_wake < 0) {
            log().error("Cannot listen for network changes: %{public}s", std::strerror(errno));
            return;
        }
        m_thread = std::thread(&NetlinkSource::run, this);
    });
}

NetworkState NetlinkSource::current() {
    ensureStarted();
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

void NetlinkSource::run() {
    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        // Drain the burst: a link coming up brings several messages in a row.
        int timeout = 0;
        // A quiet 20 ms ends the wait, and the round limit holds the time spent waiting in this
        // poll() to 20 x 20 = 400 ms.
        for (int rounds = 0; rounds < 20; ++rounds) {
            bool read = false;
            while (::recv(m_socket, buf, sizeof buf, MSG_DONTWAIT) > 0 || errno == ENOBUFS) read = true;
            if (!read && rounds > 0) break;
            pollfd more[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
            timeout = 20;
            if (::poll(more, 2, timeout) <= 0) break;
            if (more[1].revents) return;
        }
        auto s = dump();
        // A failed dump keeps the last good state; the next message leads to another try.
        if (!s) continue;
        bool changed;
        {
            std::lock_guard lock(m_stateMutex);
            changed = !(m_state == *s);
            if (changed) m_state = std::move(*s);
        }
        // Called after the lock is released, because an observer that calls current() needs the
        // same mutex.
        if (changed) notifyObservers();
    }
}

} // namespace network
