// Handling many documents at once: each in a worker process of its own, so that no
// process-wide state (the status sink, the cleanup of interrupted saves, the lookup
// switch of picture folders) is shared between two documents.
#pragma once

#include <cstddef>
#include <functional>

class CliSink;

// The number of processors this process may run on; at least 1.
unsigned ProcessorCount();

// Runs task(i) for each i below count in up to jobs child processes at a time, each
// taking a run of consecutive i, with its standard output and error held in memory and
// copied out through sink in the order of i, so that the output reads as if the tasks ran
// one after another.  A child that
// cannot be started has its task run here instead.  Gives the worst exit status; a
// child that did not exit counts as a failure (1).
int RunInParallel(std::size_t count, unsigned jobs, CliSink& sink, const std::function<int(std::size_t)>& task);
