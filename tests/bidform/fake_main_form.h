#pragma once
// The forms' view of the main window without the window: what a bid form
// test hosts a form on. It keeps the window state like the real window and
// lets the test set what the window would (the session shown, the trade
// place), and it counts what the form asked of it.

#include "bidform/main_form_access.h"
#include "bidform/main_parent_form.h"

#include <QPointer>

namespace arb::bidform::testing {

class FakeMainForm : public IMainForm {
public:
    TMain_Parent_Form* getCurrentForm() const override { return hosted.data(); }
    bool isDigit(const QString& text) const override {
        bool ok = false;
        const int value = text.toInt(&ok);
        return ok && value != -1;
    }
    void UpdateChildren() override {
        if (TMain_Parent_Form* form = getCurrentForm())
            form->update_children();
    }
    void resetDepositBtn() override { ++depositResets; }
    void repaint() override { ++repaints; }
    QVariant headerValue(HeaderColumn column) const override { return header[column]; }
    void setHeaderValue(HeaderColumn column, const QVariant& value) override {
        header[column] = value;
    }
    bool headerColumnVisible(HeaderColumn column) const override { return headerShown[column]; }

    // Hosts the form as the main window does (without a page to show it on).
    void host(TMain_Parent_Form* form, int type) {
        form->bid_type = type;
        form->id_session = id_session;
        form->setMainForm(this);
        hosted = form;
        current_form = type;
    }

    using IMainForm::setSessionTexts;
    using IMainForm::setTool;
    using IMainForm::setTradePlaceText;

    QPointer<TMain_Parent_Form> hosted;
    QVariant header[HeaderColumnCount];
    bool headerShown[HeaderColumnCount] = {true, true, true, true, false, false, false, false};
    int stateChanges = 0;
    int depositResets = 0;
    int repaints = 0;

protected:
    void mainStateChanged() override { ++stateChanges; }
};

} // namespace arb::bidform::testing
