#pragma once

// The whole of huetrim-batch, which the program's launcher loads from a library of its own for every run that its
// fast path does not take: with Qt and the image libraries, which cost more to load than such a run's work. Does what
// a program's main does with the command line, and returns its exit status.
extern "C" __attribute__((visibility("default"))) int HuetrimBatchMain(int argc, char** argv);
