#pragma once
// The application context: creates the process-wide instances once each,
// in the start-up order, owns them for the life of the process and makes
// them reachable through bidform::processForms(). One context at a time.

#include <QChar>
#include <QStringList>
#include <memory>

namespace arb::core {
class Tdata_Mod;
class Tmain_Form;
} // namespace arb::core

namespace arb::bidform {
class TdelivForm;
class TfirmsCargo;
class TdelivExportForm;
class TfirmsCargoNew;
} // namespace arb::bidform

namespace arb::app {

class AppContext {
public:
    // The process number settings that hold before any instance exists:
    // decimal separator ",".
    static void initProcessSettings();

    // Sets the process settings again; the instances come with create().
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Creates data_Mod, main_Form, delivForm, firmsCargo, delivExportForm and
    // firmsCargoNew, in this order. std::logic_error when called twice or
    // while another context holds the instances.
    void create();

    // The context in force, or nullptr.
    static AppContext* current();

    core::Tdata_Mod* data_Mod() const { return dataMod_.get(); }
    core::Tmain_Form* main_Form() const { return mainForm_.get(); }
    bidform::TdelivForm* delivForm() const { return delivForm_.get(); }
    bidform::TfirmsCargo* firmsCargo() const { return firmsCargo_.get(); }
    bidform::TdelivExportForm* delivExportForm() const { return delivExportForm_.get(); }
    bidform::TfirmsCargoNew* firmsCargoNew() const { return firmsCargoNew_.get(); }

    // Tells the application to end once the current event has been
    // handled (the connect's "terminate"); the event loop then returns.
    void terminate();
    // How often the application was told to end.
    int terminateRequests() const { return terminateRequests_; }

    // The process decimal separator in force.
    static QChar decimalSeparator();
    // Object names of the instances in the order they were created.
    const QStringList& creationOrder() const { return creationOrder_; }

private:
    std::unique_ptr<core::Tdata_Mod> dataMod_;
    std::unique_ptr<core::Tmain_Form> mainForm_;
    std::unique_ptr<bidform::TdelivForm> delivForm_;
    std::unique_ptr<bidform::TfirmsCargo> firmsCargo_;
    std::unique_ptr<bidform::TdelivExportForm> delivExportForm_;
    std::unique_ptr<bidform::TfirmsCargoNew> firmsCargoNew_;
    QStringList creationOrder_;
    bool created_ = false;
    int terminateRequests_ = 0;
};

} // namespace arb::app
