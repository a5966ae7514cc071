// What the benchmark programs share: a reporter that keeps the console
// report and remembers each run's time per iteration, so that a program can
// print the ratio of its code to the peer measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run &Result : Runs) {
      Times_[Result.benchmark_name()] = Result.GetAdjustedRealTime();
    }
  }

  // The time of the run named Ours over that of Peer; nothing when either
  // did not run (a filter left it out) or the peer took no time.
  std::optional<double> Ratio(const std::string &Ours, const std::string &Peer) const {
    auto Mine = Times_.find(Ours);
    auto Theirs = Times_.find(Peer);
    if (Mine == Times_.end() || Theirs == Times_.end() || Theirs->second <= 0) {
      return std::nullopt;
    }
    return Mine->second / Theirs->second;
  }

 private:
  std::map<std::string, double> Times_;
};

}  // namespace Bench
