// What every benchmark here shares: figures taken over a fixed number of
// rounds, judged by their median, printed with their spread, and a goal
// book that names each goal missed at the end.
//
// A goal compares with its yardstick where it has one. Both run in the same
// round, one right after the other, so that a machine busy for a moment
// slows both alike; the figure of a round is their ratio, and the goal
// judges the median of those ratios. The spread (the lowest and the highest
// round) is printed beside it, so a noisy run shows as noisy.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// At least this many rounds behind every goal.
inline constexpr int kRounds = 9;

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds that `work` takes.
template <typename Work>
double TimeMs(Work&& work)
{
    const auto start = Clock::now();
    work();
    return Ms(Clock::now() - start);
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Round-by-round ratios of two series of the same length.
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    return ratios;
}

class Goals {
public:
    // A figure without a goal.
    void Figure(const std::string& what, const Spread& s, const char* unit)
    {
        std::printf("  %-56s %9.2f %-3s (%.2f-%.2f)\n", what.c_str(), s.median, unit, s.low, s.high);
    }
    void Figure(const std::string& what, double value, const char* unit)
    {
        std::printf("  %-56s %9.2f %s\n", what.c_str(), value, unit);
    }

    // The median must be at most `goal` (or at least it, when higherIsBetter).
    void AtMost(const std::string& what, const Spread& s, double goal, const char* unit)
    {
        Judge(what, s, goal, unit, s.median <= goal, "<=");
    }
    void AtLeast(const std::string& what, const Spread& s, double goal, const char* unit)
    {
        Judge(what, s, goal, unit, s.median >= goal, ">=");
    }

    // The median must be at most `goal` and the slowest round at most
    // `slowest`: for a figure whose every round a user may meet.
    void AtMostWithSlowest(const std::string& what, const Spread& s, double goal, double slowest, const char* unit)
    {
        const bool met = s.median <= goal && s.high <= slowest;
        std::printf("  %-56s %9.2f %-3s (%.2f-%.2f)  goal <= %.2f, slowest <= %.2f  %s\n", what.c_str(), s.median,
                    unit, s.low, s.high, goal, slowest, met ? "met" : "MISSED");
        if (!met)
            missed_.push_back(what);
    }

    // A goal that could not be measured counts as missed.
    void NotMeasured(const std::string& what, const char* why)
    {
        std::printf("  %-56s %9s     (%s)  MISSED\n", what.c_str(), "-", why);
        missed_.push_back(what);
    }

    // A goal that this machine cannot measure; it is neither met nor missed.
    static void Skipped(const std::string& what, const std::string& why)
    {
        std::printf("  %-56s %9s     skipped: %s\n", what.c_str(), "-", why.c_str());
    }

    // Prints the goals missed, one a line, on standard error; the program's
    // exit status: 0 when every goal was met, 1 otherwise.
    int Finish(const char* program) const
    {
        if (missed_.empty()) {
            std::printf("%s: every goal met\n", program);
            return 0;
        }
        std::fflush(stdout);
        for (const std::string& what : missed_)
            std::fprintf(stderr, "%s: goal missed: %s\n", program, what.c_str());
        return 1;
    }

private:
    void Judge(const std::string& what, const Spread& s, double goal, const char* unit, bool met, const char* op)
    {
        std::printf("  %-56s %9.2f %-3s (%.2f-%.2f)  goal %s %.2f  %s\n", what.c_str(), s.median, unit, s.low, s.high,
                    op, goal, met ? "met" : "MISSED");
        if (!met)
            missed_.push_back(what);
    }

    std::vector<std::string> missed_;
};

}  // namespace bench
