#pragma once
// Unit setPriceCorridor: the price corridor of export sale bids. The loader
// service names the lowest admissible start price of a good with given
// characteristics and delivery condition (getPriceCorridor); the request
// raises the start price of the current goods_CDS row, or of the current
// additional basis of the export bases dialog, to it.

#include "bidform/deliv_form.h"
#include "core/data/arbolant_gate.h"

#include <QString>

namespace arb::core {
class Tdata_Mod;
}

namespace arb::bidform {

class IMainForm;
class TdelivExportForm;

class TSetPriceCorridor : public IMultibasePriceCorridor {
public:
    // Over the process-wide data module, main window and export bases dialog.
    TSetPriceCorridor();
    TSetPriceCorridor(core::Tdata_Mod* dataMod, IMainForm* mainForm, TdelivExportForm* dialog);

    // 1 once a start price was raised; the caller reads and resets it.
    int iPriceWasChanged = 0;

    // The corridor for the current row: its start price raised when below,
    // the price handed to the lot's bases, the row's sums, then the corridor
    // of each additional basis. Both arguments are carried only. Errors of
    // the exchange reach the caller with the row and its bases as they were.
    void setPriceCorridor(QString& value, int bidType);
    // The corridor for the current sort row of the current additional basis
    // of the export bases dialog; errors are shown, never raised.
    void setPriceCorridorMultibase(int iIdGood) override;

    // The request: 10 strings, 13 at session stage 32.
    void fillWsArray(core::TWideStringArray& wsArr, int bidType, bool fromBasis);
    // The fields the request needs are all filled.
    bool checkDataPriceCorridorReady(bool fromBasis);

    // The corridor price as it is written: fixed point, two decimals, ",".
    static QString priceText(double price);

private:
    table::Table& goods() const;
    int sessionStage() const;
    // Asks the exchange; a price that is no finite number raises.
    double requestPrice(bool fromBasis, QString& errMes);

    core::Tdata_Mod* dataMod_;
    IMainForm* mainForm_;
    TdelivExportForm* dialog_;
};

} // namespace arb::bidform
