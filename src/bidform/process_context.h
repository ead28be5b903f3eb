#pragma once
// The process-wide instances as the rest of the program reaches them, and
// the process-wide number and date settings. The application context
// creates and owns the instances and fills these references as it goes;
// everything else only reads them.

#include <QChar>
#include <QString>

namespace arb::core {
class Tdata_Mod;
}

namespace arb::bidform {

class IMainForm;
class TdelivForm;
class TfirmsCargo;
class TdelivExportForm;
class TfirmsCargoNew;

struct ProcessForms {
    core::Tdata_Mod* data_Mod = nullptr;
    IMainForm* main_Form = nullptr;
    TdelivForm* delivForm = nullptr;
    TfirmsCargo* firmsCargo = nullptr;
    TdelivExportForm* delivExportForm = nullptr;
    TfirmsCargoNew* firmsCargoNew = nullptr;
};

ProcessForms& processForms();

// The number and date settings every form works with. Our text conversions
// never read a locale; this is the one place the program keeps them, so a
// routine can force and restore them and a test can observe them.
struct FormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QString CurrencyString;
    QString ShortDateFormat;
    QChar DateSeparator = QLatin1Char('/');
};

FormatSettings& formatSettings();

} // namespace arb::bidform
