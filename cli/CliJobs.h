// Handling many documents at once: each in a worker process of its own, so that no
// process-wide state (the status sink, the cleanup of interrupted saves, the lookup
// switch of picture folders) is shared between two documents.
#pragma once

#include <cstddef>
#include <functional>

class CliSink;

// The number of processors this process may run on; at least 1.
unsigned ProcessorCount();

// The tasks of one batch: run(i) for each i below count, each giving its exit status.
struct ParallelTasks {
    std::size_t count = 0;
    std::function<int(std::size_t)> run;
    // Tells, here, of a task that its worker ended without finishing, in the task's place
    // in the output (the worker's output stops where the task began); when empty, all
    // that the worker printed is kept instead.
    std::function<void(std::size_t)> lost;
};

// Runs the tasks in up to jobs child processes at a time, each taking a run of
// consecutive i, with its standard output and error held in memory and copied out
// through sink in the order of i, so that the output reads as if the tasks ran one after
// another.  A child that cannot be started has its task run here instead.  An ending
// signal (SIGINT, SIGTERM, SIGHUP) that comes meanwhile is passed on to the children,
// which are waited for, and then ends this process too.  Gives the worst exit status; a
// child that did not exit, or could not be waited for, counts as a failure (1).
int RunInParallel(const ParallelTasks& tasks, unsigned jobs, CliSink& sink);
