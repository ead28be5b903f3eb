// cdsdump FILE [--to-xml OUT | --to-binary OUT]
// Prints a data packet file, binary or XML, as JSON on standard output, or
// converts it. A file that does not read exits with 1 and the reader's message.
#include "cdsjson.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: cdsdump FILE [--to-xml OUT | --to-binary OUT]\n", stderr);
    return 2;
}

int failure(const QString& message) {
    std::fprintf(stderr, "cdsdump: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString input, output;
    bool toXml = false, toBinary = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--to-xml" || args[i] == u"--to-binary") {
            if (toXml || toBinary || i + 1 >= args.size())
                return usage();
            (args[i] == u"--to-xml" ? toXml : toBinary) = true;
            output = args[++i];
        } else if (input.isEmpty() && !args[i].startsWith(u"--")) {
            input = args[i];
        } else {
            return usage();
        }
    }
    if (input.isEmpty())
        return usage();

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot open '%1': %2").arg(input, file.errorString()));
    const QByteArray bytes = file.readAll();
    try {
        const arb::table::PacketData data = arb::table::decodePacket(bytes);
        if (!toXml && !toBinary) {
            QByteArray json = arb::tools::packetToJson(data.fields, data.rows);
            json.append('\n');
            std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const QByteArray converted =
            toXml ? arb::table::encodeXmlPacket(data.fields, data.params, data.rows)
                  : arb::table::encodeBinaryPacket(data.fields, data.params, data.rows);
        QSaveFile out(output);
        if (!out.open(QIODevice::WriteOnly) || out.write(converted) != converted.size() ||
            !out.commit())
            return failure(QStringLiteral("cannot write '%1': %2").arg(output, out.errorString()));
        return 0;
    } catch (const std::exception& e) {
        return failure(QString::fromUtf8(e.what()));
    }
}
