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
    QStringList itemHrefs;   // href of each item ("" for an inline one)
    bool itemsTyped = false; // some item carries xsi:type
    QString href;
};

// A multi-ref element of the Body (a remotable object written once with an
// id and referenced by href="#id").
struct SimMultiRef {
    QString id;
    QString nsUri, name;       // the element
    QString typeNs, typeLocal; // its xsi:type
    QList<SimParam> fields;    // the object's properties in order
};

struct SimCall {
    QString nsUri;                // namespace of the method element
    QString method;               // its local name
    bool encodingStyleOk = false; // SOAP-ENC encodingStyle on Body or method element
    QList<SimParam> params;
    QList<SimMultiRef> multiRefs; // Body children after the method element

    const SimMultiRef* multiRef(const QString& href) const; // "#id"; nullptr when unknown

    const SimParam* param(const QString& name) const;
    QString text(const QString& name) const;
    QStringList items(const QString& name) const;
};

// Parses a request body; throws SimError when it is not an RPC request.
SimCall parseRequest(const QByteArray& body);

enum class Kind { Int, String, Double, Float, Boolean, StringArray, Object, ObjectArray };
// The xsi:type a value of the kind is written with ("xsd:double" ...).
QString kindName(Kind k);
struct ObjectSpec;
// A method's signature as the service declares it: its name, its parameters
// in order (name, type, whether it is passed in and out) and its result type.
struct ParamSignature {
    QString name;
    Kind kind;
    bool inOut = false;
    const ObjectSpec* object = nullptr; // Object, ObjectArray: the class
};
// A remotable class: its registered namespace, XML type name and properties.
struct ObjectSpec {
    QString nsUri;
    QString name;
    QList<ParamSignature> fields;
};
struct MethodSignature {
    QString name;
    QList<ParamSignature> params;
    std::optional<Kind> result;
};

// Checks namespace, method, parameter names and order, xsi types, array
// types and lengths, and the value texts; objects must be references to
// multi-ref elements of their class (namespace, type, property names, order
// and types), each multi-ref referenced once; throws SimError.
void validate(const SimCall& call, const QString& nsUri, const MethodSignature& spec);

// A value of an answer element. An object's value is a QVariantMap of its
// properties by name (written in the class's order; absent ones as empty
// values); an array of objects a QVariantList of such maps; an invalid
// QVariant is a nil object.
struct SimOut {
    QString name;
    Kind kind;
    QVariant value;
    const ObjectSpec* object = nullptr;
    QString typeOverride = {}; // written as xsi:type instead of the kind's ("" = the kind's)
};

// The request's value of an object parameter or property as a QVariantMap
// (arrays of objects as a QVariantList), for echoing back.
QVariant objectValue(const SimCall& call, const SimParam& p, const ParamSignature& spec);

// <NS1:methodResponse> with return first (when given) and the outs in order;
// objects as multi-ref Body children after the response element, or inline.
QByteArray buildResponse(const QString& nsUri, const QString& method,
                         const std::optional<SimOut>& ret, const QList<SimOut>& outs,
                         bool inlineObjects = false);
QByteArray buildFault(const QString& faultCode, const QString& faultString);

// Float text as the exchange writes it: "." and up to 15 significant digits.
QString wireDouble(double v);

} // namespace arb::sim
