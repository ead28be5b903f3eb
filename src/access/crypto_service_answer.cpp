/*
 * Turns the XML answers of CryptoService into certificate lists, signatures, check results and
 * decoded SOAP or IAP bytes. Each public method passes its buffer and a lambda to readAnswer,
 * which cuts the buffer to the given size, has checkAnswer parse it into a Node tree and test the
 * root, and then runs the lambda on that root. The lambdas write straight into the caller's
 * outputs, so some may already be filled when a later step fails. Failures come back as false with
 * a text. The tree lives only as long as that call, so no Node pointer may outlast it.
 */
#include "access/crypto_service_answer.h"

#include "access/crypto_service_protocol.h"
#include "platform/crypto/oids.h"
#include "platform/text/text.h"

#include <QXmlStreamReader>
#include <memory>
#include <stdexcept>
#include <vector>

namespace arb::access {

namespace {

using crypto::TCertificateInfo;

// The answer as a small tree: elements with their attributes, text nodes,
// and the other nodes only as places (they have no text).
struct Node {
    // parse relies on the Element default: its StartElement case sets just the name and the
    // attributes.
    enum Kind { Element, Text, Other } kind = Element;
    QString name;
    QString value;
    QXmlStreamAttributes attributes;
    // Held by pointer so that a node keeps its address when the vector grows; parse keeps raw
    // pointers to the open elements.
    std::vector<std::unique_ptr<Node>> children;

    // Looks at direct children, not deeper, and returns the first match in document order. The
    // name must match in case.
    const Node* child(const QString& wanted) const {
        for (const auto& c : children) {
            if (c->kind == Element && c->name == wanted)
                return c.get();
        }
        return nullptr;
    }
    const Node* firstElement() const {
        for (const auto& c : children) {
            if (c->kind == Element)
                return c.get();
        }
        return nullptr;
    }
    // The first element with an attribute named "Oid" (any case) of this value.
    const Node* oidChild(const QString& oid) const {
        for (const auto& c : children) {
            if (c->kind != Element)
                continue;
            for (const QXmlStreamAttribute& a : c->attributes) {
                if (a.name().compare(QLatin1String("Oid"), Qt::CaseInsensitive) == 0 &&
                    a.value() == oid)
                    return c.get();
            }
        }
        return nullptr;
    }
    bool hasAttribute(const QString& attribute) const { return attributes.hasAttribute(attribute); }
    // A missing attribute and an empty one both give an empty string; hasAttribute tells them
    // apart.
    QString attribute(const QString& attribute) const {
        return attributes.value(attribute).toString();
    }
};

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The document's nodes at the top; `declared` tells whether it began with
// an XML declaration. Raises XmlError for a document that is not well formed.
struct Document {
    bool declared = false;
    std::vector<std::unique_ptr<Node>> top;
};

// Nodes own their children, so destroying the tree recurses once per level; the limit bounds that
// depth. 256 open elements are accepted, the 257th raises.
constexpr std::size_t kMaxDepth = 256;

// Builds the tree without recursion: `open` is the chain of elements not yet closed, and a new
// node goes under its last entry, or into `top` when the chain is empty.
Document parse(const QByteArray& body) {
    Document doc;
    QXmlStreamReader reader(body);
    std::vector<Node*> open;
    bool first = true;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Leaves the loop for the hasError check below, which turns the reader's error into an
        // XmlError.
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartDocument) {
            // The reader reports StartDocument even without an XML declaration; the version text
            // is then empty, and that is how the two cases are told apart.
            doc.declared = first && !reader.documentVersion().isEmpty();
            first = false;
            continue;
        }
        if (token == QXmlStreamReader::EndDocument)
            continue;
        auto node = std::make_unique<Node>();
        // Taken before the move below: moving the unique_ptr passes on ownership, while the node
        // itself stays where it is.
        Node* raw = node.get();
        switch (token) {
        case QXmlStreamReader::StartElement:
            // This is the local name, so a namespace prefix is dropped and "x:Issuer" is found as
            // "Issuer".
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            break;
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            continue;
        case QXmlStreamReader::Characters:
            if (open.empty())
                continue; // blanks between the top nodes
            // The reader can deliver one run of text in pieces, for example around a CDATA
            // section. Since textOf reads just the first child, the pieces are joined: "ab"
            // followed by CDATA "cd" becomes one node "abcd". A comment in between keeps them
            // apart, and textOf then gives "ab".
            if (!open.back()->children.empty() &&
                open.back()->children.back()->kind == Node::Text) {
                open.back()->children.back()->value += reader.text();
                continue;
            }
            node->kind = Node::Text;
            node->value = reader.text().toString();
            break;
        default:
            // Comments, processing instructions and the like keep their place because position
            // counts: one standing before an element's text makes textOf return nothing, and one
            // before the root makes checkAnswer refuse the answer.
            node->kind = Node::Other;
            break;
        }
        first = false;
        if (open.empty())
            doc.top.push_back(std::move(node));
        else
            open.back()->children.push_back(std::move(node));
        if (token == QXmlStreamReader::StartElement) {
            // Pushed only after the tree has taken the node, so when the depth check throws, `doc`
            // frees everything.
            open.push_back(raw);
            if (open.size() > kMaxDepth)
                throw XmlError("elements nested too deep");
        }
    }
    // Also catches a document that ends too early; the partly built tree is dropped with the
    // exception.
    if (reader.hasError())
        throw XmlError(reader.errorString().toStdString());
    return doc;
}

// The first child node's value without leading and trailing LF and TAB;
// a value of LF and TAB only is kept whole.
QString textOf(const Node* element) {
    if (element == nullptr || element->children.empty())
        return QString();
    // Text after a child element is not looked for: an element holding a child and then "x" gives
    // an empty string.
    const Node& first = *element->children.front();
    if (first.kind != Node::Text)
        return QString();
    const QString& v = first.value;
    // Spaces are not stripped: LF, TAB, space, "AB", LF gives " AB".
    const auto strip = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\t'); };
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && strip(v[b]))
        ++b;
    while (e > b && strip(v[e - 1]))
        --e;
    // Such a value is not empty, so an element holding just a line break passes the callers'
    // isEmpty tests.
    if (b == e)
        return v;
    return v.mid(b, e - b);
}

QString narrow(const QString& text) {
    return NarrowTo8Bit(text);
}

// The order of the candidates is their priority. They are all worked out before the call, so each
// must be harmless to compute when an earlier one wins.
QString firstNonEmpty(std::initializer_list<QString> candidates) {
    for (const QString& c : candidates) {
        if (!c.isEmpty())
            return c;
    }
    return QString();
}

QString latin(const char* s) {
    return QString::fromLatin1(s);
}

// Null is accepted at both steps: a missing parent is tested here, a missing child in textOf.
// Callers can therefore pass the result of child() unchecked.
QString oidText(const Node* parent, const char* oid) {
    return parent != nullptr ? textOf(parent->oidChild(latin(oid))) : QString();
}

QDateTime readTime(const QString& text, const char* form) {
    return TTimeManager::ConvertDateTimeStringToTDateTime(text, latin(form));
}

// The first candidate that reads as a date other than 0.
QDateTime firstDate(std::initializer_list<std::pair<QString, const char*>> candidates) {
    // Each candidate carries its own format. One that is empty or does not read as a date lets the
    // next have its turn, so a malformed first date does not hide a good second one.
    for (const auto& [text, form] : candidates) {
        const QDateTime value = readTime(text, form);
        if (value.isValid())
            return value;
    }
    return QDateTime();
}

// A missing section leaves its fields as they were, while a missing element inside a present
// section sets its field to empty. Pass a fresh `info` when values from an earlier certificate
// must not remain.
void readCertificate(const Node& cert, TCertificateInfo& info) {
    using namespace crypto;
    if (const Node* validity = cert.child(QStringLiteral("CertificateValidity"))) {
        info.ValidFrom =
            readTime(textOf(validity->child(QStringLiteral("NotBefore"))), "yyyy-mm-dd");
        info.ValidTo = readTime(textOf(validity->child(QStringLiteral("NotAfter"))), "yyyy-mm-dd");
    }
    if (const Node* subject = cert.child(QStringLiteral("Subject"))) {
        info.SubjectCommonName = narrow(oidText(subject, "2.5.4.3"));
        info.SubjectOrganizationName = narrow(oidText(subject, "2.5.4.10"));
        info.SubjectCountryName = narrow(oidText(subject, "2.5.4.6"));
        info.SubjectRegion = narrow(oidText(subject, "2.5.4.8"));
        info.SubjectCity = narrow(oidText(subject, "2.5.4.7"));
        info.SubjectDistrict = narrow(oidText(subject, oid::ProfileDistrict));
        info.SubjectStreet = narrow(oidText(subject, "2.5.4.9"));
        info.SubjectZip = narrow(oidText(subject, "2.5.4.17"));
        info.SubjectTitle = narrow(oidText(subject, "2.5.4.12"));
        info.SubjectOrganizationUnit = narrow(oidText(subject, "2.5.4.11"));
        info.SubjectSurName = narrow(oidText(subject, "2.5.4.4"));
        info.SubjectSubjectName = narrow(oidText(subject, "2.5.4.41"));
        info.PassportInfo = narrow(oidText(subject, oid::ProfilePassportInfo));
    }
    if (const Node* issuer = cert.child(QStringLiteral("Issuer"))) {
        info.IssuerCommonName = narrow(oidText(issuer, "2.5.4.3"));
        info.IssuerOrganizationName = narrow(oidText(issuer, "2.5.4.10"));
        info.IssuerCountryName = narrow(oidText(issuer, "2.5.4.6"));
        info.IssuerCity = narrow(oidText(issuer, "2.5.4.7"));
        info.IssuerRegion = narrow(oidText(issuer, "2.5.4.8"));
        info.IssuerStreet = narrow(oidText(issuer, "2.5.4.9"));
        info.IssuerMail = narrow(oidText(issuer, "1.2.840.113549.1.9.1"));
    }
    if (const Node* ext = cert.child(QStringLiteral("Extensions"))) {
        info.IDCertificate = narrow(oidText(ext, "2.5.29.14"));
        info.Keyldentifier = info.IDCertificate;
        info.IssuerKeyldentifier = narrow(oidText(ext, "2.5.29.35"));
        info.KeyUsage = narrow(oidText(ext, "2.5.29.15"));
        info.SubjectType = narrow(oidText(ext, "2.5.29.19"));
        info.ExtendedKeyUsage = narrow(oidText(ext, "2.5.29.37"));
        info.PassportSerial = narrow(firstNonEmpty(
            {oidText(ext, oid::VendorPassportSerial), oidText(ext, oid::NationalPassportSerial)}));
        // The order decides when a certificate carries several of these numbers: the first with
        // text wins, and the others are ignored.
        info.UNP = narrow(firstNonEmpty(
            {oidText(ext, oid::ProfileTaxNumber), oidText(ext, oid::VendorTaxNumber),
             oidText(ext, oid::NationalTaxNumber2), oidText(ext, oid::NationalTaxNumber)}));

        // The value under the identifier wins; the named elements are consulted only when it is
        // absent or empty.
        QString form = oidText(ext, oid::SubjectTypeLegalEntity);
        if (form.isEmpty()) {
            const Node* status = ext->child(QStringLiteral("LegalStatus"));
            // ExtKeyUsage is used only when there is no LegalStatus element at all. A LegalStatus
            // without one of the three kinds below leaves the form empty.
            if (status == nullptr)
                status = ext->child(QStringLiteral("ExtKeyUsage"));
            if (status != nullptr) {
                // The order of this list decides, not the order in the document. The first kind
                // present ends the search, even when its Description is missing.
                for (const char* kind : {"ArtificalPerson", "PrivatePerson", "SmallUndertaker"}) {
                    if (const Node* k = status->child(latin(kind))) {
                        form = k->attribute(QStringLiteral("Description"));
                        break;
                    }
                }
            }
        }
        info.IncorporationForm = narrow(form);

        const Node* permissions = ext->child(QStringLiteral("Quorb-TradePermissions"));
        // The presence of the nested element is what counts; its text is not read.
        info.IsCanBeVisitor =
            permissions != nullptr &&
            permissions->child(QStringLiteral("Quorb-VisitorPermission")) != nullptr;

        // Two forms of the same data: `a` holds children found by identifier, `b` holds children
        // found by name. Either may be null, which oidText and bText turn into an empty string.
        const Node* a = ext->child(QStringLiteral("contact-Procuration"));
        const Node* b = ext->child(QStringLiteral("Procuration"));
        const auto bText = [b](const char* name) {
            return b != nullptr ? textOf(b->child(latin(name))) : QString();
        };
        // Each value is looked for in the extensions themselves, then in `a`, then in `b`. The
        // choice is made per field, so number and type can come from different places.
        info.SubjectCredentialDocum = narrow(
            firstNonEmpty({oidText(ext, oid::ProfileCredentialDocument),
                           oidText(a, oid::ProfileCredentialDocument), bText("ProcurationType")}));
        info.SubjectCredentialNum = narrow(
            firstNonEmpty({oidText(ext, oid::ProfileCredentialNumber),
                           oidText(a, oid::ProfileCredentialNumber), bText("ProcurationNumber")}));
        // The format belongs to the place, not to the field: 5 March 2024 is "05-03-2024" under an
        // identifier but "2024-03-05" in a named element. Swapping the formats would make the
        // dates unreadable or wrong.
        const auto dates = [&](const char* o, const char* bName) {
            return firstDate({{oidText(ext, o), "dd-mm-yyyy"},
                              {oidText(a, o), "dd-mm-yyyy"},
                              {bText(bName), "yyyy-mm-dd"}});
        };
        info.SubjectCredentialDate = dates(oid::ProfileCredentialDate, "ProcurationIssueDate");
        info.SubjectCredentialDateBegin = dates(oid::ProfileCredentialStart, "PrivilegesStartTime");
        info.SubjectCredentialDateEnd = dates(oid::ProfileCredentialEnd, "PrivilegesEndTime");
    }
    if (const Node* key = cert.child(QStringLiteral("SubjectPublicKeyInfo"))) {
        // An answer with a single key names it PublicKey; where keys are split by purpose, the
        // signing key is taken.
        info.PublicKey =
            narrow(firstNonEmpty({textOf(key->child(QStringLiteral("PublicKey"))),
                                  textOf(key->child(QStringLiteral("SignPublicKey")))}));
    }
}

// Parses and checks an answer. False with the text for a failed check; the
// root element of a good answer in `root`. Raises for a document that is not
// well formed.
bool checkAnswer(const QByteArray& body, Document& doc, const Node*& root, QString& error) {
    // `root` points into `doc`, so the caller has to keep `doc` alive for as long as it uses
    // `root`.
    doc = parse(body);
    root = nullptr;
    // The root is the node after the declaration.
    if (!doc.declared || doc.top.empty() || doc.top.front()->kind != Node::Element) {
        error = QStringLiteral("НЕ удалось получить корневой элемент из xml: ");
        return false;
    }
    const Node* r = doc.top.front().get();
    if (r->name != QLatin1String("OperationResponse")) {
        error = QStringLiteral("НЕ удалось найти тэг: OperationResponse");
        return false;
    }
    // Only the attribute's presence is required here; apart from "errorReport", its value is not
    // judged.
    if (!r->hasAttribute(QStringLiteral("Type"))) {
        error = QStringLiteral("НЕ удалось определить тип ответа от CryptoService");
        return false;
    }
    if (r->attribute(QStringLiteral("Type")) == QLatin1String("errorReport")) {
        // The service's own message is the text of the first child element, whatever that is
        // called. It may be empty, so callers should go by the false result and not by the text.
        const Node* first = r->firstElement();
        error = first != nullptr ? textOf(first)
                                 : QStringLiteral("НЕ удалось прочесть ошибку от CryptoService");
        return false;
    }
    // Set last, so `root` stays null for each failed check.
    root = r;
    return true;
}

QByteArray bodyOf(const QByteArray& xmlBuf, int size) {
    // Limits the size at both ends: a negative one gives an empty body, and one beyond the buffer
    // gives the whole buffer. With 10 bytes, -1 gives 0 bytes and 20 gives 10.
    return xmlBuf.left(std::max(0, size));
}

bool base64Child(const Node* root, const char* name, const char* missing, QByteArray& out,
                 QString& error) {
    const Node* node = root->child(latin(name));
    // textOf accepts null, so the emptiness test below also covers a missing element, and `node`
    // can be used freely after it.
    const QString text = textOf(node);
    if (text.isEmpty()) {
        error = QString::fromUtf8(missing);
        return false;
    }
    // The match is exact: a missing attribute or "base64" in lower case is refused before any
    // decoding.
    if (node->attribute(QStringLiteral("Encoding")) != QLatin1String("Base64")) {
        error = QStringLiteral("НЕизвестная кодировка контента");
        return false;
    }
    TBase64Converter converter;
    return converter.DecodeMemoryStreamFromBase64(text.toLatin1(), out, error);
}

// Parses and checks an answer, then reads its root with `read`. A root
// missing after the check gives `rootMissing`; a document that does not
// load or read gives `failure` followed by the error's text.
template <typename Read>
bool readAnswer(const QByteArray& xmlBuf, int size, QString& error, const char* rootMissing,
                const char* failure, Read read) {
    // `read` returns the final result and sets `error` itself when it fails. What it throws ends
    // in the same handler as a parse error, so neither reaches the caller as an exception.
    try {
        Document doc;
        const Node* root = nullptr;
        if (!checkAnswer(bodyOf(xmlBuf, size), doc, root, error))
            return false;
        if (root == nullptr) {
            error = QString::fromUtf8(rootMissing);
            return false;
        }
        return read(*root);
    } catch (const std::exception& e) {
        // parse stored the reader's message as UTF-8, so it is read back as UTF-8 here.
        error = QString::fromUtf8(failure) + QString::fromUtf8(e.what());
        return false;
    }
}

// The root's "Certificate" child into `info`.
bool certificateChild(const Node& root, TCertificateInfo& info, QString& error) {
    const Node* cert = root.child(QStringLiteral("Certificate"));
    if (cert == nullptr) {
        error = QStringLiteral("НЕ удалось найти тэг: Certificate");
        return false;
    }
    // Reached only when the element exists; without it `info` stays untouched.
    readCertificate(*cert, info);
    return true;
}

const char* const kRootMissing = "НЕ удалось получить корневой элемент ";
const char* const kSignatureFailure =
    "Ошибка при получении подписи и информации о сертификате из xml-буфера";

} // namespace

bool TResponseManager::XmlBufWithCertificatesToCertificateList(
    const QByteArray& xmlBuf, int sizeXmlBuf, crypto::TArrayCertificateInfo& ACetificateList,
    QString& AErrorMessage) {
    ACetificateList.clear();
    const bool ok = readAnswer(
        xmlBuf, sizeXmlBuf, AErrorMessage, "НЕ удалось получить корневой элемент дерева",
        "Ошибка при получении списка сертификатов из xml-буфера. ", [&](const Node& root) {
            // The first child element is taken as the list whatever its name; the ValidAmount test
            // is what recognises it.
            const Node* certificates = root.firstElement();
            if (certificates == nullptr) {
                AErrorMessage = QStringLiteral("НЕ удалось найти тэг: Certificates");
                return false;
            }
            if (!certificates->hasAttribute(QStringLiteral("ValidAmount"))) {
                AErrorMessage =
                    QStringLiteral("НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates");
                return false;
            }
            // Stands outside the inner try, so an exception raised here would get readAnswer's
            // message and not the one about filling the list.
            const int amount =
                text::textToInt(certificates->attribute(QStringLiteral("ValidAmount")));
            try {
                for (const auto& c : certificates->children) {
                    // ValidAmount is an upper limit, not a required count: with 2 and three
                    // certificates the first two are kept, with 5 all three are, and with 0 the
                    // list is empty but the result is still true.
                    if (ACetificateList.size() >= amount)
                        break;
                    // Line breaks between the certificates are text nodes of their own; they are
                    // skipped and do not count towards the amount.
                    if (c->kind != Node::Element || c->name != QLatin1String("Certificate"))
                        continue;
                    // A new object for each certificate, so a section missing from one cannot show
                    // the values of the one before.
                    auto info = std::make_shared<TCertificateInfo>();
                    readCertificate(*c, *info);
                    ACetificateList.append(info);
                }
            } catch (const std::exception&) {
                AErrorMessage = QStringLiteral("Ошибка при заполнении списка сертификатов");
                return false;
            }
            return true;
        });
    // The loop may have added entries before it failed; clearing them means a false result comes
    // with an empty list.
    if (!ok)
        ACetificateList.clear();
    return ok;
}

bool TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(
    const QByteArray& xmlBuf, int sizeXmlBuf, QByteArray& ASignature,
    crypto::TCertificateInfo& ACertificateInfo, QString& AErrorMessage) {
    return readAnswer(
        xmlBuf, sizeXmlBuf, AErrorMessage, kRootMissing, kSignatureFailure, [&](const Node& root) {
            // The certificate is read before the signature, so ACertificateInfo may be filled
            // although the method returns false for a missing signature.
            if (!certificateChild(root, ACertificateInfo, AErrorMessage))
                return false;
            const QString signature = textOf(root.child(QStringLiteral("Signature")));
            if (signature.isEmpty()) {
                AErrorMessage =
                    QStringLiteral("НЕ удалось извлечь подпись из ответа CryptoService ");
                return false;
            }
            // The signature is handed on as the text's bytes in code page 1251; unlike SOAP and
            // IAP, it is not decoded from Base64 here.
            ASignature = text::toCp1251(signature);
            return true;
        });
}

bool TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(
    const QByteArray& xmlBuf, int sizeXmlBuf, crypto::TVerifyInfo& AVerifyInfo,
    crypto::TCertificateInfo& ACertificateInfo, QString& AErrorMessage) {
    return readAnswer(
        xmlBuf, sizeXmlBuf, AErrorMessage, kRootMissing, kSignatureFailure, [&](const Node& root) {
            if (!certificateChild(root, ACertificateInfo, AErrorMessage))
                return false;
            // Both flags are fetched and tested before AVerifyInfo is written, so a missing one
            // leaves that structure unchanged.
            const QString certificateValid = textOf(root.child(QStringLiteral("CertificateValid")));
            if (certificateValid.isEmpty()) {
                AErrorMessage = QStringLiteral(
                    "НЕ удалось извлечь валидность сертификата из ответа CryptoService ");
                return false;
            }
            const QString signatureValid = textOf(root.child(QStringLiteral("SignatureValid")));
            if (signatureValid.isEmpty()) {
                AErrorMessage = QStringLiteral(
                    "НЕ удалось извлечь валидность подписи из ответа CryptoService ");
                return false;
            }
            AVerifyInfo.CertificateValid = certificateValid != QLatin1String("no");
            // The reason is read only for a failed check. Otherwise it is emptied, so a reused
            // structure does not keep an old reason.
            AVerifyInfo.CertificateValidDescription =
                AVerifyInfo.CertificateValid
                    ? QString()
                    : textOf(root.child(QStringLiteral("CertificateValidDescription")));
            AVerifyInfo.SignatureValid = signatureValid != QLatin1String("no");
            AVerifyInfo.SignatureValidDescription =
                AVerifyInfo.SignatureValid
                    ? QString()
                    : textOf(root.child(QStringLiteral("SignatureValidDescription")));
            // The signing time is optional: unlike the two flags, its absence does not fail the
            // call.
            AVerifyInfo.SigningDate =
                readTime(textOf(root.child(QStringLiteral("SigningTime"))), "yyyy-mm-dd");
            return true;
        });
}

bool TResponseManager::GetSoapFromXmlBuff(const QByteArray& xmlBuf, int sizeXmlBuf,
                                          QByteArray& ASoap, QString& AErrorMessage) {
    return readAnswer(xmlBuf, sizeXmlBuf, AErrorMessage, kRootMissing,
                      "Ошибка при получении Soap из xml-буфера", [&](const Node& root) {
                          return base64Child(&root, "SOAP",
                                             "НЕ удалось извлечь soap из ответа CryptoService ",
                                             ASoap, AErrorMessage);
                      });
}

bool TResponseManager::GetIapFromXmlBuff(const QByteArray& xmlBuf, int sizeXmlBuf, QByteArray& AIap,
                                         QString& ASignPublicKey, QString& ACrptPublicKey,
                                         QString& AErrorMessage) {
    // Cleared before parsing, so an answer that fails early does not leave the keys of a previous
    // call. AIap gets no such clearing here.
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    return readAnswer(
        xmlBuf, sizeXmlBuf, AErrorMessage, kRootMissing, "Ошибка при получении Iap из xml-буфера",
        [&](const Node& root) {
            if (!base64Child(&root, "IAP", "НЕ удалось извлечь iap из ответа CryptoService ", AIap,
                             AErrorMessage))
                return false;
            // A PublicKey is taken as the signing key, and ACrptPublicKey then stays empty.
            // Without one, the answer is expected to carry two separate keys.
            ASignPublicKey = textOf(root.child(QStringLiteral("PublicKey")));
            if (ASignPublicKey.isEmpty()) {
                ASignPublicKey = textOf(root.child(QStringLiteral("SignPublicKey")));
                ACrptPublicKey = textOf(root.child(QStringLiteral("CrptPublicKey")));
            }
            // Only the signing key is required; a missing CrptPublicKey just leaves that output
            // empty. AIap is already decoded when this check fails.
            if (ASignPublicKey.isEmpty()) {
                AErrorMessage =
                    QStringLiteral("НЕ удалось извлечь SignPublicKey из ответа CryptoService ");
                return false;
            }
            return true;
        });
}

} // namespace arb::access
