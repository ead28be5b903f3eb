/*
 * Answers SAS_GetRecords and SAS_Execute calls from tab-separated fixture tables, looked up by
 * provider name. A request is parsed into a call record, logged, compared with the parameters the
 * fixture declares, and then answered with a scripted fault or with data. Output values and rows
 * both come from select, which filters fixture rows by the call's parameters; SAS_GetRecords sends
 * its rows as a base64 binary packet. A malformed request raises SimError and becomes a Client
 * fault, while a malformed fixture throws std::runtime_error to whoever loads it.
 */
#include "peers/provider/provider_service.h"

#include "platform/table/datapacket.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <memory>
#include <stdexcept>

namespace arb::sim {

const QString ProviderService::kPath = QStringLiteral("/soap/Iarbolant_Gate");
const QString ProviderService::kAction =
    QStringLiteral("http://www.borland.com/namespaces/Types-IAppServerSOAP");
const QString ProviderService::kNamespace =
    QStringLiteral("http://www.borland.com/namespaces/Types");

namespace {

// Elements and attributes are matched by these addresses and not by prefix, so the client may name
// its envelope prefixes as it likes.
const QString kEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kEnc = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// A small element tree of our own.
struct Node {
    // text holds the characters directly inside this element; those of a child stay with the
    // child. Each node owns its kids, so raw pointers into the tree last as long as the root.
    QString ns, name, text;
    QXmlStreamAttributes attrs;
    std::vector<std::unique_ptr<Node>> kids;

    // Accepts three attribute names for a null value, each with "true" in any letter case or "1".
    bool nil() const {
        for (const char* a : {"nil", "null", "NULL"}) {
            const QString v = attrs.value(kXsi, QLatin1String(a)).toString().toLower();
            if (v == QLatin1String("true") || v == QLatin1String("1"))
                return true;
        }
        return false;
    }
    // Returns the type as written, prefix included, so the comparison in intOf needs the literal
    // text "xsd:int".
    QString xsiType() const { return attrs.value(kXsi, QStringLiteral("type")).toString(); }
    // Compares the local name without its namespace and gives the first match, or null.
    const Node* child(const QString& n) const {
        for (const auto& k : kids)
            if (k->name == n)
                return k.get();
        return nullptr;
    }
};

// Returns an unnamed root above the document, so the document element is its first kid. The stack
// holds the open elements, with the innermost last.
std::unique_ptr<Node> parseXml(const QByteArray& body) {
    QXmlStreamReader r(body);
    auto root = std::make_unique<Node>();
    std::vector<Node*> stack{root.get()};
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // The stack already contains the unnamed root, so 32 nested elements are allowed and
            // the 33rd is refused.
            if (stack.size() > 32)
                throw SimError(QStringLiteral("request nested too deep"));
            auto n = std::make_unique<Node>();
            n->ns = r.namespaceUri().toString();
            n->name = r.name().toString();
            n->attrs = r.attributes();
            // The node lives on the heap, so this pointer stays good when the parent's vector of
            // kids grows.
            Node* raw = n.get();
            stack.back()->kids.push_back(std::move(n));
            stack.push_back(raw);
        } else if (r.isEndElement()) {
            stack.pop_back();
        } else if (r.isCharacters() && !r.isWhitespace()) {
            stack.back()->text += r.text();
        } else if (r.isCharacters()) {
            stack.back()->text += r.text(); // whitespace inside a value is kept
        }
    }
    // A parse error also ends the loop, so it must be checked here before the partial tree is
    // used.
    if (r.hasError())
        throw SimError(QStringLiteral("request is not XML: %1").arg(r.errorString()));
    return root;
}

// Checks the envelope, method and parameter list before reading any value; each violation throws
// SimError with a text that handle puts into the fault.
ProviderCallRecord parseCall(const QByteArray& body) {
    auto root = parseXml(body);
    if (root->kids.empty() || root->kids[0]->name != QLatin1String("Envelope") ||
        root->kids[0]->ns != kEnv)
        throw SimError(QStringLiteral("no SOAP envelope"));
    const Node* bodyNode = nullptr;
    for (const auto& k : root->kids[0]->kids)
        if (k->name == QLatin1String("Body") && k->ns == kEnv)
            bodyNode = k.get();
    if (!bodyNode || bodyNode->kids.empty())
        throw SimError(QStringLiteral("no method element in the Body"));
    const Node& m = *bodyNode->kids[0];
    if (m.ns != ProviderService::kNamespace)
        throw SimError(
            QStringLiteral("method namespace '%1' is not the application-server one").arg(m.ns));
    // The encoding style may stand on the Body or on the method element.
    const bool encoded = bodyNode->attrs.value(kEnv, QStringLiteral("encodingStyle")) == kEnc ||
                         m.attrs.value(kEnv, QStringLiteral("encodingStyle")) == kEnc;
    if (!encoded)
        throw SimError(QStringLiteral("no SOAP encodingStyle"));

    ProviderCallRecord call;
    call.method = m.name;
    QStringList expected;
    if (call.method == QLatin1String("SAS_GetRecords"))
        expected = {QStringLiteral("ProviderName"), QStringLiteral("Count"),
                    QStringLiteral("Options"),      QStringLiteral("CommandText"),
                    QStringLiteral("Params"),       QStringLiteral("OwnerData")};
    else if (call.method == QLatin1String("SAS_Execute"))
        expected = {QStringLiteral("ProviderName"), QStringLiteral("CommandText"),
                    QStringLiteral("Params"), QStringLiteral("OwnerData")};
    else
        throw SimError(QStringLiteral("unknown method %1").arg(call.method));
    QStringList got;
    for (const auto& k : m.kids)
        got.append(k->name);
    // Names, order and count must all agree. The child lookups below depend on this: they
    // dereference their result without testing for null.
    if (got != expected)
        throw SimError(QStringLiteral("%1 parameters are (%2), expected (%3)")
                           .arg(call.method, got.join(u','), expected.join(u',')));

    const auto intOf = [](const Node* n, const char* what) {
        bool ok = false;
        const int v = n->text.trimmed().toInt(&ok);
        // Both the number and its declared type must fit; a valid number marked xsd:string is
        // refused.
        if (!ok || n->xsiType() != QLatin1String("xsd:int"))
            throw SimError(QStringLiteral("%1 is not an xsd:int").arg(QLatin1String(what)));
        return v;
    };
    call.provider = m.child(QStringLiteral("ProviderName"))->text;
    // SAS_Execute carries neither Count nor Options, so looking them up for it would give null.
    if (call.method == QLatin1String("SAS_GetRecords")) {
        call.count = intOf(m.child(QStringLiteral("Count")), "Count");
        call.options = intOf(m.child(QStringLiteral("Options")), "Options");
    }
    const Node* params = m.child(QStringLiteral("Params"));
    // A null Params element means a call without parameters and leaves the list empty.
    if (!params->nil()) {
        if (params->attrs.value(ProviderService::kNamespace, QStringLiteral("VarArrayType")) !=
            QLatin1String("8204"))
            throw SimError(QStringLiteral("Params is not a Variant array"));
        for (const auto& item : params->kids) {
            if (item->attrs.value(ProviderService::kNamespace, QStringLiteral("VarArrayType")) !=
                QLatin1String("8204"))
                throw SimError(QStringLiteral("a packed parameter is not a Variant array"));
            // The elements are taken by position: name, value, data type, parameter type. The last
            // two may be missing; elementCount keeps how many were sent.
            if (item->kids.size() < 2)
                throw SimError(QStringLiteral("a packed parameter has no name and value"));
            ProviderParamRecord p;
            p.elementCount = int(item->kids.size());
            p.name = item->kids[0]->text;
            const Node& v = *item->kids[1];
            // Keeps Null apart from an empty string, since both have empty text; a null value gets
            // no type.
            p.nil = v.nil();
            p.xsiType = p.nil ? QString() : v.xsiType();
            p.value = v.text;
            bool ok = true;
            if (item->kids.size() > 2)
                p.dataType = item->kids[2]->text.toInt(&ok);
            // Tried only if the data type parsed, because a good number here would otherwise
            // overwrite the earlier failure in ok.
            if (ok && item->kids.size() > 3)
                p.paramType = item->kids[3]->text.toInt(&ok);
            if (!ok)
                throw SimError(
                    QStringLiteral("parameter %1: DataType/ParamType not integers").arg(p.name));
            call.params.append(p);
        }
    }
    return call;
}

// Type names are case-sensitive. An unknown one throws with the fixture's place in the message, so
// a typing slip shows up at load time.
table::FieldType typeOf(const QString& t, const QString& origin) {
    using FT = table::FieldType;
    static const QHash<QString, FT> types = {{QStringLiteral("Integer"), FT::Integer},
                                             {QStringLiteral("String"), FT::String},
                                             {QStringLiteral("WideString"), FT::WideString},
                                             {QStringLiteral("Float"), FT::Float},
                                             {QStringLiteral("Currency"), FT::Currency},
                                             {QStringLiteral("Boolean"), FT::Boolean},
                                             {QStringLiteral("Date"), FT::Date}};
    if (!types.contains(t))
        throw std::runtime_error(
            QStringLiteral("%1: unknown type '%2'").arg(origin, t).toStdString());
    return types.value(t);
}

QVariant cellValue(const table::FieldDef& f, const QString& cell, const QString& origin) {
    using FT = table::FieldType;
    // An empty cell is a null value whatever the type, so a fixture cannot hold an empty string as
    // distinct from null.
    if (cell.isEmpty())
        return {};
    bool ok = true;
    QVariant v;
    switch (f.type) {
    case FT::Integer:
        v = cell.toInt(&ok);
        break;
    case FT::Float:
    case FT::Currency:
        v = cell.toDouble(&ok);
        break;
    case FT::Boolean:
        // "1" and "true" in any letter case are true; other text counts as false and raises no
        // error.
        v = cell == QLatin1String("1") ||
            cell.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        break;
    case FT::Date: {
        // Day and month need two digits: "05.03.2024" is read as 5 March, while "5.3.2024" is
        // refused.
        const QDate d = QDate::fromString(cell, QStringLiteral("dd.MM.yyyy"));
        ok = d.isValid();
        v = d;
        break;
    }
    default:
        v = cell;
    }
    if (!ok)
        throw std::runtime_error(QStringLiteral("%1: '%2' does not fit field %3")
                                     .arg(origin, cell, f.name)
                                     .toStdString());
    return v;
}

// "name:type[:direction]" cells as "name:type direction".
QStringList declaredParams(const QStringList& cells, const QString& where) {
    // These words are the ones typeName and directionName produce, so paramsMismatch can compare
    // declarations with calls as plain text.
    static const QStringList types = {QStringLiteral("integer"), QStringLiteral("string"),
                                      QStringLiteral("widestring"), QStringLiteral("cursor")};
    static const QStringList directions = {QStringLiteral("in"), QStringLiteral("out"),
                                           QStringLiteral("inout")};
    QStringList out;
    for (const QString& raw : cells) {
        const QString cell = raw.trimmed();
        // Skipping empty cells lets a line end in extra tabs, and makes a bare "!params" declare a
        // call with no parameters.
        if (cell.isEmpty())
            continue;
        const QStringList parts = cell.split(u':');
        const QString type = parts.value(1);
        // The direction defaults to out for a cursor and in for the rest: "gofirst:integer"
        // becomes "gofirst:integer in". value() gives an empty string for a missing type part,
        // which the test below refuses.
        const QString direction = parts.value(
            2, type == QLatin1String("cursor") ? QStringLiteral("out") : QStringLiteral("in"));
        if (parts.size() < 2 || parts.size() > 3 || !types.contains(type) ||
            !directions.contains(direction))
            throw std::runtime_error(
                QStringLiteral("%1: parameter '%2' is not name:type[:direction]")
                    .arg(where, cell)
                    .toStdString());
        out.append(QStringLiteral("%1:%2 %3").arg(parts[0], type, direction));
    }
    return out;
}

// A null variant is written as xsi:nil without a type. With integer set, the value is converted by
// toInt, so text that is no number goes out as 0.
void writeValue(QXmlStreamWriter& w, const QString& name, const QVariant& v, bool integer) {
    w.writeStartElement(name);
    if (v.isNull()) {
        w.writeAttribute(QStringLiteral("xsi:nil"), QStringLiteral("true"));
    } else {
        w.writeAttribute(QStringLiteral("xsi:type"),
                         integer ? QStringLiteral("xsd:int") : QStringLiteral("xsd:string"));
        w.writeCharacters(integer ? QString::number(v.toInt()) : v.toString());
    }
    w.writeEndElement();
}

// A null packet leaves out both the return and RecsOut elements, as for SAS_Execute; null
// outValues leave out Params. OwnerData is written as null in both cases.
QByteArray buildAnswer(const ProviderCallRecord& call, const QByteArray* packet, int recsOut,
                       const QList<QVariant>* outValues) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Namespaces declared before the first start tag land on the Envelope. The xsi and xsd
    // prefixes must be fixed here because attributes such as "xsi:type" are later written as
    // literal text.
    w.writeNamespace(kEnv, QStringLiteral("SOAP-ENV"));
    w.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema"), QStringLiteral("xsd"));
    w.writeNamespace(kXsi, QStringLiteral("xsi"));
    w.writeNamespace(kEnc, QStringLiteral("SOAP-ENC"));
    w.writeStartElement(kEnv, QStringLiteral("Envelope"));
    w.writeStartElement(kEnv, QStringLiteral("Body"));
    // Must follow the Body's start tag directly, while that tag is still open, so that NS1 is
    // declared on the Body.
    w.writeNamespace(ProviderService::kNamespace, QStringLiteral("NS1"));
    w.writeAttribute(kEnv, QStringLiteral("encodingStyle"), kEnc);
    w.writeStartElement(ProviderService::kNamespace, call.method + QStringLiteral("Response"));
    if (packet) {
        w.writeStartElement(QStringLiteral("return"));
        w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("xsd:base64Binary"));
        w.writeAttribute(ProviderService::kNamespace, QStringLiteral("VarArrayType"),
                         QStringLiteral("8209"));
        w.writeCharacters(QString::fromLatin1(packet->toBase64()));
        w.writeEndElement();
        writeValue(w, QStringLiteral("RecsOut"), recsOut, true);
    }
    if (outValues) {
        w.writeStartElement(QStringLiteral("Params"));
        w.writeAttribute(ProviderService::kNamespace, QStringLiteral("VarArrayType"),
                         QStringLiteral("8204"));
        // outValues is read by the same index as call.params, so it must have one entry per
        // parameter. Each goes back in the layout parseCall reads: name, value, data type,
        // parameter type.
        for (int i = 0; i < call.params.size(); ++i) {
            const ProviderParamRecord& p = call.params[i];
            w.writeStartElement(QStringLiteral("V"));
            w.writeAttribute(ProviderService::kNamespace, QStringLiteral("VarArrayType"),
                             QStringLiteral("8204"));
            writeValue(w, QStringLiteral("V"), p.name, false);
            // Data type 3 is the integer one, as in typeName; other values are sent as strings.
            writeValue(w, QStringLiteral("V"), (*outValues)[i], p.dataType == 3);
            writeValue(w, QStringLiteral("V"), p.dataType, true);
            writeValue(w, QStringLiteral("V"), p.paramType, true);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("OwnerData"));
    w.writeAttribute(QStringLiteral("xsi:nil"), QStringLiteral("true"));
    w.writeEndElement();
    // Closes the elements still open: the Response, the Body and the Envelope.
    w.writeEndDocument();
    return out;
}

} // namespace

// An unlisted code is returned as its number, so it appears in messages and matches no type a
// fixture can declare.
QString ProviderParamRecord::typeName() const {
    switch (dataType) {
    case 1:
        return QStringLiteral("string");
    case 3:
        return QStringLiteral("integer");
    case 22:
        return QStringLiteral("cursor");
    case 24:
        return QStringLiteral("widestring");
    default:
        return QString::number(dataType);
    }
}

QString ProviderParamRecord::directionName() const {
    switch (paramType) {
    case 1:
        return QStringLiteral("in");
    case 2:
        return QStringLiteral("out");
    case 3:
        return QStringLiteral("inout");
    default:
        return QString::number(paramType);
    }
}

// Ignores letter case and gives the first match. The pointer leads into params and is null when
// the call has no such parameter.
const ProviderParamRecord* ProviderCallRecord::param(const QString& name) const {
    for (const ProviderParamRecord& p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

QString ProviderCallRecord::describe() const {
    QStringList ps;
    // Yields text such as "gofirst:integer in='1'", with a bare Null for null values. The several
    // values go to one arg call, which fills all places in a single pass, so a "%1" inside a value
    // is not replaced.
    for (const ProviderParamRecord& p : params)
        ps.append(QStringLiteral("%1:%2 %3=%4")
                      .arg(p.name, p.typeName(), p.directionName(),
                           p.nil ? QStringLiteral("Null") : u'\'' + p.value + u'\''));
    return QStringLiteral("%1 %2(%3)").arg(method, provider, ps.join(QStringLiteral(", ")));
}

namespace {

// SQL LIKE: "%" any run of characters, "_" one character, letter case ignored.
bool likeMatches(const QString& pattern, const QString& text) {
    // Translates the pattern character by character, escaping whatever is not a wildcard, so a dot
    // in it stands for a dot. There is no way to write a literal "%" or "_".
    QString rx;
    for (const QChar c : pattern) {
        if (c == u'%')
            rx += QStringLiteral(".*");
        else if (c == u'_')
            rx += u'.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the pattern cover the whole text: "10%" matches "100" but not "210". The dot
    // option lets "%" run across line breaks.
    const QRegularExpression re(QRegularExpression::anchoredPattern(rx),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    return re.match(text).hasMatch();
}

} // namespace

// The handler holds this object's address, so the service must outlive the simulator's use of it.
ProviderService::ProviderService(ExchangeSim& sim, const QString& path) : sim_(sim) {
    sim_.addHandler(path, kAction, [this](const HttpRequest& r) { return handle(r); });
    // Logging to a file is switched on by this variable, read once at construction; when it is
    // unset or empty, logFile_ stays empty and handle writes no file.
    const QString dir = qEnvironmentVariable("EXCHANGE_SIM_LOG");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        logFile_ = QDir(dir).filePath(QStringLiteral("provider-calls.log"));
    }
}

// Reads directive lines, one header and then rows. In the header "@name" marks a selector column
// and "name:type[:size]" a field, in any mixture. For example, "@id", "price:Float" and the row
// "7", "12.5" give a row with 12.5 that is chosen when parameter id is 7.
FixtureTable ProviderService::parseFixture(const QString& text, const QString& origin) {
    FixtureTable t;
    QList<int> fieldColumns;
    QList<int> selectorColumns;
    bool header = true;
    int lineNo = 0;
    for (const QString& raw : text.split(u'\n')) {
        // Counts skipped lines too, so the number in an error message is the real line in the
        // fixture.
        ++lineNo;
        QString line = raw;
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A line of nothing but tabs also counts as blank, so a row whose cells are all empty
        // cannot be written.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cells = line.split(u'\t');
        const QString where = QStringLiteral("%1:%2").arg(origin).arg(lineNo);
        // Each "!params" line adds one more accepted parameter list. Directives are recognised
        // before the header test, so they may stand anywhere in the text.
        if (cells.front().trimmed() == QLatin1String("!params")) {
            t.checksParams = true;
            t.params.append(declaredParams(cells.mid(1), where));
            continue;
        }
        if (cells.front().trimmed() == QLatin1String("!like")) {
            if (cells.size() < 3)
                throw std::runtime_error(QStringLiteral("%1: !like needs a parameter and a field")
                                             .arg(where)
                                             .toStdString());
            // The field name is not checked here; in select, a field that does not exist is
            // treated as empty text.
            t.likes.append({cells[1].trimmed(), cells[2].trimmed()});
            continue;
        }
        if (header) {
            header = false;
            for (int i = 0; i < cells.size(); ++i) {
                const QString c = cells[i].trimmed();
                if (c.startsWith(u'@')) {
                    t.selectors.append(c.mid(1));
                    // Remembers the position in the line, since selectors and fields may alternate
                    // and are stored apart.
                    selectorColumns.append(i);
                    continue;
                }
                const QStringList parts = c.split(u':');
                if (parts.size() < 2)
                    throw std::runtime_error(
                        QStringLiteral("%1: column '%2' lacks a type").arg(where, c).toStdString());
                t.fields.emplace_back(parts[0], typeOf(parts[1], where),
                                      parts.size() > 2 ? parts[2].toInt() : 0);
                fieldColumns.append(i);
            }
            continue;
        }
        QStringList selectors;
        // A short row is filled up with empty cells. Selector cells are not trimmed, so stray
        // spaces take part in the comparison.
        for (int c : selectorColumns)
            selectors.append(c < cells.size() ? cells[c] : QString());
        table::Row row;
        for (int k = 0; k < fieldColumns.size(); ++k) {
            const int c = fieldColumns[k];
            row.push_back(
                cellValue(t.fields[size_t(k)], c < cells.size() ? cells[c] : QString(), where));
        }
        // selectorValues and rows grow together; the same index must address both in select.
        t.selectorValues.append(selectors);
        t.rows.push_back(std::move(row));
    }
    return t;
}

// The file name without its last suffix is the provider name: "frm_goods_OP.tsv" serves
// "frm_goods_OP". An unreadable or malformed file throws, and the tables set before it remain.
void ProviderService::loadFixtures(const QString& dir) {
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    for (const QFileInfo& fi : files) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("cannot read %1").arg(fi.filePath()).toStdString());
        setTable(fi.completeBaseName(),
                 parseFixture(QString::fromUtf8(f.readAll()), fi.fileName()));
    }
}

// Drops scripted faults, raw packets and dropped Params; fixture tables and recorded calls are
// kept.
void ProviderService::clearScripts() {
    failing_.clear();
    rawPackets_.clear();
    dropParams_.clear();
}

// Finds the newest call whose provider name matches exactly. Use the pointer before the next
// request, since handle appends to calls_.
const ProviderCallRecord* ProviderService::lastCall(const QString& provider) const {
    for (auto it = calls_.crbegin(); it != calls_.crend(); ++it)
        if (it->provider == provider)
            return &*it;
    return nullptr;
}

// Creates the table if the provider has none, though without fields. The caller must pass one
// selector value per selector and the cells in field order, as select indexes them without
// checking.
void ProviderService::addRow(const QString& provider, const QStringList& selectorValues,
                             table::Row row) {
    FixtureTable& t = tables_[provider];
    t.selectorValues.append(selectorValues);
    t.rows.push_back(std::move(row));
}

// Keeps the rows that satisfy all selectors and all LIKE filters, in fixture order, and then cuts
// out one page if asked to.
std::vector<table::Row> ProviderService::select(const FixtureTable& t,
                                                const ProviderCallRecord& call, bool page) const {
    std::vector<table::Row> rows;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        bool match = true;
        for (int s = 0; s < t.selectors.size() && match; ++s) {
            const QString want = t.selectorValues[qsizetype(r)][s];
            // "*" accepts any value, even when the call lacks the parameter.
            if (want == QLatin1String("*"))
                continue;
            const ProviderParamRecord* p = call.param(t.selectors[s]);
            // "|" separates alternatives: "1|5" matches 1 or 5. A null parameter compares as empty
            // text, so an empty cell or "|5" accepts it, while a parameter missing from the call
            // matches neither.
            match = p && want.split(u'|').contains(p->nil ? QString() : p->value);
        }
        for (const auto& [param, field] : t.likes) {
            if (!match)
                break;
            const ProviderParamRecord* p = call.param(param);
            // A filter that is missing, null or empty does not narrow the rows, unlike a selector.
            if (p == nullptr || p->nil || p->value.isEmpty())
                continue;
            int col = -1;
            for (size_t i = 0; i < t.fields.size(); ++i)
                if (t.fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
                    col = int(i);
            const QVariant cell = col < 0 ? QVariant() : t.rows[r][size_t(col)];
            QString text = cell.isNull() ? QString() : cell.toString();
            // Numbers are compared in the form with a decimal comma: 12.5 becomes "12,5", so the
            // pattern "12,%" finds it.
            if (cell.typeId() == QMetaType::Double)
                text.replace(u'.', u',');
            match = likeMatches(p->value, text);
        }
        if (match)
            rows.push_back(t.rows[r]);
    }
    const ProviderParamRecord* first = call.param(QStringLiteral("gofirst"));
    const ProviderParamRecord* last = call.param(QStringLiteral("golast"));
    // Both bounds must be present. They count from 1 and are inclusive: 11 and 20 give the
    // eleventh to the twentieth row, or fewer at the end. A start below 1 is raised to 1; a last
    // bound that is no number reads as 0 and gives no rows.
    if (page && first && last) {
        const int from = qMax(1, first->value.toInt());
        const int to = last->value.toInt();
        std::vector<table::Row> paged;
        for (int i = from; i <= to && i <= int(rows.size()); ++i)
            paged.push_back(rows[size_t(i - 1)]);
        return paged;
    }
    return rows;
}

QVariant ProviderService::outputValue(const ProviderCallRecord& call,
                                      const ProviderParamRecord& p) const {
    // This provider takes its count from the rows of another, frm_goods_OP, filtered by the same
    // parameters. Paging is off, so the count is the full total and not the size of a page.
    if (call.provider == QLatin1String("oqCountGoods_OP") && p.name == QLatin1String("viCount")) {
        const auto it = tables_.constFind(QStringLiteral("frm_goods_OP"));
        return it == tables_.constEnd() ? 0 : int(select(*it, call, false).size());
    }
    const auto it = tables_.constFind(call.provider);
    if (it == tables_.constEnd())
        return 0;
    // For other providers the value comes from the first matching row, in the column named like
    // the parameter. Without a table, column or row the answer is 0.
    int col = -1;
    for (size_t i = 0; i < it->fields.size(); ++i)
        if (it->fields[i].name.compare(p.name, Qt::CaseInsensitive) == 0)
            col = int(i);
    const std::vector<table::Row> rows = select(*it, call, false);
    if (col < 0 || rows.empty())
        return 0;
    return rows.front()[size_t(col)];
}

// Returns an empty string when the call is acceptable, which includes providers without a fixture
// or without a "!params" line.
QString ProviderService::paramsMismatch(const ProviderCallRecord& call) const {
    const auto it = tables_.constFind(call.provider);
    if (it == tables_.constEnd() || !it->checksParams)
        return QString();
    QStringList got;
    for (const ProviderParamRecord& p : call.params)
        got.append(QStringLiteral("%1:%2 %3").arg(p.name, p.typeName(), p.directionName()));
    // The whole list must equal one of the declared ones, so order, count and the letter case of
    // names all matter.
    if (!it->params.contains(got)) {
        QStringList expected;
        for (const QStringList& one : it->params)
            expected.append(u'(' + one.join(QStringLiteral(", ")) + u')');
        return QStringLiteral("%1: parameters (%2), expected %3")
            .arg(call.provider, got.join(QStringLiteral(", ")),
                 expected.join(QStringLiteral(" or ")));
    }
    for (const ProviderParamRecord& p : call.params) {
        bool ok = true;
        // The declared type is just a label on the wire, so the text of integer inputs is parsed
        // too. Null is let through; a number too large for int is refused.
        if (p.dataType == 3 && p.paramType == 1 && !p.nil)
            p.value.trimmed().toInt(&ok);
        if (!ok)
            return QStringLiteral("%1: parameter %2 is not an integer: '%3'")
                .arg(call.provider, p.name, p.value);
    }
    return QString();
}

HttpResponse ProviderService::handle(const HttpRequest& request) {
    ProviderCallRecord call;
    // A request that cannot be parsed is refused here and leaves no entry in calls_ or the log.
    try {
        checkSoapHeaders(request);
        call = parseCall(request.body);
    } catch (const SimError& e) {
        sim_.reject(e.message());
        return soapFault(QStringLiteral("SOAP-ENV:Client"), e.message());
    }
    // Recorded before the checks that follow, so calls refused for their parameters or failed on
    // purpose are still listed.
    calls_.append(call);
    const QString line = call.describe();
    log_.append(line);
    if (!logFile_.isEmpty()) {
        // Opened and closed for each call, so the line is in the file once the call is answered. A
        // file that cannot be opened does not affect the answer.
        QFile f(logFile_);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(line.toUtf8() + '\n');
    }
    // Comes before the scripted failure, so wrong parameters are reported even for a provider set
    // to fail.
    if (const QString wrong = paramsMismatch(call); !wrong.isEmpty()) {
        sim_.reject(wrong);
        return soapFault(QStringLiteral("SOAP-ENV:Client"), wrong);
    }
    if (failing_.contains(call.provider))
        return soapFault(QStringLiteral("SOAP-ENV:Server"), failing_.value(call.provider));

    QList<QVariant> values;
    for (const ProviderParamRecord& p : call.params) {
        // Out and inout parameters get a computed value. Inputs and cursors, data type 22, return
        // what the client sent, which keeps the list in step with call.params.
        const bool output = (p.paramType == 2 || p.paramType == 3) && p.dataType != 22;
        values.append(output ? outputValue(call, p) : (p.nil ? QVariant() : QVariant(p.value)));
    }
    // A null pointer makes buildAnswer leave out the Params element for providers listed in
    // dropParams_.
    const QList<QVariant>* outs = dropParams_.contains(call.provider) ? nullptr : &values;
    if (call.method == QLatin1String("SAS_Execute"))
        return soapAnswer(buildAnswer(call, nullptr, 0, outs));

    QByteArray packet;
    int recs = 0;
    // A raw packet is sent as given, ahead of any fixture, and its record count stays 0.
    if (rawPackets_.contains(call.provider)) {
        packet = rawPackets_.value(call.provider);
    } else {
        const auto it = tables_.constFind(call.provider);
        // A provider without fixture rows answers with an empty one-column set.
        FixtureTable empty;
        empty.fields = {table::FieldDef(QStringLiteral("id"), table::FieldType::Integer)};
        const FixtureTable& t = it == tables_.constEnd() ? empty : *it;
        // Paging is on here, so recs counts the rows of this page and not all the matches.
        const std::vector<table::Row> rows = select(t, call, true);
        recs = int(rows.size());
        packet = table::encodeBinaryPacket(t.fields, {}, rows);
    }
    return soapAnswer(buildAnswer(call, &packet, recs, outs));
}

} // namespace arb::sim
