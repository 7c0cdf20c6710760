#pragma once

namespace platform {

// The most threads that reading or writing one picture keeps busy, the calling thread included: by default as many
// as the machine has processors, of which each step takes the few it gains from. A program that works on several
// pictures at once, one per thread of its own, sets 1, so that every picture is read and written on its calling
// thread alone and the threads do not fight each other's helpers for the processors. Set before any picture is read.
void SetThreadsPerPicture(int threads);
int ThreadsPerPicture();

// The machine's processors, asked of the system once: the C library reads a file for every question.
int Processors();

} // namespace platform
