#pragma once
// Unit SetStartPrice: start prices from the exchange's quotations. The
// loader service answers the average quoted price of a good
// (getStartPriceQuota); the request writes it into the current goods_CDS row,
// or into the current additional basis of the bases dialog, and records the
// quotation's name, or why there is none, as the basis of the start price
// (cur_usl_opl).

#include "bidform/deliv_form.h"
#include "core/data/arbolant_gate.h"

#include <QString>

namespace arb::core {
class Tdata_Mod;
}

namespace arb::bidform {

class IMainForm;

class TSetStartPrice : public IMultibaseStartPrice {
public:
    // Over the process-wide data module, main window and bases dialog.
    TSetStartPrice();
    TSetStartPrice(core::Tdata_Mod* dataMod, IMainForm* mainForm, TdelivForm* dialog);

    // The quotation for the current row, then for each additional basis of
    // the lot. The argument is carried only. Errors of the exchange and an
    // answer that does not convert reach the caller with the row and its
    // bases as they were.
    void setAverageQuotaPrice(QString& value);
    // The quotation for the current sort row of the current additional basis
    // of the bases dialog; errors are shown, never raised.
    void setAverageQuotaPriceMultibase(int iIdGood) override;

    // The request: 20 strings, the last eight empty.
    void fillWsArray(core::TWideStringArray& wsArr, bool fromBasis);
    // The fields the request needs are all filled.
    bool checkDataStartPriceReady(bool fromBasis);

    // The answer of one request.
    struct Answer {
        QString sIdQuota, sNameQuota, sPriceAvrg, sResult;
    };

private:
    table::Table& goods() const;
    Answer request(bool fromBasis);

    core::Tdata_Mod* dataMod_;
    IMainForm* mainForm_;
    TdelivForm* dialog_;
};

} // namespace arb::bidform
