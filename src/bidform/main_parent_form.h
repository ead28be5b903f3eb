#pragma once
// Base of every commodity bid form. The main window reaches the hosted form
// only through these operations; the forms override them.

#include <QVariant>
#include <QWidget>

namespace arb::bidform {

class IMainForm;

class TMain_Parent_Form : public QWidget {
    Q_OBJECT
public:
    explicit TMain_Parent_Form(QWidget* parent = nullptr);
    ~TMain_Parent_Form() override;

    // The main window this form reads; set before the form is shown.
    void setMainForm(IMainForm* mainForm) { mainForm_ = mainForm; }
    IMainForm* mainForm() const { return mainForm_; }

    // Takes the composite lot head's values over into its positions.
    virtual void update_children();
    // Expanded state of the focused tree node.
    virtual bool isFocusedExpanded() const;
    virtual void setFocusedExpanded(bool expanded);
    virtual void setStartPriceFromExternal(const QVariant& value, const QVariant& id_good,
                                           const QVariant& my_bid_type);
    virtual void add_good(int bidType);
    virtual void del();
    virtual void send();

    int bid_type = 0;
    int type_market = 0;
    int id_session = 0;
    int iIsMultiBasis = 0;
    QWidget* delivFormMain = nullptr;

private:
    IMainForm* mainForm_ = nullptr;
};

} // namespace arb::bidform
