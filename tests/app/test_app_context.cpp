#include "app/app_context.h"
#include "bidform/deliv_export_form.h"
#include "bidform/deliv_form.h"
#include "bidform/firms_cargo.h"
#include "bidform/firms_cargo_new.h"
#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "core/main/main_form.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace arb;

namespace {

// Windows of exactly this class (the export bases dialog derives from the
// bases dialog, the shippers dialog with sorts from the shippers dialog).
template <class T> int topLevelCount() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->metaObject() == &T::staticMetaObject)
            ++n;
    return n;
}

} // namespace

TEST(AppContext, CreatesTheInstancesOnceEachInStartUpOrder) {
    bidform::formatSettings().DecimalSeparator = QLatin1Char('.');
    {
        app::AppContext context;
        EXPECT_EQ(app::AppContext::decimalSeparator(), QLatin1Char(','));
        context.create();
        EXPECT_EQ(context.creationOrder(),
                  QStringList({"data_Mod", "main_Form", "delivForm", "firmsCargo",
                               "delivExportForm", "firmsCargoNew"}));

        const bidform::ProcessForms& forms = bidform::processForms();
        EXPECT_EQ(forms.data_Mod, context.data_Mod());
        EXPECT_EQ(forms.main_Form, context.main_Form());
        EXPECT_EQ(forms.delivForm, context.delivForm());
        EXPECT_EQ(forms.firmsCargo, context.firmsCargo());
        EXPECT_EQ(forms.delivExportForm, context.delivExportForm());
        EXPECT_EQ(forms.firmsCargoNew, context.firmsCargoNew());
        EXPECT_EQ(app::AppContext::current(), &context);
        // The main window tells the data module its state.
        EXPECT_NE(context.data_Mod()->mainFormState(), nullptr);

        EXPECT_EQ(topLevelCount<core::Tmain_Form>(), 1);
        EXPECT_EQ(topLevelCount<bidform::TdelivForm>(), 1);
        EXPECT_EQ(topLevelCount<bidform::TfirmsCargo>(), 1);
        EXPECT_EQ(topLevelCount<bidform::TdelivExportForm>(), 1);
        EXPECT_EQ(topLevelCount<bidform::TfirmsCargoNew>(), 1);

        // Neither this context nor another one creates a second set.
        EXPECT_THROW(context.create(), std::logic_error);
        app::AppContext other;
        EXPECT_THROW(other.create(), std::logic_error);
        EXPECT_EQ(topLevelCount<bidform::TdelivForm>(), 1);
        EXPECT_EQ(bidform::processForms().main_Form, context.main_Form());
    }
    // Gone with the context, references included.
    EXPECT_EQ(app::AppContext::current(), nullptr);
    EXPECT_EQ(bidform::processForms().main_Form, nullptr);
    EXPECT_EQ(bidform::processForms().delivForm, nullptr);
    EXPECT_EQ(topLevelCount<core::Tmain_Form>(), 0);
    EXPECT_EQ(topLevelCount<bidform::TdelivForm>(), 0);

    // A later context may start again.
    app::AppContext again;
    EXPECT_NO_THROW(again.create());
}

// "Terminate" lets the event being handled finish, then the event loop
// returns; the main window's connect reaches it through the context.
TEST(AppContext, TerminateEndsTheEventLoopAfterTheCurrentEvent) {
    struct Refused : core::TConnectComponents {
        bool runPathLoader(core::TPathLoader&) override { return false; }
    } refused;
    app::AppContext context;
    context.create();
    core::Tmain_Form& form = *context.main_Form();
    form.setProgramPath(QStringLiteral("/nonexistent/Arbolant"));
    form.setConnectComponents(&refused);
    bool finished = false;
    QTimer::singleShot(0, [&] {
        EXPECT_FALSE(form.checkUpdateAndLogin());
        finished = true; // the handler still runs to its end
    });
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(5000);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(context.terminateRequests(), 1);
}
