/*
 * Builds the request bytes of a remote call and turns an answer's bytes back into typed values. On
 * the way out, writeRequest runs a Writer, which assigns namespace prefixes first, then writes the
 * parameters, and places objects after the method element, linked by href and id. On the way in,
 * readAnswer checks the bytes, has buildTree make a node tree with an index of ids, raises a fault
 * if the Body holds one and picks the response element. The convert methods then read nodes of
 * that tree on demand, following references through resolve, so node pointers are good while the
 * SoapAnswer lives.
 */
#include "platform/soap/envelope.h"

#include "platform/soap/soap_error.h"
#include "platform/text/text.h"
#include "platform/text/xml_guard.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace arb::soap {

namespace {

// Shared bound on recursion and nesting: collectType stops at it silently, buildTree refuses the
// answer, and writeNodeXml leaves out what lies deeper.
constexpr int kMaxDepth = 128;

// Text content: QXmlStreamWriter leaves CR raw (a reader would turn it into
// LF) and drops characters XML 1.0 cannot carry; CR goes as &#13;, the
// others are refused.
void writeText(QXmlStreamWriter& w, const QString& text, const QString& where) {
    // start marks the first character not yet written, so runs of ordinary text go out in one
    // call. For "a\rb" the loop writes "a" and the reference at i = 1, sets start to 2, and the
    // code after the loop writes "b".
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            if (i > start)
                w.writeCharacters(text.mid(start, i - start));
            w.writeEntityReference(QStringLiteral("#13"));
            start = i + 1;
        } else if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF) {
            // The exception leaves writeRequest as well, so the half-written buffer is dropped and
            // no partial request reaches the caller.
            throw SoapEncodeError(QStringLiteral("The text of %1 holds the character #%2, which XML cannot carry")
                                      .arg(where).arg(int(c)));
        }
    }
    if (start < text.size())
        w.writeCharacters(text.mid(start));
}

// Writes one call and is used once: run() resets neither the prefixes nor the queue. It keeps a
// reference to the call, which must outlive it. Element names carry their prefix as literal text,
// so each prefix has to be declared by hand on the Envelope or the Body.
class Writer {
public:
    Writer(QByteArray* out, const RpcCall& call) : w_(out), call_(call) {}

    // The order matters: prefixes are declared on the Body, before any parameter is written, so
    // they must be collected beforehand. A namespace missed here would have an empty prefix when
    // looked up later.
    void run() {
        // Extra namespaces used by attributes get NS2, NS3 … on the Body.
        collectNamespaces(call_.params);
        w_.setAutoFormatting(false);
        // Written as a processing instruction because writeStartDocument would add an encoding to
        // the declaration.
        w_.writeProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\""));
        w_.writeStartElement(QStringLiteral("SOAP-ENV:Envelope"));
        w_.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), kEnvNs);
        w_.writeAttribute(QStringLiteral("xmlns:xsd"), kXsdNs);
        w_.writeAttribute(QStringLiteral("xmlns:xsi"), kXsiNs);
        w_.writeAttribute(QStringLiteral("xmlns:SOAP-ENC"), kEncNs);
        w_.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
        w_.writeAttribute(QStringLiteral("xmlns:NS1"), call_.nameSpace);
        // The call's own namespace is already bound to NS1 and must be skipped, since declaring
        // the same attribute twice on one element is not well-formed. The hash gives no fixed
        // order of declarations, which has no meaning in XML.
        for (auto it = prefixes_.cbegin(); it != prefixes_.cend(); ++it)
            if (it.key() != call_.nameSpace)
                w_.writeAttribute(QStringLiteral("xmlns:") + it.value(), it.key());
        w_.writeAttribute(QStringLiteral("SOAP-ENV:encodingStyle"), kEncNs);
        w_.writeStartElement(QStringLiteral("NS1:") + call_.method);
        for (const SoapParam& p : call_.params)
            writeValue(p.name, p.value);
        w_.writeEndElement();
        // Remotable objects follow the method element as multi-ref Body
        // children; writing one may queue the objects it refers to.
        for (qsizetype i = 0; i < pending_.size(); ++i) {
            // The entry is copied, not referenced: writeObject can append to pending_ and move its
            // storage. For the same reason the loop goes by index and reads the size again on each
            // pass.
            const Pending item = pending_.at(i);
            writeObject(item.id, item.name, item.value);
        }
        w_.writeEndElement();
        w_.writeEndElement();
    }

private:
    // An empty URI gets no prefix, and writeValue then writes the attribute's bare name.
    void addNamespace(const QString& uri) {
        if (uri.isEmpty() || prefixes_.contains(uri))
            return;
        // next_ advances only when a new prefix is really taken, so numbers have no gaps: the
        // call's namespace plus two others gives NS1, NS2 and NS3, whatever order they are met in.
        prefixes_.insert(uri, uri == call_.nameSpace ? QStringLiteral("NS1") : QStringLiteral("NS%1").arg(next_++));
    }

    // Walks the declared fields of a class, not the values present, so the namespace of a nested
    // class is known even where the property turns out to be null. A class that refers directly to
    // itself is skipped; longer cycles between classes end at the depth bound.
    void collectType(const SoapObjectType* t, int depth = 0) {
        if (!t || depth > kMaxDepth)
            return;
        addNamespace(t->nsUri);
        for (const SoapField& f : t->fields)
            if (f.objectType && f.objectType != t)
                collectType(f.objectType, depth + 1);
    }

    void collectNamespaces(const QList<SoapParam>& params) {
        for (const SoapParam& p : params) {
            for (const SoapAttribute& a : p.value.attributes())
                addNamespace(a.nsUri);
            if (p.value.type() == SoapType::Struct)
                collectNamespaces(p.value.children());
            if (p.value.type() == SoapType::Object || p.value.type() == SoapType::ObjectArray)
                collectType(p.value.objectType());
        }
    }

    QString typeQName(const SoapObjectType& t) const { return prefixes_.value(t.nsUri) + u':' + t.name; }

    // The value a property of the given type takes when the object has none.
    static SoapValue emptyValue(const SoapField& f) {
        switch (f.type) {
        case SoapType::String: return SoapValue::string({});
        case SoapType::WideString: return SoapValue::wideString({});
        case SoapType::Int: return SoapValue::integer(0);
        case SoapType::Long: return SoapValue::int64(0);
        case SoapType::Double: return SoapValue::real(0);
        case SoapType::Float: return SoapValue::real32(0);
        case SoapType::Boolean: return SoapValue::boolean(false);
        case SoapType::StringArray: return SoapValue::stringArray({});
        case SoapType::Base64: return SoapValue::bytes({});
        case SoapType::ObjectArray:
            return f.objectType ? SoapValue::objectArray(*f.objectType, {}) : SoapValue::null();
        case SoapType::Null:
        case SoapType::Struct:
        case SoapType::Object: return SoapValue::null();
        }
        return {};
    }

    // Reserves an id for an object and postpones its writing to the loop in run(). The id is the
    // position in the queue plus one, so the first object is "1" and is referred to as "#1".
    // Objects are not compared: a value used in two places is queued twice under two ids.
    QString queue(const QString& name, const SoapValue& v) {
        // The size is tested before the append, so the queue can reach 4097 entries before the
        // next object is refused.
        if (pending_.size() > 4096)
            throw SoapEncodeError(QStringLiteral("The call holds too many objects"));
        const QString id = QString::number(pending_.size() + 1);
        pending_.append({id, name, v});
        return id;
    }

    void writeObject(const QString& id, const QString& name, const SoapValue& v) {
        // The class must be present; writeValue queues a value only after checking objectType().
        const SoapObjectType& t = *v.objectType();
        w_.writeStartElement(prefixes_.value(t.nsUri) + u':' + name);
        w_.writeAttribute(QStringLiteral("id"), id);
        w_.writeAttribute(QStringLiteral("xsi:type"), typeQName(t));
        for (const SoapField& f : t.fields) {
            SoapValue pv = v.property(f.name);
            // A null property of type Object stays null and becomes xsi:nil, while the other types
            // are replaced by their empty value.
            if (pv.isNull() && f.type != SoapType::Object)
                pv = emptyValue(f);
            writeValue(f.name, pv);
        }
        w_.writeEndElement();
    }

    // Writes one element in two passes over the type: first the attributes, then the content.
    // QXmlStreamWriter accepts attributes only directly after the start tag, so the passes cannot
    // be merged without moving the caller's own attributes.
    void writeValue(const QString& name, const SoapValue& v) {
        w_.writeStartElement(name);
        // An object leaves just an href here and its content follows later in the Body. This also
        // applies to the items of an object array, which come through this method one by one.
        if (v.type() == SoapType::Object && v.objectType()) {
            w_.writeAttribute(QStringLiteral("href"), u'#' + queue(name, v));
            w_.writeEndElement();
            return;
        }
        const auto type = [&](const char* t) { w_.writeAttribute(QStringLiteral("xsi:type"), QLatin1String(t)); };
        switch (v.type()) {
        case SoapType::Null: w_.writeAttribute(QStringLiteral("xsi:nil"), QStringLiteral("true")); break;
        case SoapType::String:
        case SoapType::WideString: type("xsd:string"); break;
        case SoapType::Int: type("xsd:int"); break;
        case SoapType::Long: type("xsd:long"); break;
        case SoapType::Double: type("xsd:double"); break;
        case SoapType::Float: type("xsd:float"); break;
        case SoapType::Boolean: type("xsd:boolean"); break;
        case SoapType::StringArray:
            type("SOAP-ENC:Array");
            w_.writeAttribute(QStringLiteral("SOAP-ENC:arrayType"),
                              QStringLiteral("xsd:string[%1]").arg(v.toStringList().size()));
            break;
        case SoapType::Base64: type("xsd:base64Binary"); break;
        case SoapType::Struct:
            // A structure has no type name of its own, so xsi:type appears only if the value names
            // one.
            if (!v.explicitXsiType().isEmpty())
                w_.writeAttribute(QStringLiteral("xsi:type"), v.explicitXsiType());
            break;
        // Reached only by an object value without a class; with no fields to write, it goes out as
        // nil.
        case SoapType::Object: w_.writeAttribute(QStringLiteral("xsi:nil"), QStringLiteral("true")); break;
        case SoapType::ObjectArray:
            type("SOAP-ENC:Array");
            // The class is dereferenced unchecked, so an object array must carry its item class
            // even when empty. The size in brackets must match the number of item elements written
            // in the second pass, as both come from items().
            w_.writeAttribute(QStringLiteral("SOAP-ENC:arrayType"),
                              QStringLiteral("%1[%2]").arg(typeQName(*v.objectType())).arg(v.items().size()));
            break;
        }
        for (const SoapAttribute& a : v.attributes())
            w_.writeAttribute(a.nsUri.isEmpty() ? a.name : prefixes_.value(a.nsUri) + u':' + a.name, a.value);
        switch (v.type()) {
        case SoapType::Null: break;
        case SoapType::String:
        case SoapType::WideString: writeText(w_, v.toString(), name); break;
        case SoapType::Int:
        case SoapType::Long: w_.writeCharacters(QString::number(v.toInt64())); break;
        case SoapType::Double: w_.writeCharacters(wireDouble(v.toDouble())); break;
        // The value is narrowed to float before formatting, so the text shows what a 32-bit float
        // holds and not the digits of the stored double.
        case SoapType::Float: w_.writeCharacters(wireFloat(float(v.toDouble()))); break;
        case SoapType::Boolean: w_.writeCharacters(v.toBool() ? QStringLiteral("true") : QStringLiteral("false")); break;
        case SoapType::StringArray:
            for (const QString& s : v.toStringList()) {
                w_.writeStartElement(QStringLiteral("item"));
                writeText(w_, s, name);
                w_.writeEndElement();
            }
            break;
        case SoapType::Base64: w_.writeCharacters(QString::fromLatin1(v.toBytes().toBase64())); break;
        case SoapType::Struct:
            for (const SoapParam& c : v.children())
                writeValue(c.name, c.value);
            break;
        case SoapType::Object: break;
        case SoapType::ObjectArray:
            for (const SoapValue& item : v.items())
                writeValue(QStringLiteral("item"), item);
            break;
        }
        w_.writeEndElement();
    }

    QXmlStreamWriter w_;
    const RpcCall& call_;
    QHash<QString, QString> prefixes_; // uri -> prefix
    int next_ = 2;
    struct Pending {
        QString id, name;
        SoapValue value;
    };
    // Objects waiting to be written. Entries stay after writing, because ids are derived from the
    // size of the list.
    QList<Pending> pending_;
};

// The answer goes to the reader in pieces: given all at once, the reader
// would decode the whole of it to UTF-16 first.
void buildTree(const QByteArray& xml, SoapNode& root, QHash<QString, const SoapNode*>& ids,
               const AnswerLimits& limits) {
    constexpr qsizetype kPiece = 64 * 1024;
    QXmlStreamReader r;
    qsizetype fed = 0;
    const auto feed = [&] {
        r.addData(xml.mid(fed, kPiece));
        // fed can run past the end, which mid() tolerates. An answer of 100000 bytes is fed as
        // 65536 and 34464, leaving fed at 131072, and fed >= size then means that nothing is left.
        fed += kPiece;
    };
    feed();
    // The path of open elements, with the artificial root at the bottom. Raw pointers stay valid
    // as siblings are added, because the children are held by unique_ptr and only the pointers
    // move.
    std::vector<SoapNode*> stack;
    stack.push_back(&root);
    qsizetype nodes = 0, text = 0;
    const auto countText = [&](qsizetype size) {
        text += size;
        if (text > limits.maxText)
            throw SoapParseError(QStringLiteral("The answer holds more than %1 characters of text and is refused")
                                     .arg(limits.maxText));
    };
    for (;;) {
        if (r.atEnd()) {
            // Running out of input is reported as a premature end, an error the reader recovers
            // from when more data is added. It ends the loop only if no bytes remain, and then a
            // truncated answer is still refused by the error check below.
            if (r.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= xml.size())
                break;
            feed();
        }
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The artificial root counts as one entry, so the stack holds 128 entries when the
            // 128th nested element opens and is accepted; the next level finds 129 and is refused.
            if (stack.size() > kMaxDepth)
                throw SoapParseError(QStringLiteral("The answer nests elements deeper than %1").arg(kMaxDepth));
            if (++nodes > limits.maxNodes)
                throw SoapParseError(
                    QStringLiteral("The answer holds more than %1 elements and is refused").arg(limits.maxNodes));
            auto node = std::make_unique<SoapNode>();
            node->nsUri = r.namespaceUri().toString();
            node->name = r.name().toString();
            for (const auto& d : r.namespaceDeclarations())
                node->namespaces.append({d.prefix().toString(), d.namespaceUri().toString()});
            for (const auto& a : r.attributes()) {
                // Attribute values and element text draw on the same budget, measured in UTF-16
                // units. Counting before the copy keeps an oversized value out of the tree.
                countText(a.value().size());
                node->attributes.append({a.namespaceUri().toString(), a.name().toString(),
                                         a.qualifiedName().toString(), a.value().toString()});
            }
            SoapNode* raw = node.get();
            stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
            const QString id = raw->id();
            // With duplicate ids the first element in document order wins, and later ones cannot
            // be reached by reference.
            if (!id.isEmpty() && !ids.contains(id))
                ids.insert(id, raw);
            break;
        }
        case QXmlStreamReader::EndElement: stack.pop_back(); break;
        case QXmlStreamReader::EntityReference:
            throw SoapParseError(QStringLiteral("The answer refers to the entity '%1', which is not read").arg(r.name()));
        case QXmlStreamReader::Characters:
            // Text outside the document element is ignored. Inside, the reader may deliver one
            // text in several parts, so parts are appended; text on both sides of a child ends up
            // joined.
            if (stack.size() > 1) {
                countText(r.text().size());
                stack.back()->text += r.text();
            }
            break;
        default: break;
        }
    }
    if (r.hasError())
        throw SoapParseError(QStringLiteral("The answer is not well-formed XML: %1 (line %2, column %3)")
                                 .arg(r.errorString()).arg(r.lineNumber()).arg(r.columnNumber()));
}

// Turns a node back into XML for the detail of a fault. Its text goes before all children, so the
// position of mixed text is not kept, and blank text around child elements is dropped as mere
// indentation.
void writeNodeXml(QXmlStreamWriter& w, const SoapNode& n, int depth) {
    if (depth > kMaxDepth)
        return;
    w.writeStartElement(n.nsUri, n.name);
    for (const auto& a : n.attributes)
        w.writeAttribute(a.nsUri, a.name, a.value);
    if (!n.text.trimmed().isEmpty() || n.children.empty())
        w.writeCharacters(n.text);
    for (const auto& c : n.children)
        writeNodeXml(w, *c, depth + 1);
    w.writeEndElement();
}

} // namespace

QByteArray writeRequest(const RpcCall& call) {
    QByteArray out;
    Writer(&out, call).run();
    return out;
}

QString wireDouble(double v) {
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return text::floatToWireText(v);
}

QString wireFloat(float v) { return wireDouble(double(v)); }

bool parseWireDouble(const QString& text, double& out) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (t.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("+INF"), Qt::CaseInsensitive) == 0) {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (t.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0) {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    for (QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return false;
    bool ok = false;
    out = t.toDouble(&ok); // C locale: "." only
    return ok;
}

// Accepts 1, 0, true and false, the words in any case; for other text it returns false and leaves
// out untouched.
bool parseWireBool(const QString& text, bool& out) {
    const QString t = text.trimmed();
    if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    return false;
}

const SoapNode* SoapAnswer::result() const {
    if (!response_)
        return nullptr;
    // A single child is taken whatever its name. With several, the first one named return or
    // result counts, so in-out parameters beside it are not mistaken for the result.
    if (response_->children.size() == 1)
        return resolve(response_->children.front().get());
    for (const auto& c : response_->children)
        if (c->name.compare(QLatin1String("return"), Qt::CaseInsensitive) == 0 ||
            c->name.compare(QLatin1String("result"), Qt::CaseInsensitive) == 0)
            return resolve(c.get());
    return nullptr;
}

const SoapNode* SoapAnswer::find(const QString& name) const {
    return response_ ? resolve(response_->child(name)) : nullptr;
}

// Null passes through as null, so callers need not test a lookup first. The leading # is optional.
const SoapNode* SoapAnswer::resolve(const SoapNode* node) const {
    for (int hop = 0; node && hop < 8; ++hop) {
        const QString h = node->href();
        if (h.isEmpty())
            return node;
        const SoapNode* target = ids_.value(h.startsWith(u'#') ? h.mid(1) : h, nullptr);
        if (!target)
            throw SoapParseError(QStringLiteral("The answer refers to %1, which it does not hold").arg(h));
        node = target;
    }
    // After eight steps a node that still has an href is refused. Two elements that refer to each
    // other end here, and so does a straight chain of nine references.
    if (node && !node->href().isEmpty())
        throw SoapParseError(QStringLiteral("The answer's references run in a circle"));
    return node;
}

// Converts types that need no class. A missing node gives Null, while a nil scalar gives the zero
// or empty value of its type. An object or array of objects also gives Null, because its fields
// are unknown here.
SoapValue SoapAnswer::convert(const SoapNode* node, SoapType type) const {
    node = resolve(node);
    if (!node || type == SoapType::Null)
        return SoapValue::null();
    const auto bad = [&](const char* what) {
        // The text is cut to 64 characters to keep the message short. The three values are filled
        // in by one arg() call, so a "%2" inside the answer's text is not taken for a placeholder.
        return SoapParseError(QStringLiteral("'%1' is not a valid %2 value for %3")
                                  .arg(node->text.left(64), QLatin1String(what), node->name));
    };
    const bool scalar = type != SoapType::StringArray && type != SoapType::Struct && type != SoapType::Object &&
                        type != SoapType::ObjectArray;
    if (scalar && !node->children.empty())
        throw bad("scalar");
    switch (type) {
    case SoapType::Null: return SoapValue::null();
    case SoapType::String: return node->isNil() ? SoapValue::string({}) : SoapValue::string(node->text);
    case SoapType::WideString: return node->isNil() ? SoapValue::wideString({}) : SoapValue::wideString(node->text);
    case SoapType::Int: {
        if (node->isNil())
            return SoapValue::integer(0);
        bool ok = false;
        // Text beyond the 32-bit range fails too: "2147483648" raises the error and does not wrap.
        const int v = node->text.trimmed().toInt(&ok);
        if (!ok)
            throw bad("integer");
        return SoapValue::integer(v);
    }
    case SoapType::Long: {
        if (node->isNil())
            return SoapValue::int64(0);
        bool ok = false;
        const qint64 v = node->text.trimmed().toLongLong(&ok);
        if (!ok)
            throw bad("integer");
        return SoapValue::int64(v);
    }
    case SoapType::Double:
    case SoapType::Float: {
        double v = 0;
        if (!node->isNil() && !parseWireDouble(node->text, v))
            throw bad("floating point");
        return type == SoapType::Double ? SoapValue::real(v) : SoapValue::real32(float(v));
    }
    case SoapType::Boolean: {
        bool v = false;
        if (!node->isNil() && !parseWireBool(node->text, v))
            throw bad("Boolean");
        return SoapValue::boolean(v);
    }
    case SoapType::StringArray: {
        QStringList items;
        if (!node->isNil())
            for (const auto& c : node->children) {
                // Items may be references themselves. Their element names are not checked, and a
                // nil item becomes a null string, which keeps the positions of the others.
                const SoapNode* item = resolve(c.get());
                items.append(item && !item->isNil() ? item->text : QString());
            }
        return SoapValue::stringArray(items);
    }
    case SoapType::Base64: {
        if (node->isNil())
            return SoapValue::bytes({});
        QByteArray raw = node->text.toLatin1();
        // Encoders wrap base64 in lines, and the strict decoding below would stop at such blanks.
        // Without the strict option fromBase64 skips foreign characters and returns altered data.
        raw.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray()).replace('\t', QByteArray());
        auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw bad("base64");
        return SoapValue::bytes(*decoded);
    }
    case SoapType::Struct: {
        QList<SoapParam> kids;
        // Goes one level deep: each child becomes a string of its own text, with no reference
        // followed.
        for (const auto& c : node->children)
            kids.append({c->name, SoapValue::string(c->text), false});
        return SoapValue::structure(kids);
    }
    case SoapType::Object:
    case SoapType::ObjectArray: break; // need the class: convertObject / convertObjectArray
    }
    return SoapValue::null();
}

// Sends a field to the converter that knows its class. A field without a class falls through to
// convert, which gives Null for object types.
SoapValue SoapAnswer::convertField(const SoapNode* node, const SoapField& f, int depth) const {
    if (f.type == SoapType::Object && f.objectType)
        return convertObject(node, *f.objectType, depth + 1);
    if (f.type == SoapType::ObjectArray && f.objectType)
        return convertObjectArray(node, *f.objectType, depth + 1);
    return convert(node, f.type);
}

SoapValue SoapAnswer::convertObject(const SoapNode* node, const SoapObjectType& type, int depth) const {
    node = resolve(node);
    if (!node || node->isNil())
        return SoapValue::null();
    // Objects can refer back to themselves by href, and resolve does not notice that since each
    // single reference ends properly. The depth count stops the recursion: levels 0 to 32 are
    // read, 33 is refused. An array between two objects uses up a level as well.
    if (depth > 32)
        throw SoapParseError(QStringLiteral("The objects of the answer nest deeper than 32"));
    // Plain text where an object is expected is an error; an element with neither text nor
    // children goes on as an object without properties.
    if (node->children.empty() && !node->text.trimmed().isEmpty())
        throw SoapParseError(QStringLiteral("'%1' is not a valid %2 object for %3").arg(node->text.left(64), type.name, node->name));
    QList<SoapParam> props;
    for (const SoapField& f : type.fields) {
        const SoapNode* child = node->child(f.name);
        if (child) {
            props.append({f.name, convertField(child, f, depth), false});
        } else if (f.type == SoapType::ObjectArray && f.objectType) {
            props.append({f.name, SoapValue::objectArray(*f.objectType, {}), false});
        } else if (f.type != SoapType::Object) {
            // A missing property keeps the empty value of its type.
            SoapNode empty;
            empty.name = f.name;
            props.append({f.name, convert(&empty, f.type), false});
        }
    }
    // Properties stand in the order of the class, not of the answer. Child elements the class does
    // not declare are ignored, and an absent Object property is left out of the list.
    return SoapValue::object(type, props);
}

// Missing or nil gives an empty array that still knows its item class, unlike convertObject, which
// gives Null. The length comes from the children present; a declared arrayType is not consulted.
SoapValue SoapAnswer::convertObjectArray(const SoapNode* node, const SoapObjectType& itemType, int depth) const {
    node = resolve(node);
    if (!node || node->isNil())
        return SoapValue::objectArray(itemType, {});
    if (depth > 32)
        throw SoapParseError(QStringLiteral("The objects of the answer nest deeper than 32"));
    if (node->children.empty() && !node->text.trimmed().isEmpty())
        throw SoapParseError(QStringLiteral("'%1' is not a valid array for %2").arg(node->text.left(64), node->name));
    QList<SoapValue> items;
    for (const auto& c : node->children)
        items.append(convertObject(c.get(), itemType, depth + 1));
    return SoapValue::objectArray(itemType, items);
}

SoapValue SoapAnswer::convertLike(const SoapNode* node, const SoapValue& shape) const {
    if (shape.type() == SoapType::Object && shape.objectType())
        return convertObject(node, *shape.objectType());
    if (shape.type() == SoapType::ObjectArray && shape.objectType())
        return convertObjectArray(node, *shape.objectType());
    // A Null shape tells nothing about the wanted type, so the text is kept as a wide string;
    // passing Null on would discard it.
    return convert(node, shape.type() == SoapType::Null ? SoapType::WideString : shape.type());
}

SoapAnswer readAnswer(const QByteArray& xml, const QString& method, const AnswerLimits& limits) {
    SoapAnswer a;
    a.root_ = std::make_unique<SoapNode>();
    if (xml.isEmpty())
        throw SoapParseError(QStringLiteral("The answer is empty"));
    // The guard works on the raw bytes and must come before buildTree, so that a refused document
    // does not reach the XML reader.
    if (const auto refused = text::guardXml(xml, {limits.maxAttributes, {}}))
        throw SoapParseError(QStringLiteral("The answer is refused: %1 (line %2, column %3)")
                                 .arg(refused->what).arg(refused->line).arg(refused->column));
    buildTree(xml, *a.root_, a.ids_, limits); // depth is capped, so freeing the tree recurses at most that deep

    // Only the local name is compared, with exact case; prefix and namespace are not tested.
    if (a.root_->children.empty() || a.root_->children.front()->name != QLatin1String("Envelope"))
        throw SoapParseError(QStringLiteral("The answer is not a SOAP envelope"));
    const SoapNode* env = a.root_->children.front().get();
    const SoapNode* body = nullptr;
    for (const auto& c : env->children)
        if (c->name == QLatin1String("Body"))
            body = c.get();
    if (!body)
        throw SoapParseError(QStringLiteral("The SOAP envelope has no Body"));
    // Faults are looked for before the response, so a Fault anywhere among the Body's children
    // wins over a response element beside it.
    for (const auto& c : body->children) {
        if (c->name != QLatin1String("Fault"))
            continue;
        const auto text = [&](const char* n) {
            const SoapNode* f = c->child(QString::fromLatin1(n));
            return f ? f->text : QString();
        };
        QString detail;
        if (const SoapNode* d = c->child(QStringLiteral("detail"))) {
            QXmlStreamWriter w(&detail);
            // Child elements of the detail are kept as XML text, one after the other; a detail
            // without children gives its plain text.
            for (const auto& k : d->children)
                writeNodeXml(w, *k, 0);
            if (d->children.empty())
                detail = d->text;
        }
        throw SoapFault(text("faultcode"), text("faultstring"), text("faultactor"), detail);
    }
    // For the method GetList this matches "GetListResponse" and "getlistresponse". Elements with
    // an id are skipped, since they are multi-ref objects standing beside the response in the
    // Body.
    const QString wanted = method + QStringLiteral("Response");
    for (const auto& c : body->children)
        if (c->id().isEmpty() && c->name.compare(wanted, Qt::CaseInsensitive) == 0) {
            a.response_ = c.get();
            break;
        }
    // If no name matches, the first child without an id is taken, so a service that names its
    // response element differently is still understood.
    if (!a.response_)
        for (const auto& c : body->children)
            if (c->id().isEmpty()) {
                a.response_ = c.get();
                break;
            }
    if (!a.response_)
        throw SoapParseError(QStringLiteral("The answer holds no response to %1").arg(method));
    // The answer can be moved but not copied. response_ and the ids stay valid after a move, as
    // the nodes live on the heap and only their ownership passes on.
    return a;
}

} // namespace arb::soap
