#include "platform/soap/soap_value.h"

namespace arb::soap {

SoapValue SoapValue::structure(const QList<SoapParam>& children) {
    SoapValue v(SoapType::Struct, {});
    v.children_ = std::make_shared<QList<SoapParam>>(children);
    return v;
}

SoapValue SoapValue::object(const SoapObjectType& type, const QList<SoapParam>& properties) {
    SoapValue v(SoapType::Object, {});
    v.objectType_ = &type;
    v.children_ = std::make_shared<QList<SoapParam>>(properties);
    return v;
}

SoapValue SoapValue::objectArray(const SoapObjectType& itemType, const QList<SoapValue>& items) {
    SoapValue v(SoapType::ObjectArray, {});
    v.objectType_ = &itemType;
    v.items_ = std::make_shared<QList<SoapValue>>(items);
    return v;
}

const QList<SoapValue>& SoapValue::items() const {
    static const QList<SoapValue> none;
    return items_ ? *items_ : none;
}

SoapValue SoapValue::property(const QString& name) const {
    for (const SoapParam& p : children())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    return {};
}

const SoapField* SoapObjectType::field(const QString& n) const {
    for (const SoapField& f : fields)
        if (f.name.compare(n, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString SoapValue::toString() const { return data_.toString(); }
qint32 SoapValue::toInt() const { return data_.toInt(); }
qint64 SoapValue::toInt64() const { return data_.toLongLong(); }
double SoapValue::toDouble() const { return data_.toDouble(); }
bool SoapValue::toBool() const { return data_.toBool(); }
QStringList SoapValue::toStringList() const { return data_.toStringList(); }
QByteArray SoapValue::toBytes() const { return data_.toByteArray(); }

const QList<SoapParam>& SoapValue::children() const {
    static const QList<SoapParam> none;
    return children_ ? *children_ : none;
}

const QString* SoapNode::attribute(const QString& ns, const QString& localName) const {
    for (const Attr& a : attributes)
        if (a.name == localName && a.nsUri == ns)
            return &a.value;
    return nullptr;
}

QString SoapNode::xsiType() const {
    const QString* t = attribute(kXsiNs, QStringLiteral("type"));
    return t ? *t : QString();
}

bool SoapNode::isNil() const {
    for (const char* n : {"nil", "NULL", "null"}) {
        const QString* v = attribute(kXsiNs, QString::fromLatin1(n));
        if (v) {
            const QString t = v->trimmed();
            if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString SoapNode::id() const {
    const QString* v = attribute(QString(), QStringLiteral("id"));
    return v ? *v : QString();
}

QString SoapNode::href() const {
    const QString* v = attribute(QString(), QStringLiteral("href"));
    return v ? *v : QString();
}

const SoapNode* SoapNode::child(const QString& localName) const {
    for (const auto& c : children)
        if (c->name.compare(localName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

} // namespace arb::soap
