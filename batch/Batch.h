#pragma once

#include "batch/Options.h"

namespace batch {

// Runs the command line's work: every input read, recoloured or counted and written, the results and errors in the
// order of the inputs. The exit status: 0 when every input succeeded, 1 when any failed, 2 when the work could not
// even start (a list of inputs that cannot be read). Errors and the progress bar go to errorFd.
int Run(const Options& options, int errorFd);

} // namespace batch
