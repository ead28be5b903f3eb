/*
 * Carries one request to the local crypto service over a non-blocking TCP socket and brings the
 * answer back. SendRequstAndReciveResponse empties the old answer, runs exchange and then closes
 * the socket whether it worked or not. Inside exchange the steps are connect, send, then read a
 * type byte, a four-byte length and the body; a step that fails ends the exchange with an error
 * text. wait does the polling for all of them, and on the main thread it also processes events.
 * The answer members are filled only once the whole body has arrived.
 */
#include "access/crypto_service_socket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace arb::access {

namespace {

const char* const kConnectFailed = "Winsock НЕ удалось установить связь с CryptoServise";
const char* const kSendFailed = "НЕ удалось передать пакет CryptoServise";
const char* const kReceiveFailed = "НЕ удалось получить пакет от CryptoServise";

#ifdef _WIN32
using Fd = SOCKET;
Fd toFd(qint64 s) {
    return static_cast<SOCKET>(s);
}
bool wouldBlock() {
    const int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}
int pollFd(WSAPOLLFD* p, int timeoutMs) {
    return WSAPoll(p, 1, timeoutMs);
}
using PollFd = WSAPOLLFD;
#else
using Fd = int;
Fd toFd(qint64 s) {
    return static_cast<int>(s);
}
// EINPROGRESS is what a non-blocking connect reports while it is under way, and EINTR means a
// signal broke the call off; in both cases the caller goes on waiting instead of failing. It has
// to be asked right after the failed call, before another one changes errno.
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == EINTR;
}
int pollFd(pollfd* p, int timeoutMs) {
    return ::poll(p, 1, timeoutMs);
}
using PollFd = pollfd;
#endif

// The program's main thread keeps its window painting while it waits.
bool pumpsEvents() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

TWinsockNetworkManager::TWinsockNetworkManager(const QString& host, int port,
                                               int timeoutForSendInSec, int timeoutForReciveInSec)
    : m_host(host.toLatin1()), m_port(port), m_dwSendTimeout(qint64(timeoutForSendInSec) * 1000),
      m_dwReciveTimeout(qint64(timeoutForReciveInSec) * 1000) {}

TWinsockNetworkManager::~TWinsockNetworkManager() {
    close();
}

bool TWinsockNetworkManager::SendRequstAndReciveResponse(std::uint8_t bExpectedPackage,
                                                         const QByteArray& bufForSend,
                                                         qint64 sizeBufForSend,
                                                         QString& AErrorMessage) {
    // Emptied first, so after a failed exchange the last answer cannot be mistaken for a new one.
    m_recivXmlBuffer.clear();
    m_sizeRecivXmlBuffer = 0;
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        AErrorMessage = QStringLiteral("НЕ удалось установить связь с CryptoServise(WSAStartup)");
        return false;
    }
    m_started = true;
#endif
    const bool ok = exchange(bExpectedPackage, bufForSend, sizeBufForSend, AErrorMessage);
    close();
    return ok;
}

bool TWinsockNetworkManager::exchange(std::uint8_t expected, const QByteArray& buf, qint64 size,
                                      QString& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(m_port));
    const Fd fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
    const bool created = fd != INVALID_SOCKET;
#else
    const bool created = fd >= 0;
#endif
    // The cast to 16 bits above is harmless because the range is checked here before the port is
    // used: 70000 would have become 4464. inet_pton takes only a dotted address, so a name such as
    // localhost fails too.
    if (!created || m_port <= 0 || m_port > 65535 ||
        inet_pton(AF_INET, m_host.constData(), &address.sin_addr) != 1) {
        // Kept so that close() releases the socket although the address was refused.
        if (created)
            m_clientSocket = static_cast<qint64>(fd);
        error = QString::fromUtf8(kConnectFailed);
        return false;
    }
    m_clientSocket = static_cast<qint64>(fd);
#ifdef _WIN32
    u_long nonBlocking = 1;
    ioctlsocket(fd, FIONBIO, &nonBlocking);
#else
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
#endif

    // Connect: the system's own time-out.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A non-blocking connect normally returns at once with the attempt still running. The
        // socket turns writable when the attempt ends, whether it worked or not, so SO_ERROR below
        // tells the two apart.
        if (!wouldBlock() || !wait(true, -1)) {
            error = QString::fromUtf8(kConnectFailed);
            return false;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) !=
                0 ||
            soError != 0) {
            error = QString::fromUtf8(kConnectFailed);
            return false;
        }
    }

    // Send everything within the send time-out.
    const QDeadlineTimer sendDeadline(m_dwSendTimeout);
    // One deadline covers the whole package, however many pieces send takes it in; the receive
    // time-out starts afresh for each piece instead.
    qint64 sent = 0;
    // A size larger than the buffer is cut to the buffer, so send does not read past its end.
    const qint64 total = std::min<qint64>(size, buf.size());
    while (sent < total) {
#ifdef _WIN32
        const int n = ::send(fd, buf.constData() + sent, static_cast<int>(total - sent), 0);
#else
        const auto n =
            ::send(fd, buf.constData() + sent, static_cast<size_t>(total - sent), MSG_NOSIGNAL);
#endif
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && wouldBlock() && wait(true, sendDeadline.remainingTime()))
            continue;
        error = QString::fromUtf8(kSendFailed);
        return false;
    }

    const auto failReceive = [&]() {
        error = QString::fromUtf8(kReceiveFailed);
        return false;
    };
    char type = 0;
    if (!receive(&type, 1))
        return failReceive();
    const auto typeByte = static_cast<std::uint8_t>(type);
    if (typeByte != expected && typeByte != 0x60)
        return failReceive();
    unsigned char lengthBytes[4];
    if (!receive(reinterpret_cast<char*>(lengthBytes), 4))
        return failReceive();
    // The bytes 10 27 00 00 (hex) give 0x2710, a body of 10000 bytes. Building the number by
    // shifts gives the same result whatever the machine's own byte order.
    const std::uint32_t length =
        std::uint32_t(lengthBytes[0]) | (std::uint32_t(lengthBytes[1]) << 8) |
        (std::uint32_t(lengthBytes[2]) << 16) | (std::uint32_t(lengthBytes[3]) << 24);
    if (length == 0 || length > MaxAnswerBody)
        return failReceive();
    // The body grows as it arrives; the length alone allocates nothing.
    QByteArray body;
    char piece[16384];
    while (static_cast<std::uint32_t>(body.size()) < length) {
        // Asks for no more than the body still lacks: 40000 bytes come as 16384, 16384 and 7232
        // when each request is filled.
        const qint64 want = std::min<qint64>(sizeof piece, qint64(length) - body.size());
        if (!wait(false, m_dwReciveTimeout))
            return failReceive();
#ifdef _WIN32
        const int n = ::recv(fd, piece, static_cast<int>(want), 0);
#else
        const auto n = ::recv(fd, piece, static_cast<size_t>(want), 0);
#endif
        if (n > 0) {
            body.append(piece, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && wouldBlock())
            continue;
        // Also reached when recv returns 0, the peer having closed the connection before the whole
        // body came.
        return failReceive();
    }
    m_recivXmlBuffer = body;
    m_sizeRecivXmlBuffer = static_cast<int>(body.size());
    return true;
}

bool TWinsockNetworkManager::receive(char* out, qint64 count) {
    const Fd fd = toFd(m_clientSocket);
    qint64 got = 0;
    while (got < count) {
        if (!wait(false, m_dwReciveTimeout))
            return false;
#ifdef _WIN32
        const int n = ::recv(fd, out + got, static_cast<int>(count - got), 0);
#else
        const auto n = ::recv(fd, out + got, static_cast<size_t>(count - got), 0);
#endif
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && wouldBlock())
            continue;
        return false;
    }
    return true;
}

bool TWinsockNetworkManager::wait(bool forWrite, qint64 timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                                : QDeadlineTimer(timeoutMs));
    const bool pump = pumpsEvents();
    for (;;) {
        PollFd p{};
        p.fd = toFd(m_clientSocket);
        p.events = forWrite ? POLLOUT : POLLIN;
        // On the main thread poll sleeps at most 20 ms at a time, so a wait of 5000 ms is cut into
        // short slices with event processing between them; on other threads it sleeps for the
        // whole remaining time.
        qint64 slice = deadline.isForever() ? -1 : deadline.remainingTime();
        if (pump)
            slice = slice < 0 ? 20 : std::min<qint64>(slice, 20);
        const int r = pollFd(&p, static_cast<int>(slice));
        // A positive result also covers a socket in error or hung up; the send, recv or getsockopt
        // that follows reports it.
        if (r > 0)
            return true;
        if (r < 0 && !wouldBlock())
            return false;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!deadline.isForever() && deadline.hasExpired())
            return false;
    }
}

void TWinsockNetworkManager::close() {
    // May run twice, from SendRequstAndReciveResponse and then from the destructor; resetting the
    // handle and m_started makes the second run do nothing.
    if (m_clientSocket != -1) {
        const Fd fd = toFd(m_clientSocket);
#ifdef _WIN32
        ::shutdown(fd, SD_RECEIVE);
        ::closesocket(fd);
#else
        ::shutdown(fd, SHUT_RD);
        ::close(fd);
#endif
        m_clientSocket = -1;
    }
#ifdef _WIN32
    if (m_started)
        WSACleanup();
#endif
    m_started = false;
}

} // namespace arb::access
