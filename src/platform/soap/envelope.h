#pragma once
// RPC/encoded SOAP 1.1 envelope writer and answer reader (soap-wire.md).
// The writer produces what the class library's client sends with its default
// converter options (arrays inline, NS1 on the Body, encodingStyle on the
// Body, unqualified typed parameters); the reader accepts the tolerance list
// of soap-wire.md §11 and resolves href/id references.

#include "platform/soap/soap_value.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace arb::soap {

// One remote call: method, interface namespace, SOAPAction, ordered params.
struct RpcCall {
    QString method;
    QString nameSpace;
    QString action; // unquoted; the transport puts it in quotes
    QList<SoapParam> params;
};

// The request body of a call (UTF-8 bytes, declaration `<?xml version="1.0"?>`).
QByteArray writeRequest(const RpcCall& call); // throws SoapEncodeError

// Bounds of an answer, against answers made to exhaust the client: past one
// the answer is refused with SoapParseError. A document type declaration is
// always refused.
struct AnswerLimits {
    qsizetype maxNodes = 200000;             // elements in all
    qsizetype maxText = qsizetype(64) << 20; // characters of text and attribute values in all
    qsizetype maxAttributes = 256;           // of one element, namespace declarations included
};

// A parsed answer: the document tree, the Body's response element and its
// children by name. A fault in the Body is raised by readAnswer as SoapFault.
class SoapAnswer {
public:
    const SoapNode& root() const { return *root_; }
    const SoapNode* response() const { return response_; }
    // The result element: the only child, or the child named return/result
    // (any case); nullptr when there is none.
    const SoapNode* result() const;
    // The child named like an in-out parameter (case-insensitive), href
    // resolved; nullptr when absent.
    const SoapNode* find(const QString& name) const;
    // Follows href="#id" to the element carrying that id (chains of up to 8).
    const SoapNode* resolve(const SoapNode* node) const;

    // Converts an element to a value of the wanted type (throws
    // SoapParseError with the element's name when the text does not convert).
    SoapValue convert(const SoapNode* node, SoapType type) const;
    // A remotable object (multi-ref or inline; nil gives Null) and an array
    // of them (inline or multi-ref, items inline or references). A property
    // the answer lacks keeps its type's empty value; one that does not
    // convert raises SoapParseError.
    SoapValue convertObject(const SoapNode* node, const SoapObjectType& type, int depth = 0) const;
    SoapValue convertObjectArray(const SoapNode* node, const SoapObjectType& itemType, int depth = 0) const;
    // Converts to the shape of a value (its type and, for objects, its class).
    SoapValue convertLike(const SoapNode* node, const SoapValue& shape) const;
    SoapValue convertField(const SoapNode* node, const SoapField& field, int depth = 0) const;

private:
    friend SoapAnswer readAnswer(const QByteArray&, const QString&, const AnswerLimits&);
    std::unique_ptr<SoapNode> root_;
    const SoapNode* response_ = nullptr;
    QHash<QString, const SoapNode*> ids_;
};

// Parses an answer for the given method; raises SoapFault for a Fault in the
// Body and SoapParseError for anything unreadable (an empty answer included).
SoapAnswer readAnswer(const QByteArray& xml, const QString& method, const AnswerLimits& limits = {});

// Scalar texts of the wire (§4): floats with "." and 15 significant digits.
QString wireDouble(double v);
QString wireFloat(float v);
bool parseWireDouble(const QString& text, double& out);
bool parseWireBool(const QString& text, bool& out);

} // namespace arb::soap
