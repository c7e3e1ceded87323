#include "monitor/pingengine.h"

#include "common/tarvixerror.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int MaxResolverThreads = 8;
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
// Fixed request text, the same for every echo.
constexpr char RequestText[] = "Tarvix checks whether this server answers...............";
static_assert(sizeof(RequestText) - 1 == 56, "the echo carries 56 bytes of data");

std::uint16_t checksum(const unsigned char *data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    if (length % 2)
        sum += std::uint32_t(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

int openIcmpSocket(int type, int &error)
{
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    error = fd < 0 ? errno : 0;
    return fd;
}

} // namespace

bool ResolveIPv4(const QString &host, in_addr &address)
{
    const QByteArray text = host.toUtf8();
    if (text.isEmpty() || text.contains('\0'))
        return false;
    if (::inet_aton(text.constData(), &address))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(text.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

PingEngine &PingEngine::Instance()
{
    static PingEngine engine;
    return engine;
}

PingEngine::~PingEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_resolverWake.notify_all();
    if (m_thread.joinable()) {
        wake();
        m_thread.join();
    }
    for (auto &resolver : m_resolvers)
        resolver.join();
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void PingEngine::EnsureSocket()
{
    std::lock_guard lock(m_mutex);
    if (m_socket >= 0)
        return;
    int datagramError = 0;
    int rawError = 0;
    int fd = openIcmpSocket(SOCK_DGRAM, datagramError);
    bool datagram = fd >= 0;
    if (fd < 0)
        fd = openIcmpSocket(SOCK_RAW, rawError);
    if (fd < 0) {
        throw TarvixError(QStringLiteral("Cannot open an ICMP socket, so servers cannot be pinged. "
                                         "Unprivileged ping: %1; raw socket: %2. Allow this user's group in "
                                         "net.ipv4.ping_group_range, or give the program the CAP_NET_RAW capability.")
                              .arg(errnoText(datagramError), errnoText(rawError)));
    }
    if (!datagram) {
        // A raw socket sees every ICMP message of the machine (our own
        // requests on the loopback too): let only echo replies through.
        // linux/icmp.h's ICMP_FILTER; that header clashes with netinet/ip_icmp.h.
        constexpr int IcmpFilterOption = 1;
        const std::uint32_t blocked = ~(1U << ICMP_ECHOREPLY);
        ::setsockopt(fd, SOL_RAW, IcmpFilterOption, &blocked, sizeof blocked);
    }
    const int ttl = 128;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    m_socket = fd;
    m_datagram = datagram;
    // A datagram socket gets its identifier from the kernel; a raw one
    // sees every echo reply of the machine and keeps only its own.
    m_identifier = std::uint16_t(::getpid() & 0xFFFF);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    startThreadLocked();
}

void PingEngine::startThreadLocked()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void PingEngine::wake()
{
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

void PingEngine::Ping(in_addr address, int timeOutMs, ReplyHandler handler)
{
    EnsureSocket();
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({address, timeOutMs, std::move(handler)});
        if (m_requests.size() > 1)
            return; // the engine is already woken for the first one
    }
    wake();
}

void PingEngine::After(int delayMs, std::function<void()> task)
{
    EnsureSocket();
    bool earliest = false;
    {
        std::lock_guard lock(m_mutex);
        const auto due = Clock::now() + std::chrono::milliseconds(delayMs);
        earliest = m_timers.empty() || due < m_timers.top().due;
        m_timers.push({due, m_timerOrder++, std::move(task)});
    }
    if (earliest)
        wake();
}

void PingEngine::Resolve(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_resolverTasks.push(std::move(task));
    if (m_idleResolvers == 0 && int(m_resolvers.size()) < MaxResolverThreads)
        m_resolvers.emplace_back([this] { resolverLoop(); });
    else
        m_resolverWake.notify_one();
}

void PingEngine::resolverLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idleResolvers;
        m_resolverWake.wait(lock, [this] { return m_stop || !m_resolverTasks.empty(); });
        --m_idleResolvers;
        if (m_stop)
            return;
        auto task = std::move(m_resolverTasks.front());
        m_resolverTasks.pop();
        lock.unlock();
        task();
        lock.lock();
    }
}

int PingEngine::pollTimeoutMs(Clock::time_point now)
{
    Clock::time_point next = Clock::time_point::max();
    if (!m_deadlines.empty())
        next = m_deadlines.top().due;
    {
        std::lock_guard lock(m_mutex);
        if (!m_timers.empty() && m_timers.top().due < next)
            next = m_timers.top().due;
    }
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    // Round up so that a wake-up never comes before the due time.
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    return int((wait + 999) / 1000);
}

void PingEngine::run()
{
    std::vector<Request> requests;
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        ::poll(fds, 2, pollTimeoutMs(Clock::now()));
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto got = ::read(m_wakeFd, &count, sizeof count);
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            requests.swap(m_requests);
        }
        if (fds[0].revents & POLLIN)
            receiveReplies();
        sendRequests(requests);
        const auto now = Clock::now();
        expireDeadlines(now);
        runDueTimers(now);
    }
}

void PingEngine::sendRequests(std::vector<Request> &requests)
{
    for (auto &request : requests)
        send(request);
    requests.clear();
}

void PingEngine::send(Request &request)
{
    // Skip sequence numbers still waiting for their reply.
    for (int tries = 0; tries < 65536 && m_inFlight.count(m_nextSequence); ++tries)
        ++m_nextSequence;
    const std::uint16_t sequence = m_nextSequence++;

    unsigned char packet[sizeof(icmphdr) + 56];
    auto *header = reinterpret_cast<icmphdr *>(packet);
    std::memset(header, 0, sizeof *header);
    header->type = ICMP_ECHO;
    header->un.echo.id = htons(m_identifier);
    header->un.echo.sequence = htons(sequence);
    std::memcpy(packet + sizeof(icmphdr), RequestText, 56);
    header->checksum = htons(checksum(packet, sizeof packet));

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = request.address;
    const auto now = Clock::now();
    if (::sendto(m_socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&target), sizeof target) < 0) {
        // A request the system refuses (no route, ...) counts as no reply.
        request.handler(Reply{});
        return;
    }
    ++m_sent;
    const auto deadline = now + std::chrono::milliseconds(request.timeOutMs);
    m_inFlight.emplace(sequence, InFlight{request.address, now, deadline, std::move(request.handler)});
    m_deadlines.push({deadline, sequence});
}

void PingEngine::receiveReplies()
{
    unsigned char buffer[1500];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length =
            ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length < 0)
            return;
        const auto received = Clock::now();
        std::size_t offset = 0;
        if (!m_datagram) {
            if (length < ssize_t(sizeof(iphdr)))
                continue;
            offset = std::size_t(reinterpret_cast<const iphdr *>(buffer)->ihl) * 4;
        }
        if (std::size_t(length) < offset + sizeof(icmphdr))
            continue;
        const auto *header = reinterpret_cast<const icmphdr *>(buffer + offset);
        if (header->type != ICMP_ECHOREPLY)
            continue;
        if (!m_datagram && ntohs(header->un.echo.id) != m_identifier)
            continue;
        const auto found = m_inFlight.find(ntohs(header->un.echo.sequence));
        if (found == m_inFlight.end())
            continue;
        Reply reply;
        reply.count = 1;
        reply.from = from.sin_addr;
        reply.roundTripMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(received - found->second.sent).count());
        auto handler = std::move(found->second.handler);
        m_inFlight.erase(found);
        handler(reply);
    }
}

void PingEngine::expireDeadlines(Clock::time_point now)
{
    while (!m_deadlines.empty() && m_deadlines.top().due <= now) {
        const Deadline deadline = m_deadlines.top();
        m_deadlines.pop();
        const auto found = m_inFlight.find(deadline.sequence);
        // A reused sequence number has a later deadline of its own.
        if (found == m_inFlight.end() || found->second.deadline != deadline.due)
            continue;
        auto handler = std::move(found->second.handler);
        m_inFlight.erase(found);
        handler(Reply{});
    }
}

void PingEngine::runDueTimers(Clock::time_point now)
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(m_mutex);
        while (!m_timers.empty() && m_timers.top().due <= now) {
            due.push_back(std::move(const_cast<Timer &>(m_timers.top()).task));
            m_timers.pop();
        }
    }
    for (auto &task : due)
        task();
}
