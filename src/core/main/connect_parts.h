#pragma once
// What the connect sequence runs beside the main window itself: the four
// network components (the program runs each one's own window and request;
// a test may replace any of them) and the main window's broker commands.

#include "core/data/data_mod_components.h"

#include <QString>

namespace arb::core {

class TConnectComponents {
public:
    virtual ~TConnectComponents() = default;
    // TPathLoader.Execute: false when the trader refused or the loader failed.
    virtual bool runPathLoader(TPathLoader& loader);
    // The update component's files for the program (before the check).
    virtual int prepareUpdate(TUpdateComp& update, const QString& programPath);
    // TUpdateComp.Execute: 0 carry on, anything else ends the client.
    virtual int runUpdate(TUpdateComp& update);
    // TClientLogin.Execute: true with TraderID and FirmID set.
    virtual bool runLogin(TClientLogin& login);
    // TMessageBoard.Execute: shows the notices.
    virtual void runNotices(TMessageBoard& board);
};

// The main window's commands the connect calls: the client columns of a
// broker and the firm's separate subdivisions.
class IMainCommands {
public:
    virtual ~IMainCommands() = default;
    // Shows or hides the client columns as the trader's firm needs them
    // (after a connect: hidden, show_client_combo 0).
    virtual void broker_client_show() = 0;
    // Loads the firm's separate subdivisions into the header.
    virtual void GetFirmBranchData() = 0;
};

} // namespace arb::core
