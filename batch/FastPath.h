#pragma once

#include <optional>

namespace batch {

// The runs huetrim-batch does without loading Qt or any image library, whose loading would cost more than their
// work: replace or isolate (whose result at a pixel depends on that pixel alone), colours in the forms made of
// numbers, one named uncompressed BMP input and a .bmp output given with -o, with --tolerance and --quiet. Such a run
// gives the same file, standard error and exit status as the whole program. The exit status, or nothing for every
// other run, and for one that fails before its result is in place, whose temporary file is then gone: the whole
// program is to do it, from the start, and say why it fails. Throws where the system gives no memory or thread
// before the result is in place, which is then to be handed over likewise.
std::optional<int> RunFastPath(int argc, char** argv);

} // namespace batch
