// Benchmark of the folder scan's own cost: one engine bridge (one warm engine
// process) analyses the folder's PDFs in a bare loop of "analyze" requests,
// and runs the folder scan job over the same folder, in alternating rounds.
// The difference is what the scan adds per file: the walk, the progress
// events (serialised, as the shell sends them), the rows, the totals and the
// report's JSON. Also the program's own CPU time per file in both, which
// other work on the machine does not disturb.
//
// Usage: bench_batch FOLDER [ROUNDS] [FLAVOUR]
// Output: lines starting with "#"; scripts/bench-batch.sh prints them.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/folder_scan.h"
#include "engine/engine_bridge.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds this process (not the engine) has used.
double cpu_seconds() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_batch FOLDER [ROUNDS] [FLAVOUR]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string flavour = argc > 3 ? argv[3] : "ua1";
    auto jar = tarvik::locate_engine_jar(std::nullopt);
    if (!jar) {
        std::fprintf(stderr, "%s\n", jar.error().c_str());
        return 1;
    }
    auto bridge = tarvik::new_engine_bridge(*jar);
    std::vector<fs::path> files;
    std::vector<tarvik::ScanEntry> entries;
    tarvik::collect_pdf_files(folder, true, entries, tarvik::kMaxScanFiles);
    for (const auto& e : entries) {
        if (!e.problem) files.push_back(e.path);
    }
    if (files.empty()) {
        std::fprintf(stderr, "no PDF under %s\n", folder.c_str());
        return 1;
    }
    std::size_t eventBytes = 0;
    tarvik::EventEmitter emit = [&](const std::string& name, const nlohmann::ordered_json& payload) {
        eventBytes += name.size() + payload.dump().size();
    };
    tarvik::BatchCancelFlag cancel(false);
    auto bare = [&] {
        const auto start = Clock::now();
        for (const auto& f : files) {
            auto r = tarvik::send_engine_request(*bridge, "analyze",
                                                 nlohmann::json{{"flavour", flavour}, {"path", tarvik::path_to_string(f)}});
            (void)r;
        }
        return seconds_since(start);
    };
    std::size_t replyBytes = 0;
    auto scan = [&] {
        const auto start = Clock::now();
        auto report = tarvik::run_batch_scan(*bridge, cancel, emit, folder, flavour, true);
        if (report) replyBytes = tarvik::serialize_batch_scan_report(std::move(*report)).dump().size();
        return seconds_since(start);
    };
    bare();  // warm-up: the engine's classes and JIT
    scan();
    std::vector<double> bareTimes, scanTimes;
    double bareCpu = 0, scanCpu = 0;
    for (int i = 0; i < rounds; ++i) {
        double c = cpu_seconds();
        bareTimes.push_back(bare());
        bareCpu += cpu_seconds() - c;
        c = cpu_seconds();
        scanTimes.push_back(scan());
        scanCpu += cpu_seconds() - c;
    }
    const double n = static_cast<double>(files.size());
    std::printf("# files %zu, rounds %d, one engine for both, report %zu bytes, events %zu bytes per scan\n",
                files.size(), rounds, replyBytes, eventBytes / static_cast<std::size_t>(rounds + 1));
    for (const auto& [label, pick] :
         {std::pair<const char*, double (*)(std::vector<double>)>{"fastest", [](std::vector<double> v) {
              return *std::min_element(v.begin(), v.end());
          }},
          std::pair<const char*, double (*)(std::vector<double>)>{"median", &median}}) {
        const double b = pick(bareTimes), s = pick(scanTimes);
        std::printf("# %-7s bare analyze loop %.3f s (%.2f ms/file), scan %.3f s (%.2f ms/file): "
                    "overhead %.3f ms/file (%+.1f %%)\n",
                    label, b, b / n * 1000, s, s / n * 1000, (s - b) / n * 1000, (s - b) / b * 100);
    }
    // The program's own CPU time does not depend on other work on the
    // machine: what the scan adds to the bridge's request and reply.
    std::printf("# CPU of this program per file: bare loop %.3f ms, scan %.3f ms (the scan adds %.3f ms)\n",
                bareCpu / rounds / n * 1000, scanCpu / rounds / n * 1000, (scanCpu - bareCpu) / rounds / n * 1000);
    return 0;
}
