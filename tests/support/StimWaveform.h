// What one cycle of stimulation command words makes a stimulator put out,
// decoded from the words as the instrument reads them, and the same for a
// list of phases as a pattern holds them, so that a test can compare what
// was drawn with what was sent. A word lasts its length in ticks; inside its
// first tick the output changes once, after the word's delay in µs: off to
// on with the transition bit set ("Off->On"), on to off without it. The
// current is the amplitude in steps, negative with the polarity bit clear.
// Plain C++: the pattern library's tests use it as well as the session
// tests, which read the words from the simulator's stimulation log.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace StimWaveform {

constexpr double TickUs = 33.333332;

// One stretch of constant current: from start to end in µs of the cycle.
struct Stretch
{
    double start = 0.0;
    double end = 0.0;
    int steps = 0;
};

namespace detail {

inline void Append(std::vector<Stretch>& out, double start, double end, int steps)
{
    if (!(end > start))
        return;
    if (!out.empty() && out.back().steps == steps && std::fabs(out.back().end - start) < 1e-6) {
        out.back().end = end;
        return;
    }
    out.push_back({start, end, steps});
}

} // namespace detail

// The command words of one cycle (word 0, the cycle word, left out).
inline std::vector<Stretch> FromWords(const std::vector<uint32_t>& words)
{
    std::vector<Stretch> out;
    double t = 0.0;
    for (const uint32_t w : words) {
        const int magnitude = int(w & 0x7Fu);
        const int steps = (w & 0x80u) ? magnitude : -magnitude;
        const double delay = double((w >> 8) & 0x1Fu);
        const bool offToOn = (w & 0x2000u) != 0;
        const double end = t + double(w >> 16) * TickUs;
        const double change = std::min(t + delay, end);
        detail::Append(out, t, change, offToOn ? 0 : steps);
        detail::Append(out, change, end, offToOn ? steps : 0);
        t = end;
    }
    return out;
}

// Where the words switch the front end's fast settle (bit 14) on, joined
// where they meet: each stretch's steps are the largest current any of its
// words holds, so that fast settle over current shows as steps other than 0.
inline std::vector<Stretch> FastSettle(const std::vector<uint32_t>& words)
{
    std::vector<Stretch> out;
    double t = 0.0;
    for (const uint32_t w : words) {
        const double end = t + double(w >> 16) * TickUs;
        if ((w & 0x4000u) != 0 && end > t) {
            const int steps = int(w & 0x7Fu);
            if (!out.empty() && std::fabs(out.back().end - t) < 1e-6) {
                out.back().end = end;
                out.back().steps = std::max(out.back().steps, steps);
            } else {
                out.push_back({t, end, steps});
            }
        }
        t = end;
    }
    return out;
}

// Phases as (length in µs, current in steps).
inline std::vector<Stretch> FromPhases(const std::vector<std::pair<double, int>>& phases)
{
    std::vector<Stretch> out;
    double t = 0.0;
    for (const auto& p : phases) {
        detail::Append(out, t, t + p.first, p.second);
        t += p.first;
    }
    return out;
}

inline std::string List(const std::vector<Stretch>& stretches)
{
    std::ostringstream o;
    for (const Stretch& x : stretches)
        o << "[" << x.start << "," << x.end << ")=" << x.steps << " ";
    return o.str();
}

// Empty when the two give the same currents in the same order and every
// change of current lies within changeUs of the other's; the cycles' ends
// may differ by up to endUs (the words end on a whole tick). Otherwise both.
inline std::string Differences(const std::vector<Stretch>& played, const std::vector<Stretch>& drawn,
                               double changeUs = 1.0, double endUs = TickUs)
{
    bool same = played.size() == drawn.size();
    for (size_t i = 0; same && i < played.size(); ++i) {
        const bool last = i + 1 == played.size();
        same = played[i].steps == drawn[i].steps && std::fabs(played[i].start - drawn[i].start) < changeUs
               && std::fabs(played[i].end - drawn[i].end) < (last ? endUs : changeUs);
    }
    return same ? std::string() : "played " + List(played) + "| drawn " + List(drawn);
}

// The same, by each stretch's width (the cycle's last stretch, the rest,
// left out): a form shows widths, each rounded to a whole µs.
inline std::string WidthDifferences(const std::vector<Stretch>& played, const std::vector<Stretch>& drawn,
                                    double widthUs = 1.0)
{
    bool same = played.size() == drawn.size();
    for (size_t i = 0; same && i < played.size(); ++i) {
        const double moved = (played[i].end - played[i].start) - (drawn[i].end - drawn[i].start);
        same = played[i].steps == drawn[i].steps && (i + 1 == played.size() || std::fabs(moved) < widthUs);
    }
    return same ? std::string() : "played " + List(played) + "| drawn " + List(drawn);
}

} // namespace StimWaveform
