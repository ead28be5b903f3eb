#include "app/app_context.h"

#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "core/main/main_form.h"
#include "platform/ui/prompter.h"

#include <QCoreApplication>
#include <stdexcept>

namespace arb::app {

namespace {
AppContext* active = nullptr;
}

void AppContext::initProcessSettings() {
    bidform::formatSettings().DecimalSeparator = QLatin1Char(',');
}

AppContext::AppContext() {
    initProcessSettings();
}

AppContext::~AppContext() {
    if (!created_)
        return;
    // Reverse order of creation; the references go first so nothing reaches
    // a half-destroyed instance.
    bidform::processForms() = bidform::ProcessForms{};
    firmsCargoNew_.reset();
    delivExportForm_.reset();
    firmsCargo_.reset();
    delivForm_.reset();
    mainForm_.reset();
    dataMod_.reset();
    active = nullptr;
}

void AppContext::create() {
    if (created_ || active != nullptr)
        throw std::logic_error("the process-wide instances exist already");
    created_ = true;
    active = this;
    bidform::ProcessForms& forms = bidform::processForms();

    dataMod_ = std::make_unique<core::Tdata_Mod>();
    dataMod_->setObjectName(QStringLiteral("data_Mod"));
    dataMod_->setMessageSink(
        [](const QString& text, const QString& caption) { ui::prompter().inform(text, caption); });
    forms.data_Mod = dataMod_.get();
    creationOrder_ << dataMod_->objectName();

    mainForm_ = std::make_unique<core::Tmain_Form>(*dataMod_);
    forms.main_Form = mainForm_.get();
    mainForm_->setTerminate([this] { terminate(); });
    creationOrder_ << mainForm_->objectName();

    delivForm_ = std::make_unique<bidform::TdelivForm>();
    forms.delivForm = delivForm_.get();
    creationOrder_ << delivForm_->objectName();

    firmsCargo_ = std::make_unique<bidform::TfirmsCargo>();
    forms.firmsCargo = firmsCargo_.get();
    creationOrder_ << firmsCargo_->objectName();

    delivExportForm_ = std::make_unique<bidform::TdelivExportForm>();
    forms.delivExportForm = delivExportForm_.get();
    creationOrder_ << delivExportForm_->objectName();

    firmsCargoNew_ = std::make_unique<bidform::TfirmsCargoNew>();
    forms.firmsCargoNew = firmsCargoNew_.get();
    creationOrder_ << firmsCargoNew_->objectName();
}

AppContext* AppContext::current() {
    return active;
}

QChar AppContext::decimalSeparator() {
    return bidform::formatSettings().DecimalSeparator;
}

void AppContext::terminate() {
    ++terminateRequests_;
    // The current event ends first; then the event loop returns.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace arb::app
