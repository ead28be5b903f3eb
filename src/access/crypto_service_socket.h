#pragma once
// One exchange with the local crypto service over TCP: connect, send the
// request package, receive the answer package, close. The waits keep the
// calling thread's event loop turning (no user input) when it is the
// program's main thread, so windows repaint during an exchange.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace arb::access {

class TWinsockNetworkManager {
public:
    // The largest answer body taken; a longer one fails the exchange.
    static constexpr std::uint32_t MaxAnswerBody = 16u * 1024u * 1024u;

    // `host` is a dotted IPv4 address (never looked up as a name); the
    // time-outs are in seconds.
    TWinsockNetworkManager(const QString& host, int port, int timeoutForSendInSec,
                           int timeoutForReciveInSec);
    ~TWinsockNetworkManager();
    TWinsockNetworkManager(const TWinsockNetworkManager&) = delete;
    TWinsockNetworkManager& operator=(const TWinsockNetworkManager&) = delete;

    // Sends the package and receives the answer, whose type byte must be
    // `bExpectedPackage` or 0x60 (an error answer).
    bool SendRequstAndReciveResponse(std::uint8_t bExpectedPackage, const QByteArray& bufForSend,
                                     qint64 sizeBufForSend, QString& AErrorMessage);

    const QByteArray& XmlBufferFromCS() const { return m_recivXmlBuffer; }
    int SizeXmlBufferFromCS() const { return m_sizeRecivXmlBuffer; }

private:
    bool exchange(std::uint8_t expected, const QByteArray& buf, qint64 size, QString& error);
    // Waits until the socket can be read (or written); false on time-out
    // (`timeoutMs` < 0 waits as long as the system lets it).
    bool wait(bool forWrite, qint64 timeoutMs);
    // Receives exactly `count` bytes into `out`, each piece within the
    // receive time-out.
    bool receive(char* out, qint64 count);
    void close();

    QByteArray m_host;
    int m_port;
    qint64 m_clientSocket = -1;
    qint64 m_dwSendTimeout;
    qint64 m_dwReciveTimeout;
    bool m_started = false;
    QByteArray m_recivXmlBuffer;
    int m_sizeRecivXmlBuffer = 0;
};

} // namespace arb::access
