#pragma once
// Export delivery-bases dialog; one instance for the process. The bases
// dialog extended by the delivery specification and place of each basis, the
// border-crossing rules between the main and the additional bases, and the
// price corridor per basis. Two bases of a lot may share a condition, not
// condition, delivery specification and place together.

#include "bidform/deliv_form.h"

namespace arb::bidform {

class TdelivExportForm : public TdelivForm {
    Q_OBJECT
public:
    explicit TdelivExportForm(QWidget* parent = nullptr);
    ~TdelivExportForm() override;

    int iRecNo = 0;

    bool setDelivSpecFromMainGrid(const QString& sDelivSpec, int iIdGood, bool bBaseGood) override;
    bool setDelivPlaceFromMainGrid(const QString& sDelivPlace, int iIdGood,
                                   bool bBaseGood) override;
    void showDuplicateCondMessage() override;
    void clearSpecAndPlace(int iIdGood) override;
    bool cancelMainBasisChange() override;
    void applyMainDelivSpec(const QString& sDelivSpec) override;
    void showDuplicateBasisMessage() override;
    int checkBasisRow() override;
    bool isBasisUnique(const QVariant& value, const QString& fieldName, int flag,
                       int mode) override;

    using TdelivForm::setAverageQuotaPriceDelivUnit;
    void setAverageQuotaPriceDelivUnit(int iIdGood, IMultibasePriceCorridor& request);
    // Applies a delivery specification to the current basis.
    void delivSpecCloseUp(const QString& sDelivSpec);
    // Removes the additional bases of the lot in view that carry `spec`
    // (main flag, asking first); true when some were removed.
    bool resetBasesBySpec(const QString& spec, int mainFlag, bool ask);

    void chooseBasisCondition(int basisId, const QString& cond) override;
    void mainBaseClicked(int basisId, bool checked) override;
    void choosePlace(int basisId, const QString& place);
    void chooseSpec(int basisId, const QString& spec);
    void addBasisClickExport();

    QStringList listFor(int basisId, const QString& fieldName, bool& freeText) override;
    void chooseBasisText(int basisId, const QString& fieldName, const QString& text) override;

protected:
    QStringList conditionList() override;

private:
    QVariant mainValue(int lot, const char* field);
    QStringList specList(int basisId);
};

} // namespace arb::bidform
