#pragma once
// Scripted answers of the loader service's two price requests
// (getPriceCorridor, getStartPriceQuota), and a script that answers by one
// string of the request, so that the rows of a composite lot or the bases of
// a lot each get their own answer.

#include "peers/loader_service.h"

#include <QHash>
#include <QString>

namespace arb::sim::prices {

// getPriceCorridor: the corridor price and the service's message.
LoaderAnswer corridor(double price, const QString& errMes = {});
// getPriceCorridor with fResult written as this text (e.g. one that is no
// number) under xsd:double.
LoaderAnswer corridorText(const QString& wireText);
// getStartPriceQuota: result code, quotation name, average price, id.
LoaderAnswer quota(const QString& result, const QString& name = {}, const QString& price = {},
                   const QString& id = {});
// A SOAP fault with this faultstring.
LoaderAnswer fault(const QString& text);

// Answers by the request's string at `index` of str_arr; `fallback` for
// any other value.
LoaderService::Script byItem(int index, QHash<QString, LoaderAnswer> answers,
                             LoaderAnswer fallback);

} // namespace arb::sim::prices
