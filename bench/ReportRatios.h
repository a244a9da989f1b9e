// ReportRatios: the month-end reports against the plain SQL of the same answers, on a demo database of
// a given scale settled by the host (so that the journal holds its judged materials):
//   balance / plain GROUP BY   host::reports::ReadBalance against one GROUP BY statement of the same
//                              sums (vendor, code and configured free items; issued, returned,
//                              settled, open value, the four age buckets of quantity and of value, the
//                              rows and the over-settled rows), every value read;
//   variance / plain join      host::reports::ReadVariance against the same join of the latest
//                              settlement headers, their judged materials and the receipts, with each
//                              line's difference, percent and amount computed in SQL, and its summary
//                              per vendor and material as one GROUP BY, every value read.
// Each on the file, and on the server when BenchServerUri names one (the same demo in a schema of its
// own). Each figure is the best of its samples, the two of a ratio taken in turn.
//
// The database of a scale is made once per directory (reports-SCALE.db), so that a kept
// TARNWICK_BENCH_DIR makes a large one once: filling and settling scale 4600 takes minutes.
// Errors: a step that fails raises std::runtime_error (the ratios run then fails).
// Thread-safety: one thread (a large demo is settled by jobs of their own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::bench {

struct ReportRatio {
  std::string name;
  double value = 0;
  double target = 0;
};

// The scales of the short mode (a few seconds) and of the full run (the month-end data set: about
// 101,000 receipts and 1.8 million issue rows).
inline constexpr int32_t kShortReportScale = 20;
inline constexpr int32_t kFullReportScale = 4600;

// TARNWICK_BENCH_REPORT_SCALE when set (1 .. 10000; another value raises std::runtime_error), else the
// scale of the mode.
int32_t ReportScale(bool full);

// The ratios at the scale, their figures printed to out as they are measured.
std::vector<ReportRatio> MeasureReportRatios(std::ostream& out, const std::filesystem::path& directory,
                                             int32_t scale);

}  // namespace tarnwick::bench
