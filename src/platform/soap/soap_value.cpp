#include "platform/soap/soap_value.h"

namespace arb::soap {

SoapValue SoapValue::structure(const QList<SoapParam>& children) {
    SoapValue v(SoapType::Struct, {});
    v.children_ = std::make_shared<QList<SoapParam>>(children);
    return v;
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
