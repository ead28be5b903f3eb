#include "peers/sim_soap.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <vector>

namespace arb::sim {

namespace {
const QString kEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kEnc = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

struct Scope {
    std::vector<QHash<QString, QString>> frames;
    QString uri(const QString& prefix) const {
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->contains(prefix))
                return it->value(prefix);
        return {};
    }
};

// "pfx:local" → (uri, local); throws when the prefix is not declared.
std::pair<QString, QString> resolveQName(const Scope& s, const QString& qname,
                                         const QString& where) {
    const qsizetype colon = qname.indexOf(u':');
    const QString prefix = colon < 0 ? QString() : qname.left(colon);
    const QString local = colon < 0 ? qname : qname.mid(colon + 1);
    const QString uri = s.uri(prefix);
    if (uri.isEmpty())
        throw SimError(QStringLiteral("%1: the prefix of '%2' is not declared").arg(where, qname));
    return {uri, local};
}

QString kindName(Kind k) {
    switch (k) {
    case Kind::Int:
        return QStringLiteral("xsd:int");
    case Kind::String:
        return QStringLiteral("xsd:string");
    case Kind::Double:
        return QStringLiteral("xsd:double");
    case Kind::Float:
        return QStringLiteral("xsd:float");
    case Kind::Boolean:
        return QStringLiteral("xsd:boolean");
    case Kind::StringArray:
        return QStringLiteral("SOAP-ENC:Array of xsd:string");
    }
    return {};
}

bool isWireNumber(const QString& t, bool integer) {
    if (t.isEmpty())
        return false;
    if (integer) {
        bool ok = false;
        t.toInt(&ok);
        return ok && !t.startsWith(u'+') && !t.contains(u' ');
    }
    if (t == QLatin1String("NaN") || t == QLatin1String("INF") || t == QLatin1String("-INF"))
        return true;
    for (QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'E' || c == u'e' || c == u'+'))
            return false; // a "," separator is refused here
    bool ok = false;
    t.toDouble(&ok);
    return ok;
}
} // namespace

const SimParam* SimCall::param(const QString& name) const {
    for (const SimParam& p : params)
        if (p.name == name)
            return &p;
    return nullptr;
}

QString SimCall::text(const QString& name) const {
    const SimParam* p = param(name);
    return p ? p->text : QString();
}

QStringList SimCall::items(const QString& name) const {
    const SimParam* p = param(name);
    return p ? p->items : QStringList();
}

SimCall parseRequest(const QByteArray& body) {
    QXmlStreamReader r(body);
    Scope scope;
    SimCall call;
    int depth = 0; // 1 Envelope, 2 Body/Header, 3 method, 4 param, 5 item
    bool inHeader = false, sawBody = false, sawMethod = false;
    bool bodyEncoding = false;
    SimParam* param = nullptr;
    QString* textTarget = nullptr;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            QHash<QString, QString> frame;
            for (const auto& d : r.namespaceDeclarations())
                frame.insert(d.prefix().toString(), d.namespaceUri().toString());
            scope.frames.push_back(frame);
            const QString ns = r.namespaceUri().toString();
            const QString name = r.name().toString();
            const auto attrs = r.attributes();
            const auto encodingOk = [&] {
                return attrs.value(kEnv, QStringLiteral("encodingStyle")).toString() == kEnc;
            };
            textTarget = nullptr;
            if (depth == 1) {
                if (ns != kEnv || name != QLatin1String("Envelope"))
                    throw SimError(QStringLiteral("the root is {%1}%2, not a SOAP 1.1 Envelope")
                                       .arg(ns, name));
            } else if (depth == 2) {
                if (ns != kEnv ||
                    (name != QLatin1String("Body") && name != QLatin1String("Header")))
                    throw SimError(
                        QStringLiteral("unexpected {%1}%2 in the Envelope").arg(ns, name));
                inHeader = name == QLatin1String("Header");
                if (!inHeader) {
                    sawBody = true;
                    bodyEncoding = encodingOk();
                }
            } else if (inHeader) {
                // headers are not looked at
            } else if (depth == 3) {
                if (sawMethod)
                    throw SimError(
                        QStringLiteral("a second element {%1}%2 in the Body").arg(ns, name));
                sawMethod = true;
                call.nsUri = ns;
                call.method = name;
                call.encodingStyleOk = bodyEncoding || encodingOk();
            } else if (depth == 4) {
                call.params.append(SimParam{});
                param = &call.params.last();
                param->name = name;
                param->nsUri = ns;
                const QString where = QStringLiteral("parameter %1").arg(name);
                const QString type = attrs.value(kXsi, QStringLiteral("type")).toString();
                if (!type.isEmpty()) {
                    auto [u, l] = resolveQName(scope, type, where);
                    param->typeNs = u;
                    param->typeLocal = l;
                }
                const QString nil = attrs.value(kXsi, QStringLiteral("nil")).toString();
                param->nil = nil == QLatin1String("true") || nil == QLatin1String("1");
                param->href = attrs.value(QString(), QStringLiteral("href")).toString();
                const QString at = attrs.value(kEnc, QStringLiteral("arrayType")).toString();
                if (!at.isEmpty()) {
                    param->isArray = true;
                    const qsizetype br = at.indexOf(u'[');
                    if (br < 0 || !at.endsWith(u']'))
                        throw SimError(
                            QStringLiteral("%1: arrayType '%2' has no length").arg(where, at));
                    auto [u, l] = resolveQName(scope, at.left(br), where);
                    param->itemTypeNs = u;
                    param->itemTypeLocal = l;
                    bool ok = false;
                    param->declaredLength = at.mid(br + 1, at.size() - br - 2).toInt(&ok);
                    if (!ok)
                        throw SimError(
                            QStringLiteral("%1: arrayType '%2' has no length").arg(where, at));
                }
                textTarget = &param->text;
            } else if (depth == 5 && param) {
                param->itemNames.append(name);
                if (!ns.isEmpty())
                    param->itemNames.last() = QStringLiteral("{%1}%2").arg(ns, name);
                if (attrs.hasAttribute(kXsi, QStringLiteral("type")))
                    param->itemsTyped = true;
                param->items.append(QString());
                textTarget = &param->items.last();
            } else {
                throw SimError(QStringLiteral("element {%1}%2 nested too deep").arg(ns, name));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inHeader = false;
            if (depth == 4)
                param = nullptr;
            scope.frames.pop_back();
            --depth;
            textTarget = depth == 4 && param ? &param->text : nullptr;
        } else if (token == QXmlStreamReader::Characters) {
            if (textTarget)
                *textTarget += r.text();
            else if (!r.isWhitespace() && !inHeader)
                throw SimError(
                    QStringLiteral("text '%1' outside a parameter").arg(r.text().left(40)));
        }
    }
    if (r.hasError())
        throw SimError(QStringLiteral("not well-formed XML: %1").arg(r.errorString()));
    if (!sawBody)
        throw SimError(QStringLiteral("no SOAP Body"));
    if (!sawMethod)
        throw SimError(QStringLiteral("no method element in the Body"));
    // Array parameters: the text between items is layout only.
    for (SimParam& p : call.params)
        if (p.isArray || !p.items.isEmpty())
            p.text = p.text.trimmed();
    return call;
}

void validate(const SimCall& call, const QString& nsUri, const MethodSignature& signature) {
    if (call.nsUri != nsUri)
        throw SimError(QStringLiteral("method %1 is in namespace '%2', expected '%3'")
                           .arg(call.method, call.nsUri, nsUri));
    if (call.method != signature.name)
        throw SimError(QStringLiteral("method element is '%1', expected '%2'")
                           .arg(call.method, signature.name));
    if (!call.encodingStyleOk)
        throw SimError(
            QStringLiteral("no SOAP-ENV:encodingStyle on the Body or the method element"));
    if (call.params.size() != signature.params.size())
        throw SimError(QStringLiteral("%1 has %2 parameters, expected %3")
                           .arg(signature.name)
                           .arg(call.params.size())
                           .arg(signature.params.size()));
    for (int i = 0; i < signature.params.size(); ++i) {
        const SimParam& p = call.params[i];
        const ParamSignature& s = signature.params[i];
        if (p.name != s.name)
            throw SimError(QStringLiteral("parameter %1 of %2 is '%3', expected '%4'")
                               .arg(i + 1)
                               .arg(signature.name, p.name, s.name));
        if (!p.nsUri.isEmpty())
            throw SimError(
                QStringLiteral("parameter %1 is qualified ({%2}); parameters are unqualified")
                    .arg(p.name, p.nsUri));
        if (!p.href.isEmpty())
            throw SimError(
                QStringLiteral("parameter %1 is a reference; arrays travel inline").arg(p.name));
        if (p.nil)
            throw SimError(QStringLiteral("parameter %1 is nil").arg(p.name));
        const auto typeIs = [&](const QString& ns, const char* local) {
            return p.typeNs == ns && p.typeLocal == QLatin1String(local);
        };
        bool typeOk = false;
        switch (s.kind) {
        case Kind::Int:
            typeOk = typeIs(kXsd, "int");
            break;
        case Kind::String:
            typeOk = typeIs(kXsd, "string");
            break;
        case Kind::Double:
            typeOk = typeIs(kXsd, "double");
            break;
        case Kind::Float:
            typeOk = typeIs(kXsd, "float");
            break;
        case Kind::Boolean:
            typeOk = typeIs(kXsd, "boolean");
            break;
        case Kind::StringArray:
            typeOk = typeIs(kEnc, "Array");
            break;
        }
        if (!typeOk)
            throw SimError(QStringLiteral("parameter %1 has xsi:type {%2}%3, expected %4")
                               .arg(p.name, p.typeNs, p.typeLocal, kindName(s.kind)));
        if (s.kind == Kind::StringArray) {
            if (!p.isArray || p.itemTypeNs != kXsd || p.itemTypeLocal != QLatin1String("string"))
                throw SimError(
                    QStringLiteral("parameter %1: SOAP-ENC:arrayType is not xsd:string[n]")
                        .arg(p.name));
            if (p.declaredLength != p.items.size())
                throw SimError(QStringLiteral("parameter %1 declares %2 items and holds %3")
                                   .arg(p.name)
                                   .arg(p.declaredLength)
                                   .arg(p.items.size()));
            for (const QString& n : p.itemNames)
                if (n != QLatin1String("item"))
                    throw SimError(
                        QStringLiteral("parameter %1 holds an element '%2' instead of item")
                            .arg(p.name, n));
            if (p.itemsTyped)
                throw SimError(QStringLiteral("the items of %1 carry xsi:type").arg(p.name));
            if (!p.text.isEmpty())
                throw SimError(
                    QStringLiteral("parameter %1 holds text beside its items").arg(p.name));
        } else {
            if (!p.items.isEmpty())
                throw SimError(QStringLiteral("scalar parameter %1 holds elements").arg(p.name));
            if (s.kind == Kind::Int && !isWireNumber(p.text, true))
                throw SimError(QStringLiteral("'%1' of %2 is not an xsd:int").arg(p.text, p.name));
            if ((s.kind == Kind::Double || s.kind == Kind::Float) && !isWireNumber(p.text, false))
                throw SimError(
                    QStringLiteral("'%1' of %2 is not an xsd:double with '.'").arg(p.text, p.name));
            if (s.kind == Kind::Boolean && p.text != QLatin1String("true") &&
                p.text != QLatin1String("false"))
                throw SimError(QStringLiteral("'%1' of %2 is not true/false").arg(p.text, p.name));
        }
    }
}

QString wireDouble(double v) {
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString t = QString::number(v, 'g', 15).toUpper();
    // "1E-05" → "1E-5", "1E+20" → "1E20"
    const qsizetype e = t.indexOf(u'E');
    if (e >= 0) {
        QString mant = t.left(e), exp = t.mid(e + 1);
        const bool neg = exp.startsWith(u'-');
        if (exp.startsWith(u'+') || neg)
            exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        t = mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    return t;
}

namespace {
void writeEscaped(QXmlStreamWriter& w, const QString& text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\r') {
            w.writeCharacters(text.mid(start, i - start));
            w.writeEntityReference(QStringLiteral("#13"));
            start = i + 1;
        }
    w.writeCharacters(text.mid(start));
}

void writeOut(QXmlStreamWriter& w, const SimOut& o) {
    w.writeStartElement(o.name);
    switch (o.kind) {
    case Kind::Int:
        w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("xsd:int"));
        w.writeCharacters(QString::number(o.value.toLongLong()));
        break;
    case Kind::String:
        w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("xsd:string"));
        writeEscaped(w, o.value.toString());
        break;
    case Kind::Double:
    case Kind::Float:
        w.writeAttribute(QStringLiteral("xsi:type"), o.kind == Kind::Double
                                                         ? QStringLiteral("xsd:double")
                                                         : QStringLiteral("xsd:float"));
        w.writeCharacters(wireDouble(o.value.toDouble()));
        break;
    case Kind::Boolean:
        w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("xsd:boolean"));
        w.writeCharacters(o.value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case Kind::StringArray: {
        const QStringList items = o.value.toStringList();
        w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("SOAP-ENC:Array"));
        w.writeAttribute(QStringLiteral("SOAP-ENC:arrayType"),
                         QStringLiteral("xsd:string[%1]").arg(items.size()));
        for (const QString& s : items) {
            w.writeStartElement(QStringLiteral("item"));
            writeEscaped(w, s);
            w.writeEndElement();
        }
        break;
    }
    }
    w.writeEndElement();
}

void startEnvelope(QXmlStreamWriter& w) {
    w.writeProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\""));
    w.writeStartElement(QStringLiteral("SOAP-ENV:Envelope"));
    w.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), kEnv);
    w.writeAttribute(QStringLiteral("xmlns:xsd"), kXsd);
    w.writeAttribute(QStringLiteral("xmlns:xsi"), kXsi);
    w.writeAttribute(QStringLiteral("xmlns:SOAP-ENC"), kEnc);
}
} // namespace

QByteArray buildResponse(const QString& nsUri, const QString& method,
                         const std::optional<SimOut>& ret, const QList<SimOut>& outs) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    startEnvelope(w);
    w.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
    w.writeAttribute(QStringLiteral("xmlns:NS1"), nsUri);
    w.writeAttribute(QStringLiteral("SOAP-ENV:encodingStyle"), kEnc);
    w.writeStartElement(QStringLiteral("NS1:") + method + QStringLiteral("Response"));
    if (ret) {
        SimOut r = *ret;
        r.name = QStringLiteral("return");
        writeOut(w, r);
    }
    for (const SimOut& o : outs)
        writeOut(w, o);
    w.writeEndDocument();
    return out;
}

QByteArray buildFault(const QString& faultCode, const QString& faultString) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    startEnvelope(w);
    w.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
    w.writeStartElement(QStringLiteral("SOAP-ENV:Fault"));
    w.writeTextElement(QStringLiteral("faultcode"), faultCode);
    w.writeStartElement(QStringLiteral("faultstring"));
    writeEscaped(w, faultString);
    w.writeEndElement();
    w.writeEmptyElement(QStringLiteral("faultactor"));
    w.writeEndDocument();
    return out;
}

} // namespace arb::sim
