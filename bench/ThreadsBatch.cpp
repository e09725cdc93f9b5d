// A batch of documents worked on by threads of one process through the library, to set
// beside tessera-cli --jobs, whose workers are processes.
//   threads_batch THREADS extract|embed DOCUMENT...
// Prints nothing; exits 1 when any document failed.
#include "tessera/tessera.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const unsigned threads = std::max(1, std::atoi(argv[1]));
    const bool embed = std::strcmp(argv[2], "embed") == 0;
    std::vector<std::string> documents(argv + 3, argv + argc);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < documents.size();) {
                // As tessera-cli does, the old copies beside each document are looked for.
                tessera::Opened opened = tessera::Document::Open(documents[i], [](const tessera::Event&) {});
                if (!opened) {
                    failed = true;
                    continue;
                }
                const tessera::Report report = embed ? opened.document().embed() : opened.document().extract();
                if (!report.ok()) failed = true;
            }
        });
    for (std::thread& worker : workers) worker.join();
    return failed ? 1 : 0;
}
