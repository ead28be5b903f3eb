// Hostile inputs against the packet readers, the SOAP answer reader and the
// transport, each run in a child process of its own: the time until it is
// refused or read, and the peak resident size above the child's baseline
// (taken with the input already in memory). The goal: each within 1 s and
// 64 MiB; a valid 50 MB packet read at no more than 5 times its size.
#include "platform/soap/compress_helper.h"
#include "platform/soap/envelope.h"
#include "platform/soap/http_transport.h"
#include "platform/soap/soap_error.h"
#include "platform/table/datapacket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace arb;
using namespace arb::table;

namespace {

qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the peak resident size of this process back to its current size; the byte goes out when the
// file closes at the end of the function. Without it the peak would still include the building of
// the input.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QByteArray zlib(const QByteArray& data) {
    // compressBound gives the worst case, so the buffer can't be too short. compress2 then puts
    // the real length into size, and the array is cut to it.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// ---- inputs

struct Le {
    // Collects bytes in little-endian order. Each method returns the object itself, so a header
    // reads as one chain in the order of its bytes.
    QByteArray b;
    Le& u8(unsigned v) {
        b.append(char(v));
        return *this;
    }
    Le& u16(unsigned v) {
        char c[2];
        qToLittleEndian(quint16(v), c);
        b.append(c, 2);
        return *this;
    }
    Le& u32(quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
        return *this;
    }
    // A field description is a length byte, the name, a four-byte type word and two zero words.
    // With one byte for the length, a name may have at most 255 bytes.
    Le& field(const QByteArray& n, quint32 typeWord) {
        return u8(unsigned(n.size())).raw(n).u32(typeWord).u16(0).u16(0);
    }
    Le& raw(const QByteArray& r) {
        b.append(r);
        return *this;
    }
};

QByteArray binaryPacket(unsigned descriptors, quint32 records, const QByteArray& meta,
                        const QByteArray& data) {
    // The fixed part is 4 + 2 + 2 + 4 + 2 + 4 + 4 + 2 = 24 bytes. Its last word tells where the
    // records begin and has 16 bits, so the field descriptions must stay below 64 KB; those of
    // 2,000 nested fields take 26,904 bytes.
    Le h;
    h.u32(0xBDE01996u)
        .u16(2)
        .u16(0)
        .u32(24)
        .u16(descriptors)
        .u32(records)
        .u32(3)
        .u16(unsigned(24 + meta.size()));
    return h.b + meta + data;
}

// A nested field of `children` integer fields; `values` records holding an
// empty nested value each.
QByteArray nestedBomb(unsigned children, quint32 values) {
    Le m;
    // The low 16 bits of the type word carry the number of children, whose descriptions follow
    // directly. The header counts the parent too, hence children + 1 below.
    m.field("N", 0x050E0000u | children);
    for (unsigned i = 0; i < children; ++i)
        m.field("F" + QByteArray::number(i), 0x00010004);
    m.u16(0).u16(0);
    Le d;
    // Six bytes a record: the leading byte, a bitmap byte for the single top-level field and a
    // nested row count of zero. With 2,000 children, a reader that built a field list for each
    // value would make 8,000,000 entries from the 24,000 bytes of 4,000 records.
    for (quint32 v = 0; v < values; ++v)
        d.u8(0).u8(0).u32(0);
    return binaryPacket(children + 1, values, m.b, d.b);
}

// The inner bytes become the content of the return element in a getRecords answer, the method
// readSoap asks for. The prolog can be replaced because a DTD has to stand before the root
// element.
QByteArray envelope(const QByteArray& inner, const QByteArray& prolog = "<?xml version=\"1.0\"?>") {
    return prolog +
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:NS1=\"urn:x\"><SOAP-ENV:Body><NS1:getRecordsResponse><return>" +
           inner + "</return></NS1:getRecordsResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

QByteArray xmlPacket(const QByteArray& fields, const QByteArray& rows,
                     const QByteArray& prolog = {}) {
    return prolog + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
           "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

QByteArray xmlFields(int count) {
    QByteArray f;
    // The names run from F0 upwards, and the rows of the XML cases use them as attribute names.
    for (int i = 0; i < count; ++i)
        f += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    return f;
}

QByteArray manyAttributes(int count) {
    QByteArray a;
    // The names are all different because XML forbids the same attribute twice on an element; a
    // repeat would be refused as malformed before the number of attributes mattered.
    for (int i = 0; i < count; ++i)
        a += " a" + QByteArray::number(i) + "=\"\"";
    return a;
}

// Declares an entity of 10,000 characters for a document with the given root. A reference to it
// takes 3 bytes, so 200,000 of them are 600 KB of input that would expand to 2,000,000,000
// characters.
QByteArray entityProlog(const char* root) {
    return QByteArray("<?xml version=\"1.0\"?><!DOCTYPE ") + root + " [<!ENTITY e \"" +
           QByteArray(10000, 'x') + "\">]>";
}

// Row-heavy: six narrow fields.
QByteArray validRowHeavy(qsizetype targetBytes) {
    std::vector<FieldDef> defs{{"ID", FieldType::Integer},      {"LOT", FieldType::Integer},
                               {"PRICE", FieldType::Float},     {"DAY", FieldType::Date},
                               {"NAME", FieldType::String, 20}, {"OK", FieldType::Boolean}};
    std::vector<Row> rows;
    // An estimate of the row's size: the leading byte, two bitmap bytes for six columns, then the
    // values, 38 bytes in all. A target of 50,000,000 gives 1,315,789 rows; the ratio printed
    // later uses the real length of the packet, not the target.
    const qsizetype perRow = 1 + 2 + 4 + 4 + 8 + 4 + 1 + 12 + 2;
    const qsizetype count = targetBytes / perRow;
    rows.reserve(size_t(count));
    for (qsizetype r = 0; r < count; ++r)
        rows.push_back(Row{int(r), int(r % 977), r * 0.25, QDate(2026, 1, 1).addDays(r % 300),
                           QStringLiteral("lot %1").arg(r % 100000, 6, 10, QLatin1Char('0')),
                           r % 2 == 0});
    return encodeBinaryPacket(defs, {}, rows);
}

// Narrow: ten small integers a row.
QByteArray validNarrow(qsizetype targetBytes) {
    std::vector<FieldDef> defs;
    for (int k = 0; k < 10; ++k)
        defs.push_back({QStringLiteral("S%1").arg(k), FieldType::SmallInt});
    // A leading byte, three bitmap bytes for ten columns and ten values of two bytes make 24, so
    // 50,000,000 bytes give 2,083,333 rows. The values stay below 30,000 to fit 16 signed bits.
    const qsizetype count = targetBytes / (1 + 3 + 20);
    std::vector<Row> rows(size_t(count), Row(10));
    for (qsizetype r = 0; r < count; ++r)
        for (int k = 0; k < 10; ++k)
            rows[size_t(r)][size_t(k)] = int((r + k) % 30000);
    return encodeBinaryPacket(defs, {}, rows);
}

// ---- the cases

qsizetype g_inputBytes = 0; // of the valid cases

// The text printed for a case. A refusal is a normal result here, not a failure of the run.
struct Outcome {
    QString what; // "refused: ..." or "read"
};

using Run = std::function<Outcome()>;
using Make = std::function<Run()>; // builds the input (not measured), returns the run

// A TableError alone counts as a refusal. Any other exception passes through and ends the child by
// an abort, which main reports as a signal.
Outcome readPacket(const QByteArray& bytes) {
    try {
        Table t;
        loadPacket(t, bytes);
        return {QStringLiteral("read, %1 rows").arg(t.recordCount())};
    } catch (const TableError& e) {
        return {QStringLiteral("refused: ") + QString::fromUtf8(e.what()).left(90)};
    }
}

// Takes an answer through the whole chain: inflate, parse the envelope, decode the Base64 text of
// the result and load it as a packet. A packet refused at the last step is still reported as an
// answer that was read, since readPacket handles its own error.
Outcome readSoap(const QByteArray& raw) {
    try {
        QByteArray answer = raw;
        // Inflates in place, which is why a copy of the constant input is passed.
        soap::inflateResponse(QString(), answer);
        const soap::SoapAnswer a = soap::readAnswer(answer, QStringLiteral("getRecords"));
        const soap::SoapNode* r = a.result();
        if (r && !r->text.isEmpty()) {
            const QByteArray packet = QByteArray::fromBase64(r->text.toLatin1());
            Outcome o = readPacket(packet);
            o.what = QStringLiteral("answer read; packet ") + o.what;
            return o;
        }
        return {QStringLiteral("read")};
    } catch (const soap::SoapError& e) {
        return {QStringLiteral("refused: ") + e.message().left(90)};
    }
}

// A loopback server that answers every request by `answer`.
Outcome postTo(std::function<void(QTcpSocket*)> answer, soap::TransportSettings s) {
    // Server and client share one thread, so the server gets its turn only while the client's post
    // lets events run.
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* c = server.nextPendingConnection()) {
            // The request is read and dropped; the answer starts as soon as the connection is
            // accepted.
            QObject::connect(c, &QTcpSocket::readyRead, c, [c] { c->readAll(); });
            answer(c);
        }
    });
    // Port 0 lets the system choose a free port, so the address can be put together only after
    // listening has begun.
    server.listen(QHostAddress::LocalHost, 0);
    s.url = QUrl(QStringLiteral("http://127.0.0.1:%1/soap/x").arg(server.serverPort()));
    soap::HttpTransport t(s);
    try {
        const soap::HttpAnswer a = t.post(QStringLiteral("urn:x#y"), "<a/>");
        return {QStringLiteral("read, %1 bytes").arg(a.body.size())};
    } catch (const soap::SoapError& e) {
        return {QStringLiteral("refused: ") + e.message().left(60) + u' ' +
                static_cast<const soap::TransportError&>(e).detail()};
    }
}

void endless(QTcpSocket* c) {
    // With no Content-Length and with Connection: close, the body ends only when the connection
    // does, so the client never learns how much is to come.
    c->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n");
    const QByteArray chunk(256 * 1024, 'x');
    // Refills the socket's buffer up to about 1 MiB, in chunks of 256 KiB. The server runs in the
    // measured process, so without this bound its own unsent data would grow and count towards the
    // peak.
    auto more = [c, chunk] {
        while (c->state() == QAbstractSocket::ConnectedState && c->bytesToWrite() < 1 << 20)
            c->write(chunk);
    };
    // Each time some bytes have gone out the buffer is topped up again; the direct call below
    // gives it the first filling.
    QObject::connect(c, &QTcpSocket::bytesWritten, c, more);
    more();
}

// make builds the input and returns the run that reads it, which keeps the cost of building out of
// the time and the peak. A valid case must also set g_inputBytes in make, because the printed
// ratio divides by it.
struct Case {
    const char* name;
    Make make;
    bool valid = false; // measured against 5x its input instead
};

std::vector<Case> cases() {
    // Only the functions are stored here. No input exists until a child calls make, so the parent
    // stays small and the children don't inherit the data of other cases.
    std::vector<Case> list;
    list.push_back({"binary: nested 2,000 fields x 4,000 values (51 KB)", [] {
                        const QByteArray b = nestedBomb(2000, 4000);
                        // The run holds its input by value, so the bytes are already in memory
                        // when the baseline is taken.
                        return Run([b] { return readPacket(b); });
                    }});
    list.push_back({"binary: nested 2,000 fields x 17,800 values (131 KB)", [] {
                        const QByteArray b = nestedBomb(2000, 17800);
                        return Run([b] { return readPacket(b); });
                    }});
    list.push_back({"provider answer: nested packet, zlib", [] {
                        // 100,000 records of six bytes and the field descriptions make 626,928
                        // bytes, or 835,904 in Base64, nearly all of it repetition that zlib
                        // shrinks strongly.
                        const QByteArray a = zlib(envelope(nestedBomb(2000, 100000).toBase64()));
                        std::printf("    (answer %lld bytes compressed)\n", qlonglong(a.size()));
                        return Run([a] { return readSoap(a); });
                    }});
    list.push_back({"SOAP: 60 MB of tiny elements, zlib", [] {
                        const QByteArray a = zlib(envelope(QByteArray("<a/>").repeated(15000000)));
                        std::printf("    (answer %lld bytes compressed)\n", qlonglong(a.size()));
                        return Run([a] { return readSoap(a); });
                    }});
    list.push_back({"SOAP: DTD, entity of 10 KB referenced 200,000 times", [] {
                        const QByteArray a = envelope(QByteArray("&e;").repeated(200000),
                                                      entityProlog("SOAP-ENV:Envelope"));
                        return Run([a] { return readSoap(a); });
                    }});
    list.push_back({"SOAP: 100,000 attributes on one element", [] {
                        const QByteArray a = envelope("<x" + manyAttributes(100000) + "/>");
                        return Run([a] { return readSoap(a); });
                    }});
    list.push_back({"XML packet: DTD, entity of 10 KB referenced 200,000 times", [] {
                        const QByteArray p =
                            xmlPacket(xmlFields(1),
                                      "<ROW F0=\"" + QByteArray("&e;").repeated(200000) + "\"/>",
                                      entityProlog("DATAPACKET"));
                        return Run([p] { return readPacket(p); });
                    }});
    list.push_back({"XML packet: 100,000 attributes on one element", [] {
                        const QByteArray p =
                            xmlPacket(xmlFields(2), "<ROW" + manyAttributes(100000) + "/><!-- -->");
                        return Run([p] { return readPacket(p); });
                    }});
    list.push_back({"XML packet: 1,000 fields x 100,000 empty rows (639 KB)", [] {
                        // Six bytes a row stand for 1,000 Null values, so 600,000 bytes of rows
                        // describe 100,000,000 cells.
                        const QByteArray p =
                            xmlPacket(xmlFields(1000), QByteArray("<ROW/>").repeated(100000));
                        return Run([p] { return readPacket(p); });
                    }});
    list.push_back({"XML packet: 30,000 fields, attributes in reverse order", [] {
                        QByteArray row = "<ROW";
                        // A reader that searched the field list from its start for each attribute
                        // would need 30,000 * 30,001 / 2, about 450 million, name comparisons.
                        for (int i = 29999; i >= 0; --i)
                            row += " F" + QByteArray::number(i) + "=\"1\"";
                        row += "/>";
                        const QByteArray p = xmlPacket(xmlFields(30000), row);
                        return Run([p] { return readPacket(p); });
                    }});
    list.push_back({"transport: endless plain answer (2 GiB and more)",
                    [] { return Run([] { return postTo(endless, soap::TransportSettings{}); }); }});
    list.push_back(
        {"transport: silent server, default settings",
         [] { return Run([] { return postTo([](QTcpSocket*) {}, soap::TransportSettings{}); }); }});
    list.push_back({"valid: row-heavy binary packet of 50 MB (6 fields)",
                    [] {
                        const QByteArray p = validRowHeavy(50'000'000);
                        g_inputBytes = p.size();
                        return Run([p] { return readPacket(p); });
                    },
                    true});
    list.push_back({"valid: narrow binary packet of 50 MB (10 small integers)",
                    [] {
                        const QByteArray p = validNarrow(50'000'000);
                        g_inputBytes = p.size();
                        return Run([p] { return readPacket(p); });
                    },
                    true});
    list.push_back({"valid: row-heavy XML packet of 50 MB (6 fields)",
                    [] {
                        // The rows come from a smaller binary packet of the same shape, since XML
                        // spells out the attribute names and values as text and grows well beyond
                        // it.
                        const PacketData d = decodeBinaryPacket(validRowHeavy(22'000'000));
                        const QByteArray p = encodeXmlPacket(d.fields, d.params, d.rows);
                        g_inputBytes = p.size();
                        return Run([p] { return readPacket(p); });
                    },
                    true});
    return list;
}

// The order is what makes the figures valid: build the input, give back freed memory, reset the
// peak, take the baseline and only then start the clock.
void runChild(const Case& c, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Run run = c.make();
    const qsizetype inputKb = statusKb("VmRSS:");
    malloc_trim(0); // what building the input freed is not the baseline
    resetPeak();
    const qint64 baseKb = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const Outcome o = run();
    const qint64 ms = clock.elapsed();
    // Whole MiB, rounded down, so the ratio for the valid cases is as coarse: 200 MiB for a packet
    // of 50 MB prints 4.19.
    const qint64 peakMb = (statusKb("VmHWM:") - baseKb) / 1024;
    Q_UNUSED(inputKb);
    std::printf("    %s\n    %lld ms, peak %lld MiB above baseline", qPrintable(o.what),
                qlonglong(ms), qlonglong(peakMb));
    if (c.valid)
        std::printf(" = %.2f x the packet's %.1f MB",
                    double(peakMb) * 1048576 / double(g_inputBytes), double(g_inputBytes) / 1e6);
    std::printf("\n");
    // The child leaves through _exit, which doesn't flush stdio; without this its lines would be
    // lost when the output goes to a pipe or a file.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Case> list = cases();
    // An optional argument picks the cases whose name contains it, with case respected: "XML
    // packet" runs the four hostile ones and the valid one. An empty argument runs them all.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    for (const Case& c : list) {
        if (!only.isEmpty() && !QByteArray(c.name).contains(only))
            continue;
        std::printf("%s\n", c.name);
        // Text still in the buffer would be copied into the child by fork and printed twice.
        std::fflush(stdout);
        // A process of its own gives each case a fresh peak, and a crash or a hang ends that case
        // without stopping the rest.
        const pid_t pid = fork();
        if (pid == 0) {
            // The limit covers the building of the input as well as the run. The signal is not
            // handled, so it ends the child and main can name it.
            alarm(90); // a case that hangs ends here
            runChild(c, argc, argv);
            // Keeps the child from going on with the loop and running the remaining cases itself.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Covers the time limit, crashes and uncaught exceptions alike; the loop then goes on with
        // the next case.
        if (WIFSIGNALED(status))
            std::printf("    ended by signal %d%s\n", WTERMSIG(status),
                        WTERMSIG(status) == SIGALRM ? " (over 90 s)" : "");
    }
    return 0;
}
