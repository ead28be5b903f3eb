/*
 * Listens on a loopback TCP port and answers one framed XML request per connection from a worker
 * thread. run() accepts a client and hands it to serve(), which reads the header and body, parses
 * and records the request, then either plays the next queued script entry or sends what respond()
 * computes. The test's thread and the worker share the certificates, the script queue and the
 * request log under mutex_. stop_ is atomic and checked between short polls, so the worker can be
 * ended while a client is silent.
 */
#include "crypto_service_sim.h"

#include <QXmlStreamReader>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace arb::peers {

namespace {

QString escape(const QString& text) {
    return text.toHtmlEscaped();
}

// TCP may deliver the bytes in any number of pieces, so this loops until count have arrived. It
// gives false on stop, on a closed connection (recv returns 0) or on an error, and out may then be
// partly filled. A count of 0, as for an empty body, succeeds without touching the socket.
bool readExactly(int fd, char* out, std::size_t count, const std::atomic<bool>& stop) {
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (stop)
            return false;
        // A timeout (0) and an interrupted poll (-1) both go round again; stop was checked just
        // before.
        if (r <= 0)
            continue;
        const auto n = ::recv(fd, out + got, count - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has gone
// into an error return; otherwise SIGPIPE could end the whole test process.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.constData() + sent,
                              static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

// Depth 1 is the root and depth 2 its direct children, which become the fields; text nested deeper
// is dropped. A root of Type "sign" with a child Content holding "QUI=" gives operation "sign" and
// fields["Content"] == "QUI=". Malformed XML ends the loop too, leaving whatever was read up to
// the error.
CryptoRequest parseRequest(std::uint8_t type, const QByteArray& body) {
    CryptoRequest request;
    request.type = type;
    request.body = body;
    QXmlStreamReader reader(body);
    int depth = 0;
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1)
                request.operation = reader.attributes().value(QStringLiteral("Type")).toString();
            if (depth == 2) {
                current = reader.name().toString();
                // The empty entry keeps a child without text visible in fields, and makes the last
                // one win when an element is repeated.
                request.fields[current] = QString();
                if (reader.attributes().hasAttribute(QStringLiteral("Encoding")))
                    request.encodings[current] =
                        reader.attributes().value(QStringLiteral("Encoding")).toString();
            }
        } else if (reader.isEndElement()) {
            --depth;
        } else if (reader.isCharacters() && depth == 2) {
            // The reader may report one element's text in several parts, so they are appended.
            request.fields[current] += reader.text().toString();
        }
    }
    return request;
}

QByteArray cmsSign(const testpki::Issued& signer, const QByteArray& content) {
    return testpki::TestPki::SignCms(signer, content, true);
}

// The content is passed separately from the signature, and root is the one trust anchor added to
// the store. With no extra certificates given, the signer's must be inside the CMS itself. The
// memory BIOs read the callers' arrays without copying them, and the store takes its own reference
// to root, so freeing it leaves the caller's certificate alive. CMS_BINARY keeps line endings as
// they are; translating them would change the signed bytes.
bool cmsVerify(X509* root, const QByteArray& content, const QByteArray& signature) {
    BIO* in = BIO_new_mem_buf(signature.constData(), static_cast<int>(signature.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
    BIO_free(in);
    if (cms == nullptr)
        return false;
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, root);
    BIO* data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    const bool ok = CMS_verify(cms, nullptr, store, data, nullptr, CMS_BINARY) == 1;
    BIO_free(data);
    X509_STORE_free(store);
    CMS_ContentInfo_free(cms);
    return ok;
}

} // namespace

CryptoServiceSim::CryptoServiceSim() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("crypto service: no socket");
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // A constructor that throws never reaches the destructor, so the socket is closed by hand
    // here.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("crypto service: cannot listen on loopback");
    }
    // The kernel picks the port during bind, so it has to be read back; it comes in network byte
    // order.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because run() uses listenFd_. port_ is set before that and not changed again,
    // so port() needs no lock.
    thread_ = std::thread([this] { run(); });
}

// The order matters: closing the socket before the join would leave the worker polling a
// descriptor that is closed or already reused. A scripted answer under way is played to its end
// first, so three pieces 200 ms apart can hold this up for about 400 ms.
CryptoServiceSim::~CryptoServiceSim() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
}

void CryptoServiceSim::setCertificates(const QList<SimCertificate>& certificates, int validAmount) {
    std::lock_guard<std::mutex> lock(mutex_);
    certificates_ = certificates;
    validAmount_ = validAmount;
}

// Entries are used first in, first out, one for each request read in full. After two queued
// entries, the third request gets a computed answer again.
void CryptoServiceSim::queueAnswer(const QList<QByteArray>& pieces, int pauseMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.append({pieces, pauseMs, false});
}

// The flag sets this apart from an answer with no pieces, which closes the connection at once.
void CryptoServiceSim::queueSilence() {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.append({{}, 0, true});
}

QList<CryptoRequest> CryptoServiceSim::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// For type 'a' and a body of 300 bytes (0x12C) the header is 61 2C 01 00 00. serve() decodes the
// same layout.
QByteArray CryptoServiceSim::package(std::uint8_t type, const QByteArray& body) {
    QByteArray bytes;
    bytes.append(static_cast<char>(type));
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes + body;
}

// Both arguments go in unescaped, so inner must already be well-formed XML; plain text has to pass
// through escape() first, as errorReport() does.
QByteArray CryptoServiceSim::answer(const QString& type, const QString& inner) {
    return (QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OperationResponse Type=\"") +
            type + QStringLiteral("\">") + inner + QStringLiteral("</OperationResponse>"))
        .toUtf8();
}

QByteArray CryptoServiceSim::errorReport(const QString& text) {
    return answer(QStringLiteral("errorReport"),
                  QStringLiteral("<Error>") + escape(text) + QStringLiteral("</Error>"));
}

QString CryptoServiceSim::certificateElement(const QList<QPair<QString, QString>>& subject,
                                             const QList<QPair<QString, QString>>& issuer,
                                             const QString& extensions, const QString& notBefore,
                                             const QString& notAfter, const QString& publicKey) {
    auto attributes = [](const QList<QPair<QString, QString>>& list) {
        QString xml;
        for (const auto& [oid, value] : list)
            xml += QStringLiteral("<Attribute Oid=\"%1\">%2</Attribute>").arg(oid, escape(value));
        return xml;
    };
    // One arg() call with all six texts replaces the markers in a single pass, so a "%4" inside a
    // subject value stays as it is. Chained calls would substitute into it.
    return QStringLiteral(
               "<Certificate><CertificateValidity><NotBefore>%1</NotBefore><NotAfter>%2</NotAfter>"
               "</CertificateValidity><Subject>%3</Subject><Issuer>%4</Issuer><Extensions>%5</"
               "Extensions>"
               "<SubjectPublicKeyInfo><PublicKey>%6</PublicKey></SubjectPublicKeyInfo></"
               "Certificate>")
        .arg(notBefore, notAfter, attributes(subject), attributes(issuer), extensions, publicKey);
}

// Clients are served one after another; while one is held by a silence or a pause, the next waits
// in the listen backlog. The 50 ms poll bounds how long an idle worker takes to see stop_.
void CryptoServiceSim::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

// An incomplete header or body, or a length over the limit, returns before anything is recorded or
// taken from the script. run() closes fd on every path.
void CryptoServiceSim::serve(int fd) {
    char header[5];
    if (!readExactly(fd, header, 5, stop_))
        return;
    // Going through unsigned char matters where char is signed: a byte such as 0xC8 would
    // otherwise sign-extend and set all the higher bits. The bytes 2C 01 00 00 give 0x2C + 0x100 =
    // 300.
    const std::uint32_t n = std::uint32_t(static_cast<unsigned char>(header[1])) |
                            (std::uint32_t(static_cast<unsigned char>(header[2])) << 8) |
                            (std::uint32_t(static_cast<unsigned char>(header[3])) << 16) |
                            (std::uint32_t(static_cast<unsigned char>(header[4])) << 24);
    // The length field can claim almost 4 GiB, so it is checked before the body is allocated;
    // exactly 64 MiB still passes.
    if (n > 64u * 1024u * 1024u)
        return;
    QByteArray body(static_cast<qsizetype>(n), '\0');
    if (!readExactly(fd, body.data(), n, stop_))
        return;
    const CryptoRequest request = parseRequest(static_cast<std::uint8_t>(header[0]), body);
    Scripted scripted;
    bool haveScript = false;
    {
        // The request is logged before any answer byte goes out, so a client that has its answer
        // will find the request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.append(request);
        if (!script_.isEmpty()) {
            scripted = script_.takeFirst();
            haveScript = true;
        }
    }
    // The lock is released by now because respond() takes the same non-recursive mutex and would
    // deadlock.
    if (!haveScript) {
        writeAll(fd, respond(request));
        return;
    }
    if (scripted.silence) {
        // Waiting for one more byte holds the line open until the client closes, the simulator
        // stops or the client sends something further.
        char ignored;
        readExactly(fd, &ignored, 1, stop_);
        return;
    }
    for (qsizetype i = 0; i < scripted.pieces.size(); ++i) {
        if (i > 0 && scripted.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scripted.pauseMs));
        writeAll(fd, scripted.pieces[i]);
    }
}

// Works on copies taken under the lock, so setCertificates() can run meanwhile and the pointers
// from find() stay valid until the return. Errors carry the type '`' instead of the type of the
// request.
QByteArray CryptoServiceSim::respond(const CryptoRequest& request) {
    QList<SimCertificate> certificates;
    int validAmount = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        certificates = certificates_;
        validAmount = validAmount_;
    }
    const auto error = [](const QString& text) { return package('`', errorReport(text)); };
    const auto find = [&](const QString& id) -> const SimCertificate* {
        for (const SimCertificate& c : certificates) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    };
    const auto fields = request.fields;
    switch (request.type) {
    case 'a': {
        QString inner;
        for (const SimCertificate& c : certificates)
            inner += c.element;
        // With three certificates and validAmount -1 the attribute says 3; with validAmount 1 it
        // says 1, though all three elements are still listed.
        const int amount = validAmount < 0 ? static_cast<int>(certificates.size()) : validAmount;
        return package('a',
                       answer(QStringLiteral("privateKeysEnumeration"),
                              QStringLiteral("<Certificates ValidAmount=\"%1\">%2</Certificates>")
                                  .arg(amount)
                                  .arg(inner)));
    }
    case 'b': {
        const SimCertificate* c = find(fields.value(QStringLiteral("CertificateId")));
        if (c == nullptr)
            return error(QStringLiteral("Сертификат не найден"));
        if (fields.value(QStringLiteral("Password")) != c->password)
            return error(QStringLiteral("Неверный пароль"));
        const QByteArray content =
            QByteArray::fromBase64(fields.value(QStringLiteral("Content")).toLatin1());
        // A certificate used for signing must have its key set, since it is dereferenced here.
        const QByteArray signature = cmsSign(*c->key, content).toBase64();
        return package('b',
                       answer(QStringLiteral("sign"), c->element + QStringLiteral("<Signature>") +
                                                          QString::fromLatin1(signature) +
                                                          QStringLiteral("</Signature>")));
    }
    case 'c': {
        const QByteArray content =
            QByteArray::fromBase64(fields.value(QStringLiteral("Content")).toLatin1());
        const QByteArray signature =
            QByteArray::fromBase64(fields.value(QStringLiteral("Signature")).toLatin1());
        // Only SignatureValid depends on the request. The certificate shown is the first one held,
        // whoever signed, and the certificate verdict and signing time are fixed.
        const bool valid = cmsVerify(pki_.Root().Cert(), content, signature);
        const QString element = certificates.isEmpty() ? QStringLiteral("<Certificate/>")
                                                       : certificates.front().element;
        return package(
            'c', answer(QStringLiteral("verify"),
                        element + QStringLiteral("<CertificateValid>yes</CertificateValid>") +
                            (valid ? QStringLiteral("<SignatureValid>yes</SignatureValid>")
                                   : QStringLiteral("<SignatureValid>no</SignatureValid>"
                                                    "<SignatureValidDescription>Подпись не верна"
                                                    "</SignatureValidDescription>")) +
                            QStringLiteral("<SigningTime>2025-06-01T10:20:30Z</SigningTime>")));
    }
    // The wrapping is a plain marker, so a test can work out the result by hand: a Subscriber of
    // "QUI=" decodes to AB, and the answer holds the base64 of AB between soap tags. Case 'e'
    // likewise puts "IAP:" in front of the decoded SOAP.
    case 'd': {
        const QByteArray subscriber =
            QByteArray::fromBase64(fields.value(QStringLiteral("Subscriber")).toLatin1());
        const QByteArray soap = "<soap>" + subscriber + "</soap>";
        return package('d', answer(QStringLiteral("envelopSubscriber"),
                                   QStringLiteral("<SOAP Encoding=\"Base64\">") +
                                       QString::fromLatin1(soap.toBase64()) +
                                       QStringLiteral("</SOAP>")));
    }
    case 'e': {
        const QByteArray soap =
            QByteArray::fromBase64(fields.value(QStringLiteral("SOAP")).toLatin1());
        const QByteArray iap = "IAP:" + soap;
        return package('e', answer(QStringLiteral("createIAP"),
                                   QStringLiteral("<IAP Encoding=\"Base64\">") +
                                       QString::fromLatin1(iap.toBase64()) +
                                       QStringLiteral("</IAP><PublicKey>04AABB</PublicKey>")));
    }
    default:
        return error(QStringLiteral("Неизвестная операция"));
    }
}

} // namespace arb::peers
