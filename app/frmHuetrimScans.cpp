#include "app/frmHuetrim.h"

namespace app {

// FIXME: the scans arrive with the pixel operations.
void frmHuetrim::cmdReplace_Click() { }
void frmHuetrim::cmdOutline_Click() { }
void frmHuetrim::cmdIsolate_Click() { }
void frmHuetrim::CheckColorPresence() { }

} // namespace app
