#pragma once
// Object identifiers the certificate texts are read by. The private arcs
// (the certification profile's subject attributes, the provider vendor's
// attributes, the exchange's trade permission) are this build's constants.

#include <QString>

namespace arb::crypto::oid {

// The certification profile's arc and its subject attributes.
inline constexpr const char* ProfileArc = "1.3.6.1.4.1.32473.1";
inline constexpr const char* ProfileDistrict = "1.3.6.1.4.1.32473.1.1";
inline constexpr const char* ProfilePassportInfo = "1.3.6.1.4.1.32473.1.2";
inline constexpr const char* ProfileTaxNumber = "1.3.6.1.4.1.32473.1.3";
inline constexpr const char* ProfileCredentialDocument = "1.3.6.1.4.1.32473.1.4";
inline constexpr const char* ProfileCredentialNumber = "1.3.6.1.4.1.32473.1.5";
inline constexpr const char* ProfileCredentialDate = "1.3.6.1.4.1.32473.1.6";
inline constexpr const char* ProfileCredentialStart = "1.3.6.1.4.1.32473.1.7";
inline constexpr const char* ProfileCredentialEnd = "1.3.6.1.4.1.32473.1.8";

// The provider vendor's arc.
inline constexpr const char* VendorArc = "1.3.6.1.4.1.32479.1";
inline constexpr const char* VendorTaxNumber = "1.3.6.1.4.1.32479.1.1.1";
inline constexpr const char* VendorPassportSerial = "1.3.6.1.4.1.32479.1.1.2";
inline constexpr const char* VendorAttribute5_1 = "1.3.6.1.4.1.32479.1.5.1";
inline constexpr const char* VendorAttribute106_101 = "1.3.6.1.4.1.32479.1.106.101";
// The national hash standard as the vendor names it (no digest of this
// layer implements it).
inline constexpr const char* VendorNationalHash = "1.3.6.1.4.1.32479.1.3.1";
// What the vendor's attribute certificates carry.
inline constexpr const char* VendorCredentialDocument = "1.3.6.1.4.1.32479.1.2.1";
inline constexpr const char* VendorCredentialNumber = "1.3.6.1.4.1.32479.1.2.2";
inline constexpr const char* VendorCredentialDate = "1.3.6.1.4.1.32479.1.2.3";
inline constexpr const char* VendorCredentialStart = "1.3.6.1.4.1.32479.1.2.4";
inline constexpr const char* VendorCredentialEnd = "1.3.6.1.4.1.32479.1.2.5";
inline constexpr const char* VendorDistrict = "1.3.6.1.4.1.32479.1.2.6";
inline constexpr const char* VendorPassportInfo = "1.3.6.1.4.1.32479.1.2.7";

// The exchange's trade permission ("99" may act as visitor, "11" not).
inline constexpr const char* TradePermission = "1.3.6.1.4.1.61417.3.1";

// National identifiers.
inline constexpr const char* NationalPassportSerial = "1.2.112.1.2.1.1.1.1.1";
inline constexpr const char* NationalTaxNumber = "1.2.112.1.2.1.1.1.1.2";
inline constexpr const char* NationalTaxNumber2 = "1.2.112.1.3.1.1.1.4.1";
inline constexpr const char* NationalAttribute5_1 = "1.2.112.1.2.1.1.5.1";
inline constexpr const char* SubjectTypeLegalEntity = "1.2.643.6.3.1.2.1";
inline constexpr const char* SubjectTypeNaturalPerson = "1.2.643.6.3.1.2.2";
inline constexpr const char* SubjectTypeEntrepreneur = "1.2.643.6.3.1.2.3";

// The text the profile arc and the vendor arc begin with: the
// private-enterprise prefix and the leading digits both enterprise numbers
// share.
QString PrivateArcPrefix();

} // namespace arb::crypto::oid
