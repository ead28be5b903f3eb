/*
 * Builds ready-made LoaderAnswer values for the two price requests and a script that picks among
 * them. A test hands the values to LoaderService::answer and the script to LoaderService::script.
 * The return value is left unset, as neither price method has one in the loader's table.
 */
#include "peers/price_answers.h"

namespace arb::sim::prices {

LoaderAnswer corridor(double price, const QString& errMes) {
    LoaderAnswer a;
    a.outs.insert(QStringLiteral("fResult"), price);
    a.outs.insert(QStringLiteral("ErrMes"), errMes);
    return a;
}

LoaderAnswer corridorText(const QString& wireText) {
    LoaderAnswer a;
    // Uses rawOuts because a value in outs would be handled as a number, not as literal text.
    a.rawOuts.insert(QStringLiteral("fResult"), wireText);
    a.outs.insert(QStringLiteral("ErrMes"), QString());
    return a;
}

LoaderAnswer quota(const QString& result, const QString& name, const QString& price,
                   const QString& id) {
    LoaderAnswer a;
    a.outs.insert(QStringLiteral("sIdQuota"), id);
    a.outs.insert(QStringLiteral("sNameQuota"), name);
    a.outs.insert(QStringLiteral("sPriceAvrg"), price);
    a.outs.insert(QStringLiteral("sResult"), result);
    return a;
}

LoaderAnswer fault(const QString& text) {
    LoaderAnswer a;
    a.fault = text;
    return a;
}

LoaderService::Script byItem(int index, QHash<QString, LoaderAnswer> answers,
                             LoaderAnswer fallback) {
    // The answers are moved into the script, so it depends on nothing of the caller's. A negative
    // index, or one past the end of the request's array, leads to the fallback.
    return
        [index, answers = std::move(answers), fallback = std::move(fallback)](const SimCall& call) {
            const QStringList items = call.items(QStringLiteral("str_arr"));
            if (index >= 0 && index < items.size())
                if (auto it = answers.constFind(items.at(index)); it != answers.constEnd())
                    return *it;
            return fallback;
        };
}

} // namespace arb::sim::prices
