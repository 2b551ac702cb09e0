// What both benchmarks need of the process around them: clocks, peak memory,
// and runs of themselves or of other programs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

double Seconds(std::chrono::steady_clock::duration d);
// User and system time of this process so far.
double CpuSeconds();
// This process's peak resident memory (VmHWM) in KiB; -1 when it cannot be read.
long PeakKiB();
// Runs this program again as `<name> --peak <folder>` in a fresh process and
// returns the number it prints (its peak resident memory in KiB); -1 on failure.
long ChildPeakKiB(const char* name, const std::string& folder);
// Runs `argv` and waits; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv);

}  // namespace bench
