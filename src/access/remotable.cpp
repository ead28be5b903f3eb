/*
 * Maps the login and certificate records to SOAP values and back, and turns SOAP faults into typed
 * exceptions. A record's Type() describes its name, namespace and fields, ToSoap pairs that
 * description with the current values, and FromSoap reads the fields back by name. Nothing checks
 * these lists against each other here, so a field that is renamed or added has to be changed in
 * all of them together. RaiseRegisteredFault stands apart: it finds the exception class in the
 * fault's detail and throws the matching C++ type.
 */
#include "access/remotable.h"

#include <QXmlStreamReader>

namespace arb::access {

using soap::SoapField;
using soap::SoapObjectType;
using soap::SoapParam;
using soap::SoapType;
using soap::SoapValue;

namespace {
// Namespaces of the two families of types. The descriptors take them on the first call of Type(),
// so Type() must not be called from a static initialiser in another file, where these strings may
// not be set up yet.
const QString kLoginClasses = QStringLiteral("urn:LoginClasses");
const QString kCryptoClasses = QStringLiteral("urn:CryptoClasses");

// The helpers text, integer and real fix the value's kind; the one used in ToSoap has to agree
// with the SoapType given for that field in Type(). Names are passed as plain ASCII literals.
SoapParam text(const char* name, const QString& v) {
    return {QString::fromLatin1(name), SoapValue::wideString(v), false};
}
SoapParam integer(const char* name, int v) {
    return {QString::fromLatin1(name), SoapValue::integer(v), false};
}
SoapParam real(const char* name, double v) {
    return {QString::fromLatin1(name), SoapValue::real(v), false};
}

// Keeps the order of the list and any duplicates.
SoapValue oidArray(const TArrayOfCertificateOIDs& list) {
    QList<SoapValue> items;
    for (const TCertificateOIDRec& r : list)
        items.append(r.ToSoap());
    // The element type is passed separately, so an empty list still says what it is a list of.
    return SoapValue::objectArray(TCertificateOIDRec::Type(), items);
}

// Counterpart of oidArray: one record per item, in the same order, and an empty list for no items.
TArrayOfCertificateOIDs oidsFrom(const SoapValue& v) {
    TArrayOfCertificateOIDs out;
    // The braces fill the record by position, so this depends on OIDName being declared before
    // OIDValue.
    for (const SoapValue& item : v.items())
        out.append({item.property(QStringLiteral("OIDName")).toString(),
                    item.property(QStringLiteral("OIDValue")).toString()});
    return out;
}
} // namespace

const SoapObjectType& TAuthorisationData::Type() {
    // Built once, on the first call, and kept until the program ends, so references and pointers
    // to it stay valid; the initialisation of a local static is also thread-safe. The other Type()
    // methods work the same way.
    static const SoapObjectType t{QStringLiteral("TAuthorisationData"),
                                  kLoginClasses,
                                  {{QStringLiteral("Login"), SoapType::WideString},
                                   {QStringLiteral("Password"), SoapType::WideString},
                                   {QStringLiteral("IDApplication"), SoapType::WideString},
                                   {QStringLiteral("ApplicationVersion"), SoapType::WideString}}};
    return t;
}

// Lists the values in the order of the fields in Type(); the records below keep to the same
// pattern.
SoapValue TAuthorisationData::ToSoap() const {
    return SoapValue::object(Type(), {text("Login", Login), text("Password", Password),
                                      text("IDApplication", IDApplication),
                                      text("ApplicationVersion", ApplicationVersion)});
}

// Differs from TAuthorisationData in its first two fields: a key and its signature take the place
// of login and password, while the application fields are the same.
const SoapObjectType& TAuthorisationDataEDS::Type() {
    static const SoapObjectType t{QStringLiteral("TAuthorisationDataEDS"),
                                  kLoginClasses,
                                  {{QStringLiteral("TempKey"), SoapType::WideString},
                                   {QStringLiteral("TempKeySignature"), SoapType::WideString},
                                   {QStringLiteral("IDApplication"), SoapType::WideString},
                                   {QStringLiteral("ApplicationVersion"), SoapType::WideString}}};
    return t;
}

SoapValue TAuthorisationDataEDS::ToSoap() const {
    return SoapValue::object(Type(),
                             {text("TempKey", TempKey), text("TempKeySignature", TempKeySignature),
                              text("IDApplication", IDApplication),
                              text("ApplicationVersion", ApplicationVersion)});
}

// Identifies the user by a number and a code. Unlike the other two login records it has no
// ApplicationVersion, so ToSoap must not send one either.
const SoapObjectType& TAuthorisationDataPhone::Type() {
    static const SoapObjectType t{QStringLiteral("TAuthorisationDataPhone"),
                                  kLoginClasses,
                                  {{QStringLiteral("IDTrader"), SoapType::Int},
                                   {QStringLiteral("SMSCode"), SoapType::WideString},
                                   {QStringLiteral("IDApplication"), SoapType::WideString}}};
    return t;
}

SoapValue TAuthorisationDataPhone::ToSoap() const {
    return SoapValue::object(Type(), {integer("IDTrader", IDTrader), text("SMSCode", SMSCode),
                                      text("IDApplication", IDApplication)});
}

const SoapObjectType& TAuthorizedUserData::Type() {
    static const SoapObjectType t{QStringLiteral("TAuthorizedUserData"),
                                  kLoginClasses,
                                  {{QStringLiteral("SessionKey"), SoapType::WideString},
                                   {QStringLiteral("IDTrader"), SoapType::Int},
                                   {QStringLiteral("IDFirm"), SoapType::Int},
                                   {QStringLiteral("IDRole"), SoapType::Int},
                                   {QStringLiteral("ErrorCode"), SoapType::Int},
                                   {QStringLiteral("WarningMessage"), SoapType::WideString},
                                   {QStringLiteral("IDLanguage"), SoapType::WideString}}};
    return t;
}

// Writes the same seven fields that FromSoap reads, so a record can make the round trip.
SoapValue TAuthorizedUserData::ToSoap() const {
    return SoapValue::object(Type(), {text("SessionKey", SessionKey), integer("IDTrader", IDTrader),
                                      integer("IDFirm", IDFirm), integer("IDRole", IDRole),
                                      integer("ErrorCode", ErrorCode),
                                      text("WarningMessage", WarningMessage),
                                      text("IDLanguage", IDLanguage)});
}

// ErrorCode and WarningMessage are handed over as ordinary data. A non-zero code raises nothing
// here, so the caller has to look at it.
TAuthorizedUserData TAuthorizedUserData::FromSoap(const SoapValue& v) {
    TAuthorizedUserData d;
    d.SessionKey = v.property(QStringLiteral("SessionKey")).toString();
    d.IDTrader = v.property(QStringLiteral("IDTrader")).toInt();
    d.IDFirm = v.property(QStringLiteral("IDFirm")).toInt();
    d.IDRole = v.property(QStringLiteral("IDRole")).toInt();
    d.ErrorCode = v.property(QStringLiteral("ErrorCode")).toInt();
    d.WarningMessage = v.property(QStringLiteral("WarningMessage")).toString();
    d.IDLanguage = v.property(QStringLiteral("IDLanguage")).toString();
    return d;
}

const SoapObjectType& TCertificateOIDRec::Type() {
    static const SoapObjectType t{QStringLiteral("TCertificateOIDRec"),
                                  kCryptoClasses,
                                  {{QStringLiteral("OIDName"), SoapType::WideString},
                                   {QStringLiteral("OIDValue"), SoapType::WideString}}};
    return t;
}

SoapValue TCertificateOIDRec::ToSoap() const {
    return SoapValue::object(Type(), {text("OIDName", OIDName), text("OIDValue", OIDValue)});
}

// The one descriptor here with nested records: both info fields are arrays of TCertificateOIDRec.
const SoapObjectType& TSignerCertificateData::Type() {
    static const SoapObjectType t{
        QStringLiteral("TSignerCertificateData"),
        kCryptoClasses,
        {{QStringLiteral("SerialNumber"), SoapType::WideString},
         {QStringLiteral("PublicKey"), SoapType::WideString},
         {QStringLiteral("ValidFrom"), SoapType::Double},
         {QStringLiteral("ValidTo"), SoapType::Double},
         {QStringLiteral("ProviderType"), SoapType::Int},
         {QStringLiteral("SubjectInfo"), SoapType::ObjectArray, &TCertificateOIDRec::Type()},
         {QStringLiteral("IssuerInfo"), SoapType::ObjectArray, &TCertificateOIDRec::Type()}}};
    return t;
}

// ValidFrom and ValidTo go out as plain doubles with no conversion; both sides must agree on what
// the number means.
SoapValue TSignerCertificateData::ToSoap() const {
    return SoapValue::object(Type(), {text("SerialNumber", SerialNumber),
                                      text("PublicKey", PublicKey),
                                      real("ValidFrom", ValidFrom),
                                      real("ValidTo", ValidTo),
                                      integer("ProviderType", ProviderType),
                                      {QStringLiteral("SubjectInfo"), oidArray(SubjectInfo), false},
                                      {QStringLiteral("IssuerInfo"), oidArray(IssuerInfo), false}});
}

// Reads simple fields directly and the two info arrays through oidsFrom, mirroring the use of
// oidArray in ToSoap.
TSignerCertificateData TSignerCertificateData::FromSoap(const SoapValue& v) {
    TSignerCertificateData d;
    d.SerialNumber = v.property(QStringLiteral("SerialNumber")).toString();
    d.PublicKey = v.property(QStringLiteral("PublicKey")).toString();
    d.ValidFrom = v.property(QStringLiteral("ValidFrom")).toDouble();
    d.ValidTo = v.property(QStringLiteral("ValidTo")).toDouble();
    d.ProviderType = v.property(QStringLiteral("ProviderType")).toInt();
    d.SubjectInfo = oidsFrom(v.property(QStringLiteral("SubjectInfo")));
    d.IssuerInfo = oidsFrom(v.property(QStringLiteral("IssuerInfo")));
    return d;
}

// The overall IsValid is a field of its own beside the separate results for signature and
// certificate; nothing here derives one from the others.
const SoapObjectType& TSignatureValidationStatus::Type() {
    static const SoapObjectType t{QStringLiteral("TSignatureValidationStatus"),
                                  kCryptoClasses,
                                  {{QStringLiteral("ProviderType"), SoapType::Int},
                                   {QStringLiteral("SigningDateTime"), SoapType::Double},
                                   {QStringLiteral("IsValid"), SoapType::Boolean},
                                   {QStringLiteral("VerificationStatus"), SoapType::WideString},
                                   {QStringLiteral("IsSignatureValid"), SoapType::Boolean},
                                   {QStringLiteral("IsCertificateValid"), SoapType::Boolean},
                                   {QStringLiteral("CertificatePublicKey"), SoapType::WideString},
                                   {QStringLiteral("SignatureValue"), SoapType::WideString}}};
    return t;
}

// Does not return: each path ends in a throw, at the latest that of the plain fault. Callers can
// treat the call as the end of their error branch.
void RaiseRegisteredFault(const soap::SoapFault& fault) {
    // The detail holds an element named after the exception class, with one
    // child per published property.
    QXmlStreamReader r(QStringLiteral("<d>") + fault.detail() + QStringLiteral("</d>"));
    QString cls;
    int depth = 0;
    int errorCode = 0;
    QString errorData, current;
    // atEnd() also becomes true on a parse error, so malformed detail ends the loop. What was read
    // up to then is used; without a class name the plain fault is thrown.
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            // Depth 1 is the added root, 2 the exception class and 3 its properties. For an
            // ELoginException holding an ErrorCode, cls is set at depth 2 and current at depth 3.
            ++depth;
            // Only the first element at this depth names the class. name() is the local name, so a
            // namespace prefix plays no part in the comparisons below.
            if (depth == 2 && cls.isEmpty())
                cls = r.name().toString();
            // Reset at the other depths, so text inside a deeper element is not taken for the
            // property.
            current = depth == 3 ? r.name().toString() : QString();
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            current.clear();
        } else if (t == QXmlStreamReader::Characters && depth == 3) {
            // The number may be surrounded by white space; text that is no number gives 0, the
            // same as a missing ErrorCode.
            if (current == QLatin1String("ErrorCode"))
                errorCode = r.text().trimmed().toInt();
            else if (current == QLatin1String("ErrorData"))
                errorData += r.text();
        }
    }
    // Whole names are compared, so the order of the tests does not matter. The first two types
    // take just the fault, the DSLogin types also the code, and the business logic one the data as
    // well.
    if (cls == QLatin1String("ECryptoException"))
        throw ECryptoException(fault);
    if (cls == QLatin1String("ELoginException"))
        throw ELoginException(fault);
    if (cls == QLatin1String("DSLoginBusinessLogicException"))
        throw DSLoginBusinessLogicException(fault, errorCode, errorData);
    if (cls == QLatin1String("DSLoginAbsoluteException"))
        throw DSLoginAbsoluteException(fault, errorCode);
    if (cls == QLatin1String("DSLoginException"))
        throw DSLoginException(fault, errorCode);
    // Unknown class or no readable detail: the fault goes on as a SoapFault, so a handler for that
    // type is still needed beside the typed ones.
    throw fault;
}

} // namespace arb::access
