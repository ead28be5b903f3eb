// The envelope writer and answer reader of platform/soap, and the inflate
// hook, without a network: writer output checked with the fake exchange's
// own parser, reader tolerance per soap-wire.md §11.
#include "peers/loader_service.h"
#include "peers/sim_soap.h"
#include "platform/soap/compress_helper.h"
#include "platform/soap/envelope.h"
#include "platform/soap/http_transport.h"
#include "platform/soap/soap_error.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <zlib.h>

using namespace arb::soap;

namespace {

const QString kNs = QStringLiteral("urn:arbolant_GateIntf-Iarbolant_Gate");

QByteArray envelope(const QByteArray& bodyInner, const QByteArray& bodyAttrs =
                        " xmlns:NS1=\"urn:arbolant_GateIntf-Iarbolant_Gate\" "
                        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"") {
    return "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<SOAP-ENV:Body" +
           bodyAttrs + ">\n" + bodyInner + "\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
}

QByteArray zlib(const QByteArray& data) { return arb::sim::zlibCompress(data); }

RpcCall corridorCall(double f) {
    return {QStringLiteral("getPriceCorridor"), kNs, kNs + QStringLiteral("#getPriceCorridor"),
            {{QStringLiteral("str_arr"), SoapValue::stringArray({QStringLiteral("a")}), false},
             {QStringLiteral("fResult"), SoapValue::real(f), true},
             {QStringLiteral("ErrMes"), SoapValue::string({}), true}}};
}

} // namespace

TEST(SoapWriter, RequestIsShapedAsTheClassLibraryWritesIt) {
    RpcCall c{QStringLiteral("del_record"), kNs, kNs + QStringLiteral("#del_record"),
              {{QStringLiteral("id_good"), SoapValue::integer(17), false},
               {QStringLiteral("id_group"), SoapValue::integer(-2), false},
               {QStringLiteral("id_sel"), SoapValue::integer(0), false},
               {QStringLiteral("idu"), SoapValue::wideString(QStringLiteral("Сосна & <ель>")), false},
               {QStringLiteral("ErrorMes"), SoapValue::wideString({}), true}}};
    const QByteArray xml = writeRequest(c);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="));
    EXPECT_TRUE(xml.contains("<SOAP-ENV:Body xmlns:NS1=\"urn:arbolant_GateIntf-Iarbolant_Gate\" "
                             "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:del_record>"));
    EXPECT_TRUE(xml.contains("<id_good xsi:type=\"xsd:int\">17</id_good>"));
    EXPECT_TRUE(xml.contains(QString::fromUtf8("<idu xsi:type=\"xsd:string\">Сосна &amp; &lt;ель&gt;</idu>").toUtf8()));
    const auto call = arb::sim::parseRequest(xml);
    EXPECT_NO_THROW(arb::sim::validate(call, kNs, *arb::sim::LoaderService::method(QStringLiteral("del_record"))));
    EXPECT_EQ(call.text(QStringLiteral("idu")), QStringLiteral("Сосна & <ель>"));
}

TEST(SoapWriter, ArraysInlineWithItemElementsAndLengths) {
    RpcCall c{QStringLiteral("m"), kNs, kNs + QStringLiteral("#m"),
              {{QStringLiteral("e"), SoapValue::stringArray({}), false},
               {QStringLiteral("one"), SoapValue::stringArray({QStringLiteral("x")}), false}}};
    const QByteArray xml = writeRequest(c);
    EXPECT_TRUE(xml.contains("<e xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[0]\"/>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<one xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[1]\"><item>x</item></one>"));
}

TEST(SoapWriter, CarriageReturnSurvivesAndControlCharactersAreRefused) {
    const QString text = QStringLiteral("строка 1\r\nstring 2\rend\n");
    RpcCall c{QStringLiteral("m"), kNs, kNs, {{QStringLiteral("t"), SoapValue::wideString(text), false}}};
    const auto call = arb::sim::parseRequest(writeRequest(c));
    EXPECT_EQ(call.text(QStringLiteral("t")), text);
    RpcCall bad{QStringLiteral("m"), kNs, kNs, {{QStringLiteral("t"), SoapValue::wideString(QStringLiteral("a\x01")), false}}};
    EXPECT_THROW(writeRequest(bad), SoapEncodeError);
}

TEST(SoapWriter, FloatsUseADotWhateverTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QByteArray xml = writeRequest(corridorCall(1234567.89));
    QLocale::setDefault(saved);
    EXPECT_TRUE(xml.contains("<fResult xsi:type=\"xsd:double\">1234567.89</fResult>")) << xml.constData();
    EXPECT_TRUE(writeRequest(corridorCall(1e-5)).contains(">1E-5<"));
    EXPECT_TRUE(writeRequest(corridorCall(0.1)).contains(">0.1<"));
}

TEST(SoapWriter, NullsBase64AndVariantStructures) {
    const SoapValue variant =
        SoapValue::structure({{QStringLiteral("V"), SoapValue::integer(17), false}})
            .withAttribute({kBorlandTypesNs, QStringLiteral("VarArrayType"), QStringLiteral("8204")});
    RpcCall c{QStringLiteral("SAS_Execute"), kBorlandTypesNs, kBorlandTypesNs + QStringLiteral("-IAppServerSOAP"),
              {{QStringLiteral("Data"), SoapValue::bytes(QByteArray("\x01\x02\xff", 3)), false},
               {QStringLiteral("Params"), variant, true},
               {QStringLiteral("OwnerData"), SoapValue::null(), true}}};
    const QByteArray xml = writeRequest(c);
    EXPECT_TRUE(xml.contains("<Data xsi:type=\"xsd:base64Binary\">AQL/</Data>"));
    EXPECT_TRUE(xml.contains("<Params NS1:VarArrayType=\"8204\"><V xsi:type=\"xsd:int\">17</V></Params>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<OwnerData xsi:nil=\"true\"/>"));
}

TEST(SoapReader, InOutByNameReturnAnywhereOldStyleAndHref) {
    const QByteArray a = envelope(
        "<NS1:insert_funcResponse xmlns:NS1=\"urn:x\" SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<ErrorMes xsi:type=\"xsd:string\">Принято</ErrorMes><Result xsi:type=\"xsd:boolean\">1</Result>"
        "<arr href=\"#1\"/></NS1:insert_funcResponse>"
        "<SOAP-ENC:Array id=\"1\" SOAP-ENC:arrayType=\"xsd:string[2]\"><item>A</item><x>B</x></SOAP-ENC:Array>",
        "");
    const SoapAnswer ans = readAnswer(a, QStringLiteral("insert_func"));
    EXPECT_TRUE(ans.convert(ans.result(), SoapType::Boolean).toBool());
    EXPECT_EQ(ans.convert(ans.find(QStringLiteral("errormes")), SoapType::WideString).toString(), QStringLiteral("Принято"));
    EXPECT_EQ(ans.convert(ans.find(QStringLiteral("arr")), SoapType::StringArray).toStringList(),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST(SoapReader, NilLegacyNullSpecialFloatsAndOnlyChild) {
    const QByteArray a = envelope("<NS1:fResponse><return xsi:type=\"xsd:double\">-INF</return>"
                                  "<s xsi:NULL=\"True\"/><t xsi:null=\"1\">zz</t><d>1.5E3</d></NS1:fResponse>");
    const SoapAnswer ans = readAnswer(a, QStringLiteral("f"));
    EXPECT_TRUE(std::isinf(ans.convert(ans.result(), SoapType::Double).toDouble()));
    EXPECT_TRUE(ans.find(QStringLiteral("s"))->isNil());
    EXPECT_EQ(ans.convert(ans.find(QStringLiteral("t")), SoapType::String).toString(), QString());
    EXPECT_EQ(ans.convert(ans.find(QStringLiteral("d")), SoapType::Double).toDouble(), 1500.0);
    const SoapAnswer one = readAnswer(envelope("<NS1:gResponse><x xsi:type=\"xsd:int\">5</x></NS1:gResponse>"), QStringLiteral("g"));
    EXPECT_EQ(one.convert(one.result(), SoapType::Int).toInt(), 5);
    EXPECT_THROW(one.convert(one.result(), SoapType::Boolean), SoapParseError);
}

TEST(SoapReader, FaultRaisesWithCodeAndString) {
    const QByteArray f = arb::sim::buildFault(QStringLiteral("SOAP-ENV:Server"), QStringLiteral("Сессия закрыта"));
    try {
        (void)readAnswer(f, QStringLiteral("x"));
        FAIL();
    } catch (const SoapFault& e) {
        EXPECT_EQ(e.faultCode(), QStringLiteral("SOAP-ENV:Server"));
        EXPECT_EQ(e.faultString(), QStringLiteral("Сессия закрыта"));
        EXPECT_EQ(e.message(), QStringLiteral("Сессия закрыта"));
    }
}

TEST(SoapReader, EmptyAndGarbageAndDeepAnswersFailInTheParser) {
    EXPECT_THROW(readAnswer({}, QStringLiteral("x")), SoapParseError);
    EXPECT_THROW(readAnswer("garbage", QStringLiteral("x")), SoapParseError);
    EXPECT_THROW(readAnswer("<a/>", QStringLiteral("x")), SoapParseError);
    EXPECT_THROW(readAnswer(envelope(""), QStringLiteral("x")), SoapParseError);
    EXPECT_THROW(readAnswer(QByteArray("<a>").repeated(100000), QStringLiteral("x")), SoapParseError);
    const SoapAnswer loop = readAnswer(envelope("<NS1:xResponse><return href=\"#1\"/></NS1:xResponse>"
                                                "<a id=\"1\" href=\"#2\"/><b id=\"2\" href=\"#1\"/>"),
                                       QStringLiteral("x"));
    EXPECT_THROW(loop.result(), SoapParseError);
}

TEST(SoapReader, HostileAnswersAreRefusedBeforeTheTreeGrows) {
    const QByteArray ok = "<NS1:xResponse><return>1</return></NS1:xResponse>";
    const QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\">]>" +
                            envelope("<NS1:xResponse><return>" + QByteArray("&a;").repeated(1000) +
                                     "</return></NS1:xResponse>").mid(22);
    const QByteArray external = "<!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>" +
                                envelope("<NS1:xResponse><return>&x;</return></NS1:xResponse>").mid(22);
    QByteArray attributes = "<NS1:xResponse><return";
    for (int i = 0; i < 300; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    attributes += ">1</return></NS1:xResponse>";
    const QByteArray wide = "<NS1:xResponse><return>" + QByteArray("<a/>").repeated(200001) + "</return></NS1:xResponse>";
    const struct {
        const char* name;
        QByteArray answer;
        const char* says;
    } cases[] = {
        {"internal entities", bomb, "document type declaration"},
        {"external entity", external, "document type declaration"},
        {"attributes", envelope(attributes), "more than 256 attributes"},
        {"elements", envelope(wide), "more than 200000 elements"},
    };
    EXPECT_NO_THROW(readAnswer(envelope(ok), QStringLiteral("x")));
    for (const auto& c : cases) {
        try {
            (void)readAnswer(c.answer, QStringLiteral("x"));
            ADD_FAILURE() << c.name << " read";
        } catch (const SoapParseError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
        }
    }
    // The total text: texts and attribute values count together.
    AnswerLimits small;
    small.maxText = 100;
    const QByteArray text = "<NS1:xResponse><return a=\"" + QByteArray(60, 'a') + "\">" + QByteArray(60, 'b') +
                            "</return></NS1:xResponse>";
    EXPECT_NO_THROW(readAnswer(envelope(text), QStringLiteral("x")));
    try {
        (void)readAnswer(envelope(text), QStringLiteral("x"), small);
        ADD_FAILURE() << "the text cap held no answer back";
    } catch (const SoapParseError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("more than 100 characters"))) << e.what();
    }
}

TEST(SoapReader, UnknownEncodingIsNamed) {
    try {
        (void)readAnswer("<?xml version=\"1.0\" encoding=\"x-nowhere\"?><a/>", QStringLiteral("x"));
        ADD_FAILURE();
    } catch (const SoapParseError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("x-nowhere"))) << e.what();
    }
}

TEST(Inflate, DecidedByTheZlibHeader) {
    const QByteArray plain = envelope("<NS1:xResponse/>");
    for (const QByteArray& p : {plain, QByteArray("\xEF\xBB\xBF") + plain, QByteArray("  \r\n") + plain,
                                plain.mid(plain.indexOf('\n') + 1), QByteArray()}) {
        QByteArray r = p;
        inflateResponse(QStringLiteral("x"), r);
        EXPECT_EQ(r, p);
    }
    QByteArray z = zlib(plain);
    EXPECT_TRUE(hasZlibHeader(z));
    inflateResponse(QStringLiteral("x"), z);
    EXPECT_EQ(z, plain);
    // every header a zlib deflater can write (levels 0-9)
    for (int level = 0; level <= 9; ++level) {
        uLongf len = compressBound(uLong(plain.size()));
        QByteArray out(qsizetype(len), '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(plain.constData()),
                            uLong(plain.size()), level), Z_OK);
        out.truncate(qsizetype(len));
        inflateResponse(QStringLiteral("x"), out);
        EXPECT_EQ(out, plain) << level;
    }
}

TEST(Inflate, AnswerThatIsNeitherXmlNorZlibIsNamedWithItsFirstBytes) {
    const QByteArray plain = envelope("<NS1:xResponse/>");
    // raw deflate: the zlib stream without its two-byte header
    const QByteArray raw = zlib(plain).mid(2);
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    const QByteArray html("<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>");
    struct Case {
        const char* label;
        QByteArray answer;
        const char* hex;
    };
    const Case cases[] = {
        {"gzip", gzip + raw, "1f 8b 08 00 00 00 00 00 00 03"},
        {"raw deflate", raw, nullptr},
        {"HTML page", html, "3c 21 44 4f 43 54 59 50 45 20 68 74 6d 6c 3e 3c"},
        {"text", QByteArray("Service temporarily unavailable"), "53 65 72 76"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray r = c.answer;
        try {
            inflateResponse(QStringLiteral("x"), r);
            ADD_FAILURE() << "accepted";
        } catch (const SoapParseError& e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("The answer is neither a SOAP envelope nor a compressed one")))
                << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.answer.left(4).toHex(' '))))
                << e.what();
            if (c.hex) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.hex))) << e.what();
            }
            EXPECT_FALSE(e.message().contains(QStringLiteral("well-formed"))) << e.what();
        }
        EXPECT_EQ(r, c.answer) << "left as it came";
    }
    // an Envelope without a declaration, with or without a prefix, passes
    for (const QByteArray& p : {QByteArray("<Envelope/>"), QByteArray("\n<soap:Envelope/>")}) {
        QByteArray r = p;
        EXPECT_NO_THROW(inflateResponse(QStringLiteral("x"), r));
    }
}

TEST(Inflate, InvalidTruncatedAndOversizedStreamsRaise) {
    QByteArray bad("\x78\x9c\xff\xff\xff\xff", 6);
    try {
        inflateResponse(QStringLiteral("x"), bad);
        FAIL();
    } catch (const InflateError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("invalid"))) << e.what();
    }
    const QByteArray z = zlib(QByteArray(100000, 'a'));
    QByteArray cut = z.left(z.size() / 2);
    EXPECT_THROW(inflateResponse(QStringLiteral("x"), cut), InflateError);
    QByteArray dst;
    DecompressStream(z, 0, dst, 100000);
    EXPECT_EQ(dst.size(), 100000);
    try {
        DecompressStream(z, 0, dst, 99999);
        FAIL();
    } catch (const InflateError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("beyond"))) << e.what();
    }
    QByteArray untouched("keep");
    DecompressStream(z, z.size(), untouched);
    EXPECT_EQ(untouched, QByteArray("keep"));
}

TEST(Transport, FaultInsideHttp500AndStatusErrors) {
    HttpTransport t(TransportSettings{});
    t.setAfterReceive(&inflateResponse);
    const RpcCall c = corridorCall(1);
    HttpAnswer fault{500, QStringLiteral("Internal Server Error"),
                     zlib(arb::sim::buildFault(QStringLiteral("SOAP-ENV:Server"), QStringLiteral("boom")))};
    EXPECT_THROW(t.readResult(c, std::nullopt, fault), SoapFault);
    HttpAnswer html{503, QStringLiteral("Service Unavailable"), "<html/>"};
    try {
        t.readResult(c, std::nullopt, html);
        FAIL();
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 503);
    }
}
