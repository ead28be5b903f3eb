/*
 * Sets up the fakes of one AccessServices with the answers a successful connect needs, each
 * registered under the name of the service method it belongs to. Only the path list, trader and
 * firm vary with the script.
 */
#include "peers/connect_script.h"

namespace arb::sim {

void scriptConnect(AccessServices& services, const QString& baseUrl, const ConnectScript& script) {
    // QStringList(count, value) repeats one address: a pathCount of 4 gives baseUrl four times
    // with three tabs between, 1 gives it with no tab.
    services.pathLoader.answer(QStringLiteral("GetDllPathAndMenu"),
                               {true,
                                {{"Menu", QStringLiteral("exchange_sim")},
                                 {"Paths", QStringList(script.pathCount, baseUrl).join(u'\t')}}});
    services.update.answer(QStringLiteral("CheckVersionNew"),
                           {0, {{"strErrMsg", QString()}, {"iErrCode", 0}}});
    services.login.answer(
        QStringLiteral("LoginByPassword"),
        {QVariant(),
         {{"AuthorizedUserData", QVariantMap{{"SessionKey", QStringLiteral("sim-session-key")},
                                             {"IDTrader", script.traderId},
                                             {"IDFirm", script.firmId},
                                             {"IDRole", 1},
                                             {"ErrorCode", 0},
                                             {"WarningMessage", QString()}}}}});
    services.notices.answer(QStringLiteral("GetNotices"), {true, {{"Response", QString()}}});
}

} // namespace arb::sim
