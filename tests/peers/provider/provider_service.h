#pragma once
// The provider engine of the fake exchange: answers the application-server
// interface (SAS_GetRecords, SAS_Execute) at the loader service's address,
// told apart from the loader by its fixed SOAPAction. Rows come from fixture
// tables per provider name and travel as binary data packets.
//
// Fixture files (<provider>.tsv, tab-separated): '#' starts a comment line;
// the first line names the columns "name:Type[:size]" (Integer, String,
// WideString, Float, Currency, Boolean, Date as dd.mm.yyyy); a column "@param"
// is no field but a selector: a row is served only when the request's
// parameter of that name has the cell's text ("*" matches anything). An
// empty cell is Null. A selector cell may list several texts split by "|"
// ("|7" matches an empty parameter and 7). A line "!like param field" makes
// the parameter a pattern ("%" any run, "_" one character, case ignored)
// the row's field text must match; an empty parameter matches every row.
// A request with gofirst/golast gets that 1-based page
// of the selected rows. An executed provider's output parameters take the
// column of the same name of its first selected row (0 when none), except
// viCount of oqCountGoods_OP, the number of frm_goods_OP rows selected by
// the same parameters. A line "!params name:type[:direction] ..." declares
// the request's parameters; a request that carries none of the declared
// lists is refused with a SOAP fault.
//
// Requests are parsed here with QXmlStreamReader, independently of the
// client's writer. Every call is recorded, and written as one line to
// provider-calls.log in EXCHANGE_SIM_LOG when that is set.

#include "peers/exchange_sim.h"
#include "platform/table/table.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

namespace arb::sim {

struct ProviderParamRecord {
    QString name;
    QString xsiType; // of the value element as written ("xsd:int"), "" when nil
    bool nil = false;
    QString value;
    int dataType = -1;  // field-type ordinal: 1 string, 3 integer, 22 cursor, 24 wide string
    int paramType = -1; // 1 input, 2 output, 3 input-output
    int elementCount = 0;

    QString typeName() const;      // "string", "integer", "cursor", "widestring", or the ordinal
    QString directionName() const; // "in", "out", "inout"
};

struct ProviderCallRecord {
    QString method;   // SAS_GetRecords / SAS_Execute
    QString provider; // ProviderName
    int count = 0;    // Count of SAS_GetRecords
    int options = 0;
    QList<ProviderParamRecord> params;

    const ProviderParamRecord* param(const QString& name) const; // case-insensitive
    QString describe() const; // one line: method provider(name:type dir=value, ...)
};

struct FixtureTable {
    std::vector<table::FieldDef> fields;
    QStringList selectors;             // parameter names of the "@" columns
    QList<QStringList> selectorValues; // per row
    std::vector<table::Row> rows;
    QList<QPair<QString, QString>> likes; // parameter, field
    bool checksParams = false;
    // Declared "name:type direction", in order; one list per "!params" line
    // (a provider that several datasets call with their own parameters has
    // one line each), and a request must carry one of them.
    QList<QStringList> params;
};

class ProviderService {
public:
    static const QString kPath;      // "/soap/Iarbolant_Gate"
    static const QString kAction;    // "http://www.borland.com/namespaces/Types-IAppServerSOAP"
    static const QString kNamespace; // "http://www.borland.com/namespaces/Types"

    explicit ProviderService(ExchangeSim& sim, const QString& path = kPath);

    // Loads every <provider>.tsv of the folder; throws std::runtime_error
    // with file and line for a malformed file.
    void loadFixtures(const QString& dir);
    void setTable(const QString& provider, FixtureTable t) {
        tables_.insert(provider, std::move(t));
    }
    static FixtureTable parseFixture(const QString& text, const QString& origin);
    bool hasTable(const QString& provider) const { return tables_.contains(provider); }
    // Adds a row to a provider's table (lots the fake keeps join the
    // fixture's); the selector texts in the table's selector order.
    void addRow(const QString& provider, const QStringList& selectorValues, table::Row row);

    // A provider that answers with a SOAP fault of this text.
    void failProvider(const QString& provider, const QString& text) {
        failing_.insert(provider, text);
    }
    // A provider whose data packet is replaced by these bytes.
    void setRawPacket(const QString& provider, const QByteArray& bytes) {
        rawPackets_.insert(provider, bytes);
    }
    // A provider whose answer carries no Params element.
    void dropParams(const QString& provider) { dropParams_.insert(provider); }
    void clearScripts();

    const QList<ProviderCallRecord>& calls() const { return calls_; }
    const ProviderCallRecord* lastCall(const QString& provider) const;
    void clearCalls() { calls_.clear(); }
    const QStringList& log() const { return log_; }

private:
    HttpResponse handle(const HttpRequest& request);
    std::vector<table::Row> select(const FixtureTable& t, const ProviderCallRecord& call,
                                   bool page) const;
    QVariant outputValue(const ProviderCallRecord& call, const ProviderParamRecord& p) const;
    // Why the call does not carry the declared parameters; empty when it does.
    QString paramsMismatch(const ProviderCallRecord& call) const;

    ExchangeSim& sim_;
    QHash<QString, FixtureTable> tables_;
    QHash<QString, QString> failing_;
    QHash<QString, QByteArray> rawPackets_;
    QSet<QString> dropParams_;
    QList<ProviderCallRecord> calls_;
    QStringList log_;
    QString logFile_;
};

} // namespace arb::sim
