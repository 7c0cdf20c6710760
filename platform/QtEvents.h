#pragma once

namespace platform {

// Makes DoEvents run Qt's event loop, and tells it when the loop goes idle.
void InstallQtEventPump();

} // namespace platform
