#include "platform/soap/provider.h"

#include "platform/table/datapacket.h"

namespace arb::soap {

namespace {

// Variant arrays carry VarArrayType in the Borland types namespace:
// 8204 = array of Variant.
SoapValue variantArray(const QList<SoapParam>& items) {
    SoapValue v = SoapValue::structure(items);
    v.withAttribute({kAppServerNs, QStringLiteral("VarArrayType"), QStringLiteral("8204")});
    return v;
}

SoapValue wireValue(const ProviderParam& p) {
    if (p.value.isNull() || p.type == ParamDataType::Cursor)
        return SoapValue::null();
    if (p.type == ParamDataType::Integer)
        return SoapValue::integer(p.value.toInt());
    if (p.type == ParamDataType::WideString)
        return SoapValue::wideString(p.value.toString());
    return SoapValue::string(p.value.toString());
}

SoapParam v(const SoapValue& value) {
    return {QStringLiteral("V"), value, false};
}

QVariant readOutput(const SoapNode* node, const ProviderParam& p, const QString& provider) {
    if (node->isNil())
        return {};
    if (p.type == ParamDataType::Integer) {
        bool ok = false;
        const int value = node->text.trimmed().toInt(&ok);
        if (!ok)
            throw ProviderError(
                QStringLiteral("Output parameter '%1' of provider '%2' is not an integer: '%3'")
                    .arg(p.name, provider, node->text));
        return value;
    }
    return node->text;
}

// Sets every output parameter (the cursor excepted) from the answer's
// packed parameters; one that the answer lacks is an error.
void readOutputs(const SoapAnswer& answer, QList<ProviderParam>& params, const QString& provider) {
    QHash<QString, const SoapNode*> byName;
    if (const SoapNode* packed = answer.find(QStringLiteral("Params"));
        packed && !packed->isNil()) {
        for (const auto& c : packed->children) {
            const SoapNode* item = answer.resolve(c.get());
            if (!item || item->children.size() < 2)
                continue;
            const SoapNode* name = answer.resolve(item->children[0].get());
            const SoapNode* value = answer.resolve(item->children[1].get());
            if (name && value)
                byName.insert(name->text.toUpper(), value);
        }
    }
    QList<QVariant> values;
    for (const ProviderParam& p : params) {
        if (!p.isOutput() || p.type == ParamDataType::Cursor) {
            values.append(p.value);
            continue;
        }
        const SoapNode* node = byName.value(p.name.toUpper());
        if (!node)
            throw ProviderError(
                QStringLiteral("The answer of provider '%1' lacks the output parameter '%2'")
                    .arg(provider, p.name));
        values.append(readOutput(node, p, provider));
    }
    // Only now that every output was read are the parameters changed.
    for (int i = 0; i < params.size(); ++i)
        params[i].value = values[i];
}

SoapParam in(const QString& name, const SoapValue& value) {
    return {name, value, false};
}

} // namespace

int wireDataType(ParamDataType t) {
    switch (t) {
    case ParamDataType::String:
        return 1;
    case ParamDataType::Integer:
        return 3;
    case ParamDataType::Cursor:
        return 22;
    case ParamDataType::WideString:
        return 24;
    }
    return 0;
}

int wireParamType(ParamDirection d) {
    switch (d) {
    case ParamDirection::Input:
        return 1;
    case ParamDirection::Output:
        return 2;
    case ParamDirection::InputOutput:
        return 3;
    }
    return 0;
}

SoapValue packParams(const QList<ProviderParam>& params) {
    if (params.isEmpty())
        return SoapValue::null();
    QList<SoapParam> items;
    for (const ProviderParam& p : params) {
        items.append(v(variantArray({v(SoapValue::wideString(p.name)), v(wireValue(p)),
                                     v(SoapValue::integer(wireDataType(p.type))),
                                     v(SoapValue::integer(wireParamType(p.direction))),
                                     v(SoapValue::integer(0)), v(SoapValue::integer(0)),
                                     v(SoapValue::integer(0))})));
    }
    return variantArray(items);
}

ProviderConnection::ProviderConnection(std::shared_ptr<HttpTransport> transport)
    : transport_(std::move(transport)) {}

QByteArray ProviderConnection::getRecords(const QString& providerName,
                                          QList<ProviderParam>& params) {
    // Params and OwnerData are var parameters: sent, and read back here by
    // name rather than by the transport.
    RpcCall call{QStringLiteral("SAS_GetRecords"),
                 kAppServerNs,
                 kAppServerAction,
                 {in(QStringLiteral("ProviderName"), SoapValue::wideString(providerName)),
                  in(QStringLiteral("Count"), SoapValue::integer(-1)),
                  in(QStringLiteral("Options"), SoapValue::integer(1)),
                  in(QStringLiteral("CommandText"), SoapValue::wideString(QString())),
                  in(QStringLiteral("Params"), packParams(params)),
                  in(QStringLiteral("OwnerData"), SoapValue::null())}};
    RpcResult r = transport_->call(call, std::nullopt);
    const SoapNode* ret = r.answer->result();
    if (!ret)
        throw SoapParseError(
            QStringLiteral("The answer of provider '%1' holds no data packet").arg(providerName));
    const QByteArray packet = r.answer->convert(r.answer->resolve(ret), SoapType::Base64).toBytes();
    readOutputs(*r.answer, params, providerName);
    return packet;
}

void ProviderConnection::execute(const QString& providerName, QList<ProviderParam>& params) {
    RpcCall call{QStringLiteral("SAS_Execute"),
                 kAppServerNs,
                 kAppServerAction,
                 {in(QStringLiteral("ProviderName"), SoapValue::wideString(providerName)),
                  in(QStringLiteral("CommandText"), SoapValue::wideString(QString())),
                  in(QStringLiteral("Params"), packParams(params)),
                  in(QStringLiteral("OwnerData"), SoapValue::null())}};
    RpcResult r = transport_->call(call, std::nullopt);
    readOutputs(*r.answer, params, providerName);
}

ProviderDataSet::ProviderDataSet(const QString& name, QString providerName, QObject* parent)
    : table::Table(name, parent), providerName_(std::move(providerName)) {}

ProviderParam& ProviderDataSet::createParam(const QString& name, ParamDataType type,
                                            ParamDirection direction) {
    params_.append(ProviderParam{name, type, direction, QVariant()});
    return params_.last();
}

ProviderParam* ProviderDataSet::findParam(const QString& name) {
    for (ProviderParam& p : params_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

ProviderParam& ProviderDataSet::paramByName(const QString& name) {
    if (ProviderParam* p = findParam(name))
        return *p;
    throw ProviderError(QStringLiteral("%1: Parameter '%2' not found").arg(tableName(), name));
}

void ProviderDataSet::open() {
    if (active())
        return;
    if (!connection_)
        throw ProviderError(QStringLiteral("%1: Missing remote server").arg(tableName()));
    QList<ProviderParam> params = params_;
    const QByteArray bytes = connection_->getRecords(providerName_, params);
    table::PacketData data =
        table::decodePacket(bytes); // strict: raises before the table is touched
    params_ = params;
    table::applyPacket(*this, std::move(data)); // opens the table
}

void ProviderDataSet::execute() {
    if (!connection_)
        throw ProviderError(QStringLiteral("%1: Missing remote server").arg(tableName()));
    QList<ProviderParam> params = params_;
    connection_->execute(providerName_, params);
    params_ = params;
}

} // namespace arb::soap
