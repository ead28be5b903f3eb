#pragma once
// The fake exchange's own SOAP code: a request parser and checker written
// from soap-wire.md independently of the client's writer (so a fault in one
// is not mirrored by the other), and a writer of answers shaped as the
// exchange's server writes them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace arb::sim {

// A request the fake refuses; the text says what is wrong.
class SimError : public std::runtime_error {
public:
    explicit SimError(const QString& m) : std::runtime_error(m.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// One parameter element of a parsed request; xsi:type and arrayType are
// resolved against the namespace declarations in scope.
struct SimParam {
    QString name;
    QString nsUri;  // the element's own namespace (must be empty: unqualified)
    QString typeNs; // xsi:type resolved: namespace and local part
    QString typeLocal;
    bool nil = false;
    QString text;
    bool isArray = false;
    QString itemTypeNs; // SOAP-ENC:arrayType resolved
    QString itemTypeLocal;
    int declaredLength = -1;
    QStringList items;
    QStringList itemNames;
    bool itemsTyped = false; // some item carries xsi:type
    QString href;
};

struct SimCall {
    QString nsUri;                // namespace of the method element
    QString method;               // its local name
    bool encodingStyleOk = false; // SOAP-ENC encodingStyle on Body or method element
    QList<SimParam> params;

    const SimParam* param(const QString& name) const;
    QString text(const QString& name) const;
    QStringList items(const QString& name) const;
};

// Parses a request body; throws SimError when it is not an RPC request.
SimCall parseRequest(const QByteArray& body);

enum class Kind { Int, String, Double, Float, Boolean, StringArray };
// A method's signature as the service declares it: its name, its parameters
// in order (name, type, whether it is passed in and out) and its result type.
struct ParamSignature {
    QString name;
    Kind kind;
    bool inOut = false;
};
struct MethodSignature {
    QString name;
    QList<ParamSignature> params;
    std::optional<Kind> result;
};

// Checks namespace, method, parameter names and order, xsi types, array
// types and lengths, and the value texts; throws SimError.
void validate(const SimCall& call, const QString& nsUri, const MethodSignature& signature);

// A value of an answer element.
struct SimOut {
    QString name;
    Kind kind;
    QVariant value;
};

// <NS1:methodResponse> with return first (when given) and the outs in order.
QByteArray buildResponse(const QString& nsUri, const QString& method,
                         const std::optional<SimOut>& ret, const QList<SimOut>& outs);
QByteArray buildFault(const QString& faultCode, const QString& faultString);

// Float text as the exchange writes it: "." and up to 15 significant digits.
QString wireDouble(double v);

} // namespace arb::sim
