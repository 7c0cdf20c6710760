#pragma once

#include "batch/Options.h"
#include "batch/Stopping.h"

namespace batch {

// Runs the command line's work: every input read, recoloured or counted and written, the results and errors in the
// order of the inputs. The exit status: 0 when every input succeeded, 1 when any failed, 2 when the work could not
// even start (a list of inputs that cannot be read), 128 and the signal's number for a stopping signal, 141 when
// standard output closed. Errors, the progress bar and the summary go to errorFd.
int Run(const Options& options, int errorFd);

// The most workers a run has: -j, or one for each processor the program may use.
int WorkerCount(const Options& options);

} // namespace batch
