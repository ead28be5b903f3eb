/*
 * Reads SOAP 1.1 RPC requests into a SimCall, checks them strictly against a method signature, and
 * writes the matching responses and faults. parseRequest judges only the shape of the XML;
 * validate then compares names, order, namespaces, types and references with the MethodSignature,
 * and objectValue turns the checked parameters into QVariants by position, so it relies on
 * validate having passed. In the other direction buildResponse writes the SimOut values, queues
 * objects while the response element is open and appends them to the Body as multi-ref elements.
 * Whatever a request gets wrong is reported by throwing SimError.
 */
#include "peers/sim_soap.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <vector>

namespace arb::sim {

namespace {
// Parsing compares these URIs and so accepts whatever prefixes the client chose; startEnvelope
// binds the same URIs to fixed prefixes for the answers.
const QString kEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kEnc = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// The namespace declarations in force at the reader's position, one frame per open element.
// QXmlStreamReader resolves the prefixes of elements and attributes, but not those inside
// attribute values such as xsi:type="xsd:int", so parseRequest keeps this stack for them.
struct Scope {
    std::vector<QHash<QString, QString>> frames;
    QString uri(const QString& prefix) const {
        // Innermost frame first, so a redeclared prefix hides the outer binding.
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->contains(prefix))
                return it->value(prefix);
        return {};
    }
};

// "pfx:local" → (uri, local); throws when the prefix is not declared.
std::pair<QString, QString> resolveQName(const Scope& s, const QString& qname,
                                         const QString& where) {
    // A name without a colon gets the empty prefix, which is the key of a default xmlns
    // declaration; with no such declaration in scope it is refused like an unknown prefix.
    const qsizetype colon = qname.indexOf(u':');
    const QString prefix = colon < 0 ? QString() : qname.left(colon);
    const QString local = colon < 0 ? qname : qname.mid(colon + 1);
    const QString uri = s.uri(prefix);
    if (uri.isEmpty())
        throw SimError(QStringLiteral("%1: the prefix of '%2' is not declared").arg(where, qname));
    return {uri, local};
}

// Decides whether the text is a number as it should appear on the wire, which is narrower than
// what QString's own conversions accept.
bool isWireNumber(const QString& t, bool integer) {
    if (t.isEmpty())
        return false;
    if (integer) {
        bool ok = false;
        t.toInt(&ok);
        // toInt() alone would let "+5" and " 5" through; both are refused here. A value beyond the
        // 32-bit range already fails in toInt().
        return ok && !t.startsWith(u'+') && !t.contains(u' ');
    }
    // The three special values must have exactly this spelling; "inf" or "nan" fails at the letter
    // check below.
    if (t == QLatin1String("NaN") || t == QLatin1String("INF") || t == QLatin1String("-INF"))
        return true;
    for (QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'E' || c == u'e' || c == u'+'))
            return false; // a "," separator is refused here
    // The character check does not look at order, so "1-2" gets this far and is refused by the
    // conversion.
    bool ok = false;
    t.toDouble(&ok);
    return ok;
}
} // namespace

// The wording of an expected type in validateValue's error message; it is not written to the wire.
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
    case Kind::Object:
        return QStringLiteral("a reference to an object");
    case Kind::ObjectArray:
        return QStringLiteral("SOAP-ENC:Array of objects");
    }
    return {};
}

// Exact, case-sensitive match; with duplicate names the first one wins. The pointer leads into
// params and holds only while that list is unchanged.
const SimParam* SimCall::param(const QString& name) const {
    for (const SimParam& p : params)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Gives an empty string both for an absent parameter and for an empty one; use param() where the
// difference matters.
QString SimCall::text(const QString& name) const {
    const SimParam* p = param(name);
    return p ? p->text : QString();
}

// Looks up a local reference: "#3" finds the element with the id "3". An empty href, or one
// without '#', yields nullptr, which validateObject reports as a missing object.
const SimMultiRef* SimCall::multiRef(const QString& href) const {
    if (!href.startsWith(u'#'))
        return nullptr;
    const QString id = href.mid(1);
    for (const SimMultiRef& m : multiRefs)
        if (m.id == id)
            return &m;
    return nullptr;
}

QStringList SimCall::items(const QString& name) const {
    const SimParam* p = param(name);
    return p ? p->items : QStringList();
}

// Walks the tokens once and lets the nesting depth decide what an element means. The pointers
// container, param and textTarget mark where the next piece goes; they lead into lists that grow,
// so each is set anew after an append and not kept across the next one. The signature is not known
// here: wrong names or types pass and are left to validate().
SimCall parseRequest(const QByteArray& body) {
    QXmlStreamReader r(body);
    Scope scope;
    SimCall call;
    int depth = 0; // 1 Envelope, 2 Body/Header, 3 method, 4 param, 5 item
    bool inHeader = false, sawBody = false, sawMethod = false;
    bool bodyEncoding = false;
    SimParam* param = nullptr;
    QList<SimParam>* container = nullptr; // the method's parameters or a multi-ref's properties
    QString* textTarget = nullptr;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            QHash<QString, QString> frame;
            for (const auto& d : r.namespaceDeclarations())
                frame.insert(d.prefix().toString(), d.namespaceUri().toString());
            // One frame per start tag, even when it declares nothing, so that the pop at the end
            // tag always matches. It must be pushed before any type is resolved, since an element
            // may use a prefix it declares itself.
            scope.frames.push_back(frame);
            const QString ns = r.namespaceUri().toString();
            const QString name = r.name().toString();
            const auto attrs = r.attributes();
            const auto encodingOk = [&] {
                return attrs.value(kEnv, QStringLiteral("encodingStyle")).toString() == kEnc;
            };
            // Text belongs to the innermost element only. Clearing the target first also drops the
            // pointer to the previous item before the items list grows.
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
                // While this is set, deeper elements and text are skipped without checks; the end
                // tag at depth 2 clears it.
                inHeader = name == QLatin1String("Header");
                if (!inHeader) {
                    sawBody = true;
                    bodyEncoding = encodingOk();
                }
            } else if (inHeader) {
                // headers are not looked at
            } else if (depth == 3) {
                // The first child of the Body is the method and later ones are multi-ref objects,
                // so an object placed before the method element would be taken for the method.
                if (sawMethod) {
                    // A multi-ref element: an object written once, referenced by id.
                    const QString id = attrs.value(QString(), QStringLiteral("id")).toString();
                    if (id.isEmpty())
                        throw SimError(
                            QStringLiteral("a second element {%1}%2 in the Body without an id")
                                .arg(ns, name));
                    // multiRef() returns the first match, so a repeated id would leave the second
                    // object unreachable.
                    for (const SimMultiRef& m : call.multiRefs)
                        if (m.id == id)
                            throw SimError(QStringLiteral("the id %1 is given twice").arg(id));
                    SimMultiRef m;
                    m.id = id;
                    m.nsUri = ns;
                    m.name = name;
                    const QString type = attrs.value(kXsi, QStringLiteral("type")).toString();
                    if (type.isEmpty())
                        throw SimError(
                            QStringLiteral("the multi-ref element %1 has no xsi:type").arg(id));
                    auto [u, l] = resolveQName(scope, type, QStringLiteral("multi-ref %1").arg(id));
                    m.typeNs = u;
                    m.typeLocal = l;
                    call.multiRefs.append(m);
                    // Taken after the append, because the list may have moved its elements. It
                    // stays valid until the next child of the Body, which sets it again.
                    container = &call.multiRefs.last().fields;
                } else {
                    sawMethod = true;
                    call.nsUri = ns;
                    call.method = name;
                    // The attribute counts on the Body or on the method element; a missing one is
                    // only noted here and refused by validate().
                    call.encodingStyleOk = bodyEncoding || encodingOk();
                    container = &call.params;
                }
            } else if (depth == 4) {
                // The same step serves method parameters and object fields, since both sit at
                // depth 4; only container differs.
                container->append(SimParam{});
                param = &container->last();
                param->name = name;
                param->nsUri = ns;
                const QString where = QStringLiteral("parameter %1").arg(name);
                const QString type = attrs.value(kXsi, QStringLiteral("type")).toString();
                // A missing xsi:type is no error yet: the reference to an object needs none, and
                // for other kinds validateValue refuses the empty type.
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
                    // For "xsd:string[3]" the bracket is at 10 and the size is 13, so the type is
                    // the first 10 characters and the length is the 13 - 10 - 2 = 1 character
                    // after the bracket, "3". An empty "[]" fails in toInt() and is refused.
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
                // itemNames, itemHrefs and items grow together, one entry per item, so an index
                // means the same item in all three; an item without href gets an empty string.
                param->itemNames.append(name);
                // Items should be unqualified. Putting the namespace into the name makes the plain
                // comparison with "item" in validateValue fail for a qualified one.
                if (!ns.isEmpty())
                    param->itemNames.last() = QStringLiteral("{%1}%2").arg(ns, name);
                if (attrs.hasAttribute(kXsi, QStringLiteral("type")))
                    param->itemsTyped = true;
                param->itemHrefs.append(attrs.value(QString(), QStringLiteral("href")).toString());
                param->items.append(QString());
                textTarget = &param->items.last();
            } else {
                throw SimError(QStringLiteral("element {%1}%2 nested too deep").arg(ns, name));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // These tests need the depth of the element being closed, so they come before the
            // decrement.
            if (depth == 2)
                inHeader = false;
            if (depth == 4)
                param = nullptr;
            scope.frames.pop_back();
            --depth;
            // After an item closes, text belongs to its parameter again. Layout between items
            // therefore collects in param->text and is trimmed at the end, while real text there
            // survives for validateValue to refuse.
            textTarget = depth == 4 && param ? &param->text : nullptr;
        } else if (token == QXmlStreamReader::Characters) {
            // Between the structural elements only whitespace is allowed.
            if (textTarget)
                *textTarget += r.text();
            else if (!r.isWhitespace() && !inHeader)
                throw SimError(
                    QStringLiteral("text '%1' outside a parameter").arg(r.text().left(40)));
        }
    }
    // Malformed or truncated XML merely ends the loop, so this comes first; otherwise a cut-off
    // request could be reported as lacking a Body or method.
    if (r.hasError())
        throw SimError(QStringLiteral("not well-formed XML: %1").arg(r.errorString()));
    if (!sawBody)
        throw SimError(QStringLiteral("no SOAP Body"));
    if (!sawMethod)
        throw SimError(QStringLiteral("no method element in the Body"));
    // Array parameters: the text between items is layout only.
    const auto trimArrays = [](QList<SimParam>& list) {
        // Scalars keep their whitespace, which is part of a string's value and makes a padded
        // number invalid.
        for (SimParam& p : list)
            if (p.isArray || !p.items.isEmpty() || !p.href.isEmpty())
                p.text = p.text.trimmed();
    };
    trimArrays(call.params);
    for (SimMultiRef& m : call.multiRefs)
        trimArrays(m.fields);
    return call;
}

namespace {
// Declared ahead because the checks are mutually recursive: validateValue calls validateObject for
// a reference, that calls validateFields, and that comes back here for each field.
void validateValue(const SimCall& call, const SimParam& p, const ParamSignature& s,
                   QHash<QString, int>& refs, int depth);

// Fields are compared by position, so a right set of names in the wrong order is refused too. The
// size check must come first, as the loop indexes both lists by the signature's length.
void validateFields(const SimCall& call, const QList<SimParam>& params,
                    const QList<ParamSignature>& specs, const QString& owner,
                    QHash<QString, int>& refs, int depth) {
    if (params.size() != specs.size())
        throw SimError(QStringLiteral("%1 has %2 elements, expected %3")
                           .arg(owner)
                           .arg(params.size())
                           .arg(specs.size()));
    for (int i = 0; i < specs.size(); ++i) {
        const SimParam& p = params[i];
        const ParamSignature& sp = specs[i];
        if (p.name != sp.name)
            throw SimError(QStringLiteral("element %1 of %2 is '%3', expected '%4'")
                               .arg(i + 1)
                               .arg(owner, p.name, sp.name));
        validateValue(call, p, sp, refs, depth);
    }
}

// The object a reference points to, checked against its class.
void validateObject(const SimCall& call, const QString& href, const QString& where,
                    const ObjectSpec& o, QHash<QString, int>& refs, int depth) {
    // Parameters of the method start at depth 0 and each object adds one, so a chain of 17 objects
    // passes and the 18th is refused. This bounds the recursion for long chains; a cycle ends at
    // the reference count below.
    if (depth > 16)
        throw SimError(QStringLiteral("%1: objects nest too deep").arg(where));
    const SimMultiRef* m = call.multiRef(href);
    if (!m)
        throw SimError(
            QStringLiteral("%1 refers to '%2', which the Body does not hold").arg(where, href));
    // The count starts at 0 for a new id. Since refs is shared by the whole call, an object used
    // by two parameters is caught as well as one that refers back to itself.
    if (++refs[m->id] > 1)
        throw SimError(QStringLiteral("the object %1 is referenced twice").arg(m->id));
    if (m->typeNs != o.nsUri || m->typeLocal != o.name)
        throw SimError(QStringLiteral("%1 is of type {%2}%3, expected {%4}%5")
                           .arg(where, m->typeNs, m->typeLocal, o.nsUri, o.name));
    if (m->nsUri != o.nsUri)
        throw SimError(
            QStringLiteral("the multi-ref element of %1 is in namespace '%2', expected '%3'")
                .arg(where, m->nsUri, o.nsUri));
    validateFields(call, m->fields, o.fields, QStringLiteral("%1 (%2)").arg(where, o.name), refs,
                   depth + 1);
}

// Checks one parameter or field, going from its form to its type to its content. The signature
// must supply an object spec for the kinds Object and ObjectArray, because it is dereferenced.
void validateValue(const SimCall& call, const SimParam& p, const ParamSignature& s,
                   QHash<QString, int>& refs, int depth) {
    if (!p.nsUri.isEmpty())
        throw SimError(
            QStringLiteral("parameter %1 is qualified ({%2}); parameters are unqualified")
                .arg(p.name, p.nsUri));
    // Handled before the nil and type checks: a reference carries only an href, and its type is
    // checked on the element it points to. A nil object has no href and is refused here.
    if (s.kind == Kind::Object) {
        if (p.href.isEmpty())
            throw SimError(
                QStringLiteral("object %1 is not a reference to a multi-ref element").arg(p.name));
        if (!p.text.isEmpty() || !p.items.isEmpty())
            throw SimError(QStringLiteral("the reference %1 holds content").arg(p.name));
        validateObject(call, p.href, p.name, *s.object, refs, depth);
        return;
    }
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
    case Kind::ObjectArray:
        typeOk = typeIs(kEnc, "Array");
        break;
    case Kind::Object:
        break;
    }
    if (!typeOk)
        throw SimError(QStringLiteral("parameter %1 has xsi:type {%2}%3, expected %4")
                           .arg(p.name, p.typeNs, p.typeLocal, kindName(s.kind)));
    if (s.kind == Kind::StringArray || s.kind == Kind::ObjectArray) {
        const bool objects = s.kind == Kind::ObjectArray;
        const QString itemNs = objects ? s.object->nsUri : kXsd;
        const QString itemType = objects ? s.object->name : QStringLiteral("string");
        if (!p.isArray || p.itemTypeNs != itemNs || p.itemTypeLocal != itemType)
            throw SimError(QStringLiteral("parameter %1: SOAP-ENC:arrayType is not {%2}%3[n]")
                               .arg(p.name, itemNs, itemType));
        // An array announced as [3] that holds two items is refused, and so is one that holds
        // four.
        if (p.declaredLength != p.items.size())
            throw SimError(QStringLiteral("parameter %1 declares %2 items and holds %3")
                               .arg(p.name)
                               .arg(p.declaredLength)
                               .arg(p.items.size()));
        for (const QString& n : p.itemNames)
            if (n != QLatin1String("item"))
                throw SimError(QStringLiteral("parameter %1 holds an element '%2' instead of item")
                                   .arg(p.name, n));
        if (p.itemsTyped)
            throw SimError(QStringLiteral("the items of %1 carry xsi:type").arg(p.name));
        // Text was trimmed during parsing, so line breaks and indentation between items do not
        // count.
        if (!p.text.isEmpty())
            throw SimError(QStringLiteral("parameter %1 holds text beside its items").arg(p.name));
        // An object item without href ends in validateObject as a reference to '', so items
        // holding an object inline or nothing are refused.
        for (int i = 0; i < p.itemHrefs.size(); ++i) {
            if (objects)
                validateObject(call, p.itemHrefs[i], QStringLiteral("%1[%2]").arg(p.name).arg(i),
                               *s.object, refs, depth);
            else if (!p.itemHrefs[i].isEmpty())
                throw SimError(QStringLiteral("item %1 of %2 is a reference").arg(i).arg(p.name));
        }
    } else {
        // For a string nothing more is checked than this: any text is accepted, including none.
        if (!p.items.isEmpty())
            throw SimError(QStringLiteral("scalar parameter %1 holds elements").arg(p.name));
        if (s.kind == Kind::Int && !isWireNumber(p.text, true))
            throw SimError(QStringLiteral("'%1' of %2 is not an xsd:int").arg(p.text, p.name));
        if ((s.kind == Kind::Double || s.kind == Kind::Float) && !isWireNumber(p.text, false))
            throw SimError(
                QStringLiteral("'%1' of %2 is not an xsd:double with '.'").arg(p.text, p.name));
        // Stricter than XML Schema, which also allows "1" and "0".
        if (s.kind == Kind::Boolean && p.text != QLatin1String("true") &&
            p.text != QLatin1String("false"))
            throw SimError(QStringLiteral("'%1' of %2 is not true/false").arg(p.text, p.name));
    }
}
} // namespace

// Returns normally only when the call matches the signature in namespace, name, encoding,
// parameter order, types and references; otherwise throws SimError at the first difference.
// Objects are checked through the parameters that refer to them, which is why leftovers need the
// separate pass at the end.
void validate(const SimCall& call, const QString& nsUri, const MethodSignature& spec) {
    if (call.nsUri != nsUri)
        throw SimError(QStringLiteral("method %1 is in namespace '%2', expected '%3'")
                           .arg(call.method, call.nsUri, nsUri));
    if (call.method != spec.name)
        throw SimError(
            QStringLiteral("method element is '%1', expected '%2'").arg(call.method, spec.name));
    if (!call.encodingStyleOk)
        throw SimError(
            QStringLiteral("no SOAP-ENV:encodingStyle on the Body or the method element"));
    if (call.params.size() != spec.params.size())
        throw SimError(QStringLiteral("%1 has %2 parameters, expected %3")
                           .arg(spec.name)
                           .arg(call.params.size())
                           .arg(spec.params.size()));
    // Counts the references per object id over all parameters, both to refuse a second use and to
    // find objects nobody refers to.
    QHash<QString, int> refs;
    for (int i = 0; i < spec.params.size(); ++i) {
        const SimParam& p = call.params[i];
        const ParamSignature& s = spec.params[i];
        if (p.name != s.name)
            throw SimError(QStringLiteral("parameter %1 of %2 is '%3', expected '%4'")
                               .arg(i + 1)
                               .arg(spec.name, p.name, s.name));
        validateValue(call, p, s, refs, 0);
    }
    for (const SimMultiRef& m : call.multiRefs)
        if (!refs.contains(m.id))
            throw SimError(QStringLiteral("the multi-ref element %1 is not referenced").arg(m.id));
}

// Turns a parameter into a QVariant: an object becomes a map by field name, an object array a list
// of maps, a string array a QStringList. Scalars stay text even for number kinds, so the caller
// converts them. Call it after validate(): fields are paired with the spec by index, and the
// recursion has no guard of its own against objects that refer to each other.
QVariant objectValue(const SimCall& call, const SimParam& p, const ParamSignature& spec) {
    const auto objectAt = [&](const QString& href) -> QVariant {
        const SimMultiRef* m = call.multiRef(href);
        if (!m)
            return {};
        QVariantMap map;
        for (int i = 0; i < m->fields.size() && i < spec.object->fields.size(); ++i)
            map.insert(m->fields[i].name, objectValue(call, m->fields[i], spec.object->fields[i]));
        return map;
    };
    if (spec.kind == Kind::Object)
        return objectAt(p.href);
    if (spec.kind == Kind::ObjectArray) {
        QVariantList list;
        for (const QString& h : p.itemHrefs)
            list.append(objectAt(h));
        return list;
    }
    if (spec.kind == Kind::StringArray)
        return p.items;
    return p.text;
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
        // Keeps at least one digit, so an exponent never becomes empty.
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        t = mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    return t;
}

namespace {
// A raw carriage return would be turned into a line feed by the receiving XML parser, so it goes
// out as a character reference: "a\r\nb" becomes "a&#13;", a line feed and "b". The text between
// is left to the writer, which escapes the markup characters.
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

// Objects still to be written as multi-ref Body children.
struct PendingObject {
    QString id, name;
    // Borrowed from the caller's SimOut or from a parent spec; it must live until buildResponse
    // returns.
    const ObjectSpec* spec;
    QVariantMap value;
};
// State shared by the writing functions during one response. pending only grows, so an object's
// place in it gives a unique id.
struct OutContext {
    bool inlineObjects = false;
    QList<PendingObject> pending;
};

// Declared ahead because writing is recursive: writeOut leads through writeObjectRef and
// writeObjectElement to writeFields, which calls writeOut for each field.
void writeOut(QXmlStreamWriter& w, const SimOut& o, OutContext& ctx);

void writeFields(QXmlStreamWriter& w, const ObjectSpec& spec, const QVariantMap& value,
                 OutContext& ctx) {
    // The spec decides order and completeness: a key missing from the map is still written, and a
    // key the spec does not name is left out.
    for (const ParamSignature& f : spec.fields) {
        SimOut out{f.name, f.kind, value.value(f.name), f.object, {}};
        if (!value.contains(f.name)) { // absent: the empty value of its type
            switch (f.kind) {
            case Kind::Int:
                out.value = 0;
                break;
            case Kind::Double:
            case Kind::Float:
                out.value = 0.0;
                break;
            case Kind::Boolean:
                out.value = false;
                break;
            case Kind::StringArray:
                out.value = QStringList();
                break;
            case Kind::ObjectArray:
                out.value = QVariantList();
                break;
            case Kind::Object:
                // An invalid value makes writeObjectRef write the element as nil.
                out.value = QVariant();
                break;
            case Kind::String:
                out.value = QString();
                break;
            }
        }
        writeOut(w, out, ctx);
    }
}

// Writes the object with its fields. NS2 is declared on the element itself, so each object can
// bind it to its own class namespace, and the declaration also covers a tag name that starts with
// "NS2:". Declaration and attributes have to precede the fields, since the start tag closes with
// the first content.
void writeObjectElement(QXmlStreamWriter& w, const QString& qname, const QString& id,
                        const ObjectSpec& spec, const QVariantMap& value, OutContext& ctx) {
    w.writeStartElement(qname);
    w.writeNamespace(spec.nsUri, QStringLiteral("NS2"));
    if (!id.isEmpty())
        w.writeAttribute(QStringLiteral("id"), id);
    w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("NS2:") + spec.name);
    writeFields(w, spec, value, ctx);
    w.writeEndElement();
}

// Writes an object in one of three ways: nil for an invalid value, in place when inlineObjects is
// set, otherwise as an href with the object queued for later.
void writeObjectRef(QXmlStreamWriter& w, const QString& name, const ObjectSpec& spec,
                    const QVariant& value, OutContext& ctx) {
    if (!value.isValid()) {
        w.writeStartElement(name);
        w.writeAttribute(QStringLiteral("xsi:nil"), QStringLiteral("true"));
        w.writeEndElement();
        return;
    }
    if (ctx.inlineObjects) {
        writeObjectElement(w, name, QString(), spec, value.toMap(), ctx);
        return;
    }
    // Taken before the append, so the first object gets the id 1 and is referred to as "#1".
    const QString id = QString::number(ctx.pending.size() + 1);
    ctx.pending.append({id, name, &spec, value.toMap()});
    w.writeStartElement(name);
    w.writeAttribute(QStringLiteral("href"), u'#' + id);
    w.writeEndElement();
}

// Writes one value as an element with its xsi:type. A typeOverride goes before the kind: the value
// is then written as plain text under that type name, even for an object or array kind.
void writeOut(QXmlStreamWriter& w, const SimOut& o, OutContext& ctx) {
    if (o.kind == Kind::Object && o.typeOverride.isEmpty()) {
        writeObjectRef(w, o.name, *o.object, o.value, ctx);
        return;
    }
    w.writeStartElement(o.name);
    if (!o.typeOverride.isEmpty()) {
        w.writeAttribute(QStringLiteral("xsi:type"), o.typeOverride);
        writeEscaped(w, o.value.toString());
        w.writeEndElement();
        return;
    }
    switch (o.kind) {
    case Kind::Object:
        break;
    case Kind::ObjectArray: {
        const QVariantList items = o.value.toList();
        // The arrayType value names the item class with a prefix, so NS3 must be bound here; two
        // items give "NS3:", the class name and "[2]". Each item is then a reference, an inline
        // object or nil, as writeObjectRef decides.
        w.writeNamespace(o.object->nsUri, QStringLiteral("NS3"));
        w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("SOAP-ENC:Array"));
        w.writeAttribute(QStringLiteral("SOAP-ENC:arrayType"),
                         QStringLiteral("NS3:%1[%2]").arg(o.object->name).arg(items.size()));
        for (const QVariant& item : items)
            writeObjectRef(w, QStringLiteral("item"), *o.object, item, ctx);
        break;
    }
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

// Writes the XML declaration and opens the Envelope, which the caller closes with
// writeEndDocument(). The prefixes are fixed here because later code writes names such as
// "xsd:int" and "SOAP-ENC:Array" as literal text.
void startEnvelope(QXmlStreamWriter& w) {
    w.writeProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\""));
    w.writeStartElement(QStringLiteral("SOAP-ENV:Envelope"));
    w.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), kEnv);
    w.writeAttribute(QStringLiteral("xmlns:xsd"), kXsd);
    w.writeAttribute(QStringLiteral("xmlns:xsi"), kXsi);
    w.writeAttribute(QStringLiteral("xmlns:SOAP-ENC"), kEnc);
}
} // namespace

// Builds the answer to a method: the return value first, if there is one, then the output
// parameters in the given order, then the queued objects. With inlineObjects nothing is queued and
// each object stands where it is used.
QByteArray buildResponse(const QString& nsUri, const QString& method,
                         const std::optional<SimOut>& ret, const QList<SimOut>& outs,
                         bool inlineObjects) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    OutContext ctx;
    ctx.inlineObjects = inlineObjects;
    startEnvelope(w);
    w.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
    w.writeAttribute(QStringLiteral("xmlns:NS1"), nsUri);
    w.writeAttribute(QStringLiteral("SOAP-ENV:encodingStyle"), kEnc);
    w.writeStartElement(QStringLiteral("NS1:") + method + QStringLiteral("Response"));
    if (ret) {
        // The name of a return value is fixed, so the one the caller set is replaced on a copy.
        SimOut r = *ret;
        r.name = QStringLiteral("return");
        writeOut(w, r, ctx);
    }
    for (const SimOut& o : outs)
        writeOut(w, o, ctx);
    // Closes the response element but not the Body, so that the queued objects become its
    // siblings.
    w.writeEndElement();
    // The server's multi-ref elements follow the response element.
    for (qsizetype i = 0; i < ctx.pending.size(); ++i) {
        // Copied, and the loop runs by index with the size read anew, because writing an object
        // can append the objects it contains and move the list. If object 1 holds another one,
        // that is queued as 2 during the first pass and written in the second.
        const PendingObject p = ctx.pending.at(i);
        writeObjectElement(w, QStringLiteral("NS2:") + p.name, p.id, *p.spec, p.value, ctx);
    }
    w.writeEndDocument();
    return out;
}

// Builds a Fault with unqualified children and an empty faultactor. The fault text goes through
// writeEscaped, so line ends in a message reach the client unchanged.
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
