// The inflate hook on 1 MiB and 32 MiB zlib answers, side by side with zlib's
// own uncompress on the same bytes (the floor), and writing plus parsing an
// insert_func_new_one call with a 64-string packet and its side arrays.
#include "peers/sim_soap.h"
#include "platform/soap/compress_helper.h"
#include "platform/soap/envelope.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <zlib.h>

using namespace arb::soap;

namespace {

// An answer-like text: a SOAP envelope with a base64 data packet inside,
// so the ratio is that of a real provider answer, not of zeros.
QByteArray answerText(qsizetype size) {
    QByteArray out = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope><SOAP-ENV:Body><return>";
    quint32 x = 12345;
    QByteArray raw;
    while (out.size() + raw.size() * 4 / 3 < size) {
        x = x * 1103515245u + 12345u;
        const char* words[] = {"Сосна", "Ель", "Берёза", "Лиственница", "12,5", "ст. Лена", "2024", "0"};
        raw += words[(x >> 16) % 8];
        raw += char('0' + (x >> 8) % 10);
    }
    out += raw.toBase64().left(size - out.size() - 40);
    out += "</return></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return out;
}

QByteArray compressed(qsizetype size) {
    const QByteArray plain = answerText(size);
    uLongf len = compressBound(uLong(plain.size()));
    QByteArray out(qsizetype(len), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(plain.constData()),
              uLong(plain.size()), Z_DEFAULT_COMPRESSION);
    out.truncate(qsizetype(len));
    return out;
}

void BM_InflateResponse(benchmark::State& state) {
    const QByteArray z = compressed(state.range(0));
    for (auto _ : state) {
        QByteArray r = z;
        inflateResponse(QString(), r);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["ratio"] = double(state.range(0)) / double(z.size());
}

void BM_ZlibUncompress(benchmark::State& state) {
    const QByteArray z = compressed(state.range(0));
    for (auto _ : state) {
        QByteArray r = z; // same copy as the hook's input
        QByteArray out(state.range(0), Qt::Uninitialized);
        uLongf len = uLongf(out.size());
        uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(r.constData()), uLong(r.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

const QString kNs = QStringLiteral("urn:arbolant_GateIntf-Iarbolant_Gate");

RpcCall insertCall() {
    QStringList pkt;
    for (int i = 0; i < 64; ++i)
        pkt << QStringLiteral("Сосна обыкновенная, поле %1 = %2,5").arg(i).arg(i * 17);
    const QStringList basis{QStringLiteral("ст. Лена"), QStringLiteral("порт Находка"), QStringLiteral("ст. Тайшет")};
    const QStringList cargo{QStringLiteral("ООО «Лес»;10"), QStringLiteral("ЗАО Тайга;20")};
    const QStringList graphic{QStringLiteral("I кв.;100"), QStringLiteral("II кв.;200"), QStringLiteral("III кв.;0"),
                              QStringLiteral("IV кв.;50")};
    const QStringList usl{QStringLiteral("предоплата;30"), QStringLiteral("отсрочка;70")};
    QList<SoapParam> p = {
        {"number_packet", SoapValue::integer(1), false}, {"type_packet", SoapValue::integer(8), false},
        {"str_arr", SoapValue::stringArray(pkt), false}, {"iNumLot", SoapValue::integer(1), false},
        {"basis_arr", SoapValue::stringArray(basis), false}, {"iBasisCnt", SoapValue::integer(3), false},
        {"cargo_arr", SoapValue::stringArray(cargo), false}, {"iCargoCnt", SoapValue::integer(2), false},
        {"deliv_graphic_arr", SoapValue::stringArray(graphic), false}, {"iDelivGraphicCnt", SoapValue::integer(4), false},
        {"usl_post_arr", SoapValue::stringArray(usl), false}, {"electr_sched_arr", SoapValue::stringArray({}), false},
        {"ErrorMes", SoapValue::wideString({}), true}};
    return {QStringLiteral("insert_func_new_one"), kNs, kNs + QStringLiteral("#insert_func_new_one"), p};
}

void BM_WriteInsertFuncNewOne(benchmark::State& state) {
    const RpcCall c = insertCall();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray xml = writeRequest(c);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.constData());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_ParseInsertFuncNewOneRequest(benchmark::State& state) {
    const QByteArray xml = writeRequest(insertCall());
    for (auto _ : state) {
        auto call = arb::sim::parseRequest(xml);
        benchmark::DoNotOptimize(call.params.size());
    }
}

void BM_ReadInsertFuncNewOneAnswer(benchmark::State& state) {
    const QByteArray xml = arb::sim::buildResponse(
        kNs, QStringLiteral("insert_func_new_one"),
        arb::sim::SimOut{QStringLiteral("return"), arb::sim::Kind::Boolean, true},
        {{QStringLiteral("ErrorMes"), arb::sim::Kind::String, QStringLiteral("Заявка принята для рассмотрения.")}});
    for (auto _ : state) {
        const SoapAnswer a = readAnswer(xml, QStringLiteral("insert_func_new_one"));
        benchmark::DoNotOptimize(a.convert(a.result(), SoapType::Boolean).toBool());
        benchmark::DoNotOptimize(a.convert(a.find(QStringLiteral("ErrorMes")), SoapType::WideString).toString().size());
    }
}

} // namespace

BENCHMARK(BM_InflateResponse)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInsertFuncNewOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseInsertFuncNewOneRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadInsertFuncNewOneAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
