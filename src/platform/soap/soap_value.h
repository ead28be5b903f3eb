#pragma once
// Values of the generic RPC call: typed parameters as the class library's
// SOAP client writes them (soap-wire.md §4-§6), and the answer's elements.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace arb::soap {

inline const QString kEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString kXsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
inline const QString kEncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
inline const QString kBorlandTypesNs = QStringLiteral("http://www.borland.com/namespaces/Types");

enum class SoapType {
    Null,        // <Name xsi:nil="true"/>
    String,      // Pascal string / AnsiString: xsd:string
    WideString,  // WideString: xsd:string
    Int,         // Integer: xsd:int
    Long,        // Int64: xsd:long
    Double,      // Double: xsd:double, "." separator, 15 significant digits
    Float,       // Single: xsd:float
    Boolean,     // xsd:boolean, true/false
    StringArray, // dynamic array of (wide) strings: inline SOAP-ENC:Array of xsd:string, <item>
    Base64,      // TByteDynArray: xsd:base64Binary
    Struct,      // child elements (e.g. a Variant array of <V> elements, §6); no xsi:type unless set
    Object,      // a remotable object: written as a multi-ref element of its type (§5.4)
    ObjectArray, // dynamic array of remotable objects: inline SOAP-ENC:Array, items multi-ref
};

struct SoapParam;
struct SoapObjectType;

// One published property of a remotable type: its element name and type
// (for Object and ObjectArray the element type as well).
struct SoapField {
    QString name;
    SoapType type;
    const SoapObjectType* objectType = nullptr;
};

// A remotable class as registered: its XML type name, the namespace it was
// registered under ("urn:" + unit unless given) and its properties in order.
struct SoapObjectType {
    QString name;
    QString nsUri;
    QList<SoapField> fields;

    const SoapField* field(const QString& name) const; // case-insensitive
};

// An extra attribute of a value's element, in a namespace of its own (the
// writer declares the namespace on the Body as NS2, NS3 … unless it is the
// interface's namespace, which is NS1).
struct SoapAttribute {
    QString nsUri;
    QString name;
    QString value;
};

class SoapValue {
public:
    SoapValue() = default; // Null

    static SoapValue null() { return {}; }
    static SoapValue string(const QString& v) { return SoapValue(SoapType::String, v); }
    static SoapValue wideString(const QString& v) { return SoapValue(SoapType::WideString, v); }
    static SoapValue integer(qint32 v) { return SoapValue(SoapType::Int, v); }
    static SoapValue int64(qint64 v) { return SoapValue(SoapType::Long, v); }
    static SoapValue real(double v) { return SoapValue(SoapType::Double, v); }
    static SoapValue real32(float v) { return SoapValue(SoapType::Float, v); }
    static SoapValue boolean(bool v) { return SoapValue(SoapType::Boolean, v); }
    static SoapValue stringArray(const QStringList& v) { return SoapValue(SoapType::StringArray, v); }
    static SoapValue bytes(const QByteArray& v) { return SoapValue(SoapType::Base64, v); }
    static SoapValue structure(const QList<SoapParam>& children);
    // An object of a remotable type with its properties (missing ones are
    // written as the type's empty values), and an array of such objects.
    static SoapValue object(const SoapObjectType& type, const QList<SoapParam>& properties);
    static SoapValue objectArray(const SoapObjectType& itemType, const QList<SoapValue>& items);

    SoapType type() const { return type_; }
    bool isNull() const { return type_ == SoapType::Null; }
    const QVariant& data() const { return data_; }

    QString toString() const;       // String/WideString (Null gives "")
    qint32 toInt() const;
    qint64 toInt64() const;
    double toDouble() const;        // Double or Float
    bool toBool() const;
    QStringList toStringList() const;
    QByteArray toBytes() const;
    const QList<SoapParam>& children() const; // Struct and Object: the members
    const QList<SoapValue>& items() const;    // ObjectArray: the objects
    const SoapObjectType* objectType() const { return objectType_; }
    // An Object's property by name (case-insensitive); Null when absent.
    SoapValue property(const QString& name) const;

    // An explicit xsi:type for a Struct value (e.g. none for Variant arrays),
    // and extra attributes (e.g. VarArrayType in the Borland types namespace).
    SoapValue& withXsiType(const QString& qname) { xsiType_ = qname; return *this; }
    SoapValue& withAttribute(const SoapAttribute& a) { attributes_.append(a); return *this; }
    const QString& explicitXsiType() const { return xsiType_; }
    const QList<SoapAttribute>& attributes() const { return attributes_; }

private:
    SoapValue(SoapType t, QVariant d) : type_(t), data_(std::move(d)) {}
    SoapType type_ = SoapType::Null;
    QVariant data_;
    std::shared_ptr<QList<SoapParam>> children_;
    std::shared_ptr<QList<SoapValue>> items_;
    const SoapObjectType* objectType_ = nullptr;
    QString xsiType_;
    QList<SoapAttribute> attributes_;
};

// One parameter of a call, in declaration order. An in-out (Pascal var)
// parameter is sent with its value and read back by name from the answer.
struct SoapParam {
    QString name;
    SoapValue value;
    bool inOut = false;
};

// One element of a parsed answer (namespace-aware, text gathered).
struct SoapNode {
    QString nsUri;
    QString name; // local name
    QString text; // character data directly inside the element
    QList<std::pair<QString, QString>> namespaces; // declarations on it: prefix, uri
    struct Attr {
        QString nsUri;
        QString name;
        QString qualifiedName;
        QString value;
    };
    QList<Attr> attributes;
    std::vector<std::unique_ptr<SoapNode>> children;

    const QString* attribute(const QString& nsUri, const QString& localName) const;
    QString xsiType() const;      // the xsi:type value as written ("xsd:int"), or ""
    bool isNil() const;           // xsi:nil / xsi:NULL / xsi:null with 1/true (any case)
    QString id() const;           // the id attribute, or ""
    QString href() const;         // the href attribute, or ""
    const SoapNode* child(const QString& localName) const; // case-insensitive
};

} // namespace arb::soap
