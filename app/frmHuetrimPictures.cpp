#include "app/frmHuetrim.h"

namespace app {

// FIXME: bringing pictures in and taking them out arrive with the file and clipboard layer.
void frmHuetrim::cmdLoad_Click() { }
void frmHuetrim::cmdImport_Click() { }
void frmHuetrim::cmdSave_Click() { }
void frmHuetrim::cmdCopy_Click() { }

} // namespace app
