#pragma once
// Remotable types of the login and crypto units as they travel: each class
// with its XML type name, the namespace it is registered under and its
// published properties in order (the element names on the wire), and the
// fault classes the servers raise.

#include "platform/soap/soap_error.h"
#include "platform/soap/soap_value.h"

#include <QList>
#include <QString>

namespace arb::access {

// ---- LoginClasses ("urn:LoginClasses")

struct TAuthorisationData {
    QString Login, Password, IDApplication, ApplicationVersion;
    static const soap::SoapObjectType& Type();
    soap::SoapValue ToSoap() const;
};

struct TAuthorisationDataEDS {
    QString TempKey, TempKeySignature, IDApplication, ApplicationVersion;
    static const soap::SoapObjectType& Type();
    soap::SoapValue ToSoap() const;
};

struct TAuthorisationDataPhone {
    int IDTrader = 0;
    QString SMSCode, IDApplication;
    static const soap::SoapObjectType& Type();
    soap::SoapValue ToSoap() const;
};

struct TAuthorizedUserData {
    QString SessionKey;
    int IDTrader = 0, IDFirm = 0, IDRole = 0, ErrorCode = 0;
    QString WarningMessage, IDLanguage;
    static const soap::SoapObjectType& Type();
    soap::SoapValue ToSoap() const;
    static TAuthorizedUserData FromSoap(const soap::SoapValue& v); // Null gives a new instance
};

// ---- CryptoClasses ("urn:CryptoClasses")

struct TCertificateOIDRec {
    QString OIDName, OIDValue;
    static const soap::SoapObjectType& Type();
    soap::SoapValue ToSoap() const;
};
using TArrayOfCertificateOIDs = QList<TCertificateOIDRec>;

struct TSignerCertificateData {
    QString SerialNumber, PublicKey;
    double ValidFrom = 0, ValidTo = 0;
    int ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo, IssuerInfo; // empty in a new instance
    static const soap::SoapObjectType& Type();
    soap::SoapValue ToSoap() const;
    static TSignerCertificateData FromSoap(const soap::SoapValue& v);
};

struct TSignatureValidationStatus {
    int ProviderType = 0;
    double SigningDateTime = 0;
    bool IsValid = false;
    QString VerificationStatus;
    bool IsSignatureValid = false, IsCertificateValid = false;
    QString CertificatePublicKey, SignatureValue;
    static const soap::SoapObjectType& Type();
};

// ---- types of the declared-only interfaces (never sent or read)

struct TTraderData { // "urn:quorbDSLServerIntf"
    int IDTrader = 0, IDFirm = 0, Role = 0;
    QString SessionKey;
    int ErrorCode = 0;
    QString WarningMessage;
};
struct TUserTraderData { // "urn:quorbDSLServerIntf"
    QString Location, ClientSoftwareGUID, ClientSoftwareVersion, ClientHardwareID, ClientLocalIP;
};
struct TUserCertificateInfo { // "urn:quorbDSLServerIntf"
    QString SerialNumber, PublicKey;
    double ValidFrom = 0, ValidTo = 0;
    int ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;
};
struct TTraderDataCA : TTraderData { // "urn:quorbDSLServerIntf"
    QString PreferedLanguage;
};
using TUserTraderDataCA = TUserTraderData;
using TCertificateOIDRecCA = TCertificateOIDRec;
using TArrayOfCertificateOIDsCA = QList<TCertificateOIDRecCA>;
using TUserCertificateInfoCA = TUserCertificateInfo;

struct TQuorbInfo { // "urn:QuorbInfoIntf"
    int IdTrader = 0;
    QString FIOTrader;
    bool TraderExists = false;
    QString TraderRegNum;
    int TraderRole = -1;
    bool TraderNoDocs = false;
    QString TraderDocList;
    int TraderDocListCount = 0;
    bool TraderAccess = false;
    QString TraderAccessList, FirmName;
    int idFirm = 0;
    QString FirmRegNum;
    int FirmRole = -1;
    bool FirmNoDocs = false;
    QString VisitorContractsList;
    int VisitorContractsListCount = 0;
    QString BrokerContractsList;
    int BrokerContractsListCount = 0;
    bool FirmAccess = false;
    QString FirmAccessList, AllClientsList, ClientsList, CommissionClientsList, ClientsAccessList;
    double QuorbDate = 0, CurrentAnalizeDate = 0; // date-times
};

struct TQuorbServFormatSettings { // "urn:QuorbInfoIntf"
    QChar DateSeparator, TimeSeparator, ListSeparator;
    QString ShortDateFormat, LongDateFormat, ShortTimeFormat;
};

using TArrayOfPath = QStringList; // "urn:uPathLoaderIntf", registered, not used

// ---- fault classes

// A fault whose detail names a registered exception class is raised as that
// class; its message stays the fault text.
class ECryptoException : public soap::SoapFault {
public:
    explicit ECryptoException(const soap::SoapFault& f) : SoapFault(f) {}
};
class ELoginException : public soap::SoapFault {
public:
    explicit ELoginException(const soap::SoapFault& f) : SoapFault(f) {}
};
class DSLoginException : public soap::SoapFault {
public:
    DSLoginException(const soap::SoapFault& f, int errorCode)
        : SoapFault(f), ErrorCode(errorCode) {}
    int ErrorCode = 0;
};
class DSLoginBusinessLogicException : public DSLoginException {
public:
    DSLoginBusinessLogicException(const soap::SoapFault& f, int errorCode, QString errorData)
        : DSLoginException(f, errorCode), ErrorData(std::move(errorData)) {}
    QString ErrorData; // 8-bit text
};
class DSLoginAbsoluteException : public DSLoginException {
public:
    using DSLoginException::DSLoginException;
};

// Raises the registered class named by the fault's detail, or the fault as it is.
[[noreturn]] void RaiseRegisteredFault(const soap::SoapFault& fault);

} // namespace arb::access
