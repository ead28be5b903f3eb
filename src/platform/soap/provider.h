#pragma once
// Provider datasets over the application-server SOAP interface: a table
// whose rows come from a named provider on the exchange, opened with
// SAS_GetRecords and an ordered, typed parameter list; a provider can also be
// executed (SAS_Execute) for its output parameters only.
//
// Failures are not handled here: a transport error, a fault, an unreadable
// data packet or a missing output parameter raises to the caller, and the
// dataset is then closed and empty (never half-filled).

#include "platform/soap/http_transport.h"
#include "platform/soap/soap_error.h"
#include "platform/table/table.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace arb::soap {

// Namespace and the one SOAPAction of every application-server call.
inline const QString kAppServerNs = QStringLiteral("http://www.borland.com/namespaces/Types");
inline const QString kAppServerAction =
    QStringLiteral("http://www.borland.com/namespaces/Types-IAppServerSOAP");

// Parameter types as the server knows them; the wire carries the class
// library's field-type ordinal.
enum class ParamDataType { String, WideString, Integer, Cursor };
enum class ParamDirection { Input, Output, InputOutput };

int wireDataType(ParamDataType t);   // 1, 24, 3, 22
int wireParamType(ParamDirection d); // 1, 2, 3

struct ProviderParam {
    QString name;
    ParamDataType type = ParamDataType::String;
    ParamDirection direction = ParamDirection::Input;
    QVariant value; // null QVariant: Null

    bool isOutput() const { return direction != ParamDirection::Input; }
};

// The name of the output cursor that carries the result rows.
inline const QString kCursorParam = QStringLiteral("vpCursor");

// A provider-level failure that is neither a transport nor a SOAP error: an
// output parameter the answer does not carry, a parameter not declared.
class ProviderError : public SoapError {
public:
    using SoapError::SoapError;
};

// The SOAP data connection: every provider dataset of a connection goes
// through its transport (address, proxy, after-receive hook).
class ProviderConnection {
public:
    explicit ProviderConnection(std::shared_ptr<HttpTransport> transport);

    HttpTransport& transport() { return *transport_; }
    void setTransport(std::shared_ptr<HttpTransport> t) { transport_ = std::move(t); }

    // SAS_GetRecords for all records with metadata; returns the data packet
    // and sets the output parameters from the answer.
    QByteArray getRecords(const QString& providerName, QList<ProviderParam>& params);
    // SAS_Execute; sets the output parameters from the answer.
    void execute(const QString& providerName, QList<ProviderParam>& params);

private:
    std::shared_ptr<HttpTransport> transport_;
};

// The packed form of a parameter list (a Variant array of
// [Name, Value, DataType, ParamType, Size, Precision, NumericScale]); Null
// when the list is empty.
SoapValue packParams(const QList<ProviderParam>& params);

class ProviderDataSet : public table::Table {
    Q_OBJECT
public:
    ProviderDataSet(const QString& name, QString providerName, QObject* parent = nullptr);

    const QString& providerName() const { return providerName_; }
    void setProviderName(const QString& p) { providerName_ = p; }
    ProviderConnection* remoteServer() const { return connection_; }
    void setRemoteServer(ProviderConnection* c) { connection_ = c; }

    // ---- parameters, in the order the server expects them
    QList<ProviderParam>& params() { return params_; }
    const QList<ProviderParam>& params() const { return params_; }
    void clearParams() { params_.clear(); }
    ProviderParam& createParam(const QString& name, ParamDataType type, ParamDirection direction);
    ProviderParam* findParam(const QString& name);   // case-insensitive
    ProviderParam& paramByName(const QString& name); // ProviderError when not declared
    void setParamValue(const QString& name, const QVariant& value) {
        paramByName(name).value = value;
    }
    QVariant paramValue(const QString& name) { return paramByName(name).value; }

    // Fetches the rows with the current parameters. Does nothing when the
    // dataset is already open (close it first to reload). On any failure the
    // dataset stays closed and empty and the error propagates.
    void open();
    // Runs the provider once; the output parameters take the answer's values.
    void execute();

private:
    QString providerName_;
    ProviderConnection* connection_ = nullptr;
    QList<ProviderParam> params_;
};

} // namespace arb::soap
