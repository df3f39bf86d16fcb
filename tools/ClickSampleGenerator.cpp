// Synthesises the built-in click samples: one WAV file per sample file name,
// percussion made from decaying partials and filtered seeded noise, and the
// counts "1" to "10" spoken by espeak-ng. The output depends only on this
// program (and the installed espeak-ng), so the build reruns it only when it
// changes.
//
// usage: click_sample_generator <output folder>

#include <sndfile.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Passed to posix_spawnp so espeak-ng runs with this program's environment.
extern char** environ;

namespace {

// Every synthesised sample uses this rate. The spoken counts keep whatever rate espeak-ng wrote.
constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

using Samples = std::vector<double>;

// Seeded so every build writes the same bytes.
class Noise {
public:
    // Seed 0 still starts from a nonzero state of 1. The shift-xor steps need a nonzero state,
    // since a zero state would stay zero forever.
    explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) { }
    double next()
    {
        // Three shift-xor steps advance the state, so the same seed always yields the same
        // sequence.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The state's top bits are scaled and shifted down by 1, so the noise is centred on zero.
        return static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

std::size_t frames(double seconds)
{
    // Truncates any fraction of a frame, e.g. 0.25 s gives 11025 frames.
    return static_cast<std::size_t>(seconds * sampleRate);
}

double timeOf(std::size_t i)
{
    return static_cast<double>(i) / sampleRate;
}

// A partial that rings from the first frame: sine at a frequency gliding
// from start to end with time constant glide, decaying with time constant decay.
struct Partial {
    double frequency;
    double amplitude;
    double decay;
    double endFrequency = 0.0; // 0: no glide
    // Time constant in seconds of the glide; it is read only when endFrequency is above zero.
    double glide = 0.02;
    // Starting phase in radians. sin(0.5π) = 1, so a partial starting there begins at full
    // amplitude instead of at zero.
    double phase = 0.0;
};

// Each partial is added over the whole buffer, so it lasts as long as the sample. The frequency is
// recomputed every frame while the phase accumulates, which keeps the waveform continuous through
// a glide.
void addPartials(Samples& out, const std::vector<Partial>& partials)
{
    for (const Partial& p : partials) {
        double phase = p.phase;
        for (std::size_t i = 0; i < out.size(); ++i) {
            double t = timeOf(i);
            double f = p.frequency;
            if (p.endFrequency > 0.0)
                f = p.endFrequency + (p.frequency - p.endFrequency) * std::exp(-t / p.glide);
            out[i] += p.amplitude * std::exp(-t / p.decay) * std::sin(phase);
            phase += twoPi * f / sampleRate;
        }
    }
}

// Second-order IIR filter in direct form I. Its coefficients are divided by a0, so a0 is
// implicitly 1. Each object keeps its own two-sample history, so one object must filter one
// stream, in order.
class Biquad {
public:
    static Biquad bandPass(double centre, double q)
    {
        // w is the centre as an angular frequency per sample.
        double w = twoPi * centre / sampleRate;
        double alpha = std::sin(w) / (2.0 * q);
        double a0 = 1.0 + alpha;
        // b0 = alpha, b1 = 0 and b2 = -alpha give unity gain at the centre; a higher q narrows the
        // band.
        return Biquad(alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0);
    }
    // The default q of 0.707 gives a maximally flat passband.
    static Biquad highPass(double cutoff, double q = 0.707)
    {
        double w = twoPi * cutoff / sampleRate;
        double alpha = std::sin(w) / (2.0 * q);
        double c = std::cos(w);
        double a0 = 1.0 + alpha;
        return Biquad((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
    }
    static Biquad lowPass(double cutoff, double q = 0.707)
    {
        double w = twoPi * cutoff / sampleRate;
        double alpha = std::sin(w) / (2.0 * q);
        double c = std::cos(w);
        double a0 = 1.0 + alpha;
        return Biquad((1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
    }

    double process(double x)
    {
        // x1/x2 and y1/y2 are the previous two inputs and outputs. They are shifted only after y
        // is computed, and in this order, so the next call sees this call's values one step back.
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void apply(Samples& samples)
    {
        for (double& s : samples)
            s = process(s);
    }

private:
    Biquad(double b0v, double b1v, double b2v, double a1v, double a2v) : b0(b0v), b1(b1v), b2(b2v), a1(a1v), a2(a2v) { }
    double b0, b1, b2, a1, a2;
    // The history starts at zero, so a new filter behaves as if silence came before the first
    // sample.
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Filtered noise under an envelope of attack (linear) and exponential decay.
void addNoise(Samples& out, std::uint64_t seed, double amplitude, double attack, double decay,
              const std::function<void(Samples&)>& filter, double start = 0.0)
{
    // Noise is generated and filtered over the whole buffer before the start offset applies. The
    // filter therefore settles from frame 0, and a late burst reads burst[i] at absolute
    // positions.
    Noise noise(seed);
    Samples burst(out.size(), 0.0);
    for (double& s : burst)
        s = noise.next();
    filter(burst);
    // start is given in seconds, e.g. the clap's last burst at 0.031 s begins at frame 1367.
    std::size_t first = frames(start);
    for (std::size_t i = first; i < out.size(); ++i) {
        double t = timeOf(i - first);
        // A linear rise from 0 to 1 over attack seconds, then an exponential decay counted from
        // the end of the attack. With attack 0 the first branch never applies and the decay starts
        // at 1.
        double envelope = attack > 0.0 && t < attack ? t / attack : std::exp(-(t - attack) / decay);
        out[i] += amplitude * envelope * burst[i];
    }
}

// The six detuned square waves of an analogue hi-hat or cymbal.
void addMetal(Samples& out, double scale, double amplitude, double decay)
{
    static const double ratios[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    Samples metal(out.size(), 0.0);
    for (double base : ratios) {
        double f = base * scale;
        for (std::size_t i = 0; i < metal.size(); ++i) {
            // The 0.25 phase offset and the 0.5 threshold turn each cycle into a +1 half and a -1
            // half, i.e. a square wave.
            double cycle = std::fmod(f * timeOf(i) + 0.25, 1.0);
            metal[i] += cycle < 0.5 ? 1.0 : -1.0;
        }
    }
    // The band-pass centre grows with the square root of scale, e.g. scale 1.3 centres it near
    // 10260 Hz.
    Biquad band = Biquad::bandPass(9000.0 * std::sqrt(scale), 1.2);
    Biquad high = Biquad::highPass(6500.0);
    // Each of the six square waves is ±1, so dividing their sum by 6 keeps it within ±1 before
    // filtering.
    for (std::size_t i = 0; i < metal.size(); ++i)
        out[i] += amplitude * std::exp(-timeOf(i) / decay) * high.process(band.process(metal[i] / 6.0));
}

void addClick(Samples& out, double amplitude, double length)
{
    // A linear ramp down from amplitude, at least one frame long and never longer than the buffer;
    // e.g. 0.0015 s gives 66 frames.
    std::size_t n = std::min(out.size(), std::max<std::size_t>(frames(length), 1));
    for (std::size_t i = 0; i < n; ++i)
        out[i] += amplitude * (1.0 - static_cast<double>(i) / static_cast<double>(n));
}

void normalise(Samples& samples, double level)
{
    double peak = 0.0;
    for (double s : samples)
        peak = std::max(peak, std::fabs(s));
    if (peak > 0.0)
        for (double& s : samples)
            s *= level / peak;
}

// Short fade at the very end so no file stops on a step.
void closeTail(Samples& samples)
{
    // The fade covers the last 220 frames (5 ms), or the whole buffer if it is shorter. The final
    // sample is multiplied by 0, so every file ends at exactly zero.
    std::size_t n = std::min(samples.size(), frames(0.005));
    for (std::size_t i = 0; i < n; ++i)
        samples[samples.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(n);
}

// These return filters for addNoise that build a fresh Biquad on every call, so no filter history
// carries over between bursts.
auto bandPassed(double centre, double q)
{
    return [=](Samples& s) { Biquad::bandPass(centre, q).apply(s); };
}
auto highPassed(double cutoff)
{
    return [=](Samples& s) { Biquad::highPass(cutoff).apply(s); };
}

Samples woodblock(double pitch)
{
    // All three woodblocks use seed 11, so they differ only through pitch.
    Samples s(frames(0.18), 0.0);
    addPartials(s, {{pitch, 1.0, 0.035, 0, 0, 0.6}, {pitch * 2.64, 0.45, 0.018, 0, 0, 0.6}, {pitch * 4.1, 0.15, 0.01}});
    addNoise(s, 11, 0.25, 0.0, 0.004, bandPassed(pitch * 3.0, 2.0));
    return s;
}

Samples hat(std::uint64_t seed, double decay, double cutoff, double metal, double click)
{
    // The length is six decay constants but at least 0.12 s, e.g. the loose hat's 0.16 decay gives
    // 0.96 s.
    Samples s(frames(std::max(0.12, decay * 6.0)), 0.0);
    addNoise(s, seed, 1.0, 0.0, decay, highPassed(cutoff));
    addMetal(s, 1.0, metal, decay * 1.2);
    // The click uses the next seed so its noise differs from the main burst.
    if (click > 0.0)
        addNoise(s, seed + 1, click, 0.0, 0.003, bandPassed(3500.0, 1.5));
    return s;
}

Samples cymbal(std::uint64_t seed, double scale, double decay, double noise, double metal, double bell)
{
    // The length is 3.5 decay constants, capped at 2.5 s; e.g. the crash's decay of 0.7 gives 2.45
    // s.
    Samples s(frames(std::min(decay * 3.5, 2.5)), 0.0);
    addNoise(s, seed, noise, 0.0, decay, [](Samples& x) {
        Biquad::highPass(4000.0).apply(x);
        Biquad::bandPass(9000.0, 0.5).apply(x);
    });
    addMetal(s, scale, metal, decay);
    // The crash passes bell 0 and gets no bell partials.
    if (bell > 0.0) {
        double b = 720.0 * scale;
        addPartials(s, {{b, bell, decay * 0.7, 0, 0, 0.3},
                        {b * 1.51, bell * 0.8, decay * 0.6},
                        {b * 2.16, bell * 0.6, decay * 0.5},
                        {b * 3.02, bell * 0.4, decay * 0.4},
                        {b * 4.15, bell * 0.3, decay * 0.3}});
    }
    // A second noise layer with seed + 7 decays within about 10 ms and sharpens only the onset.
    addNoise(s, seed + 7, noise * 0.8, 0.0, 0.01, highPassed(2500.0));
    return s;
}

Samples drum(double from, double to, double glide, double decay, double noise, double noiseDecay, double noiseCentre,
             double click, std::uint64_t seed)
{
    // The length is five body decay constants, e.g. the Kick Drum's 0.35 gives 1.75 s.
    Samples s(frames(decay * 5.0), 0.0);
    addPartials(s, {{from, 1.0, decay, to, glide, 0.5 * pi}});
    if (noise > 0.0)
        addNoise(s, seed, noise, 0.0, noiseDecay, bandPassed(noiseCentre, 0.8));
    if (click > 0.0)
        addClick(s, click, 0.0015);
    return s;
}

Samples snare(double body, double bodyDecay, double noise, double noiseDecay, double brightness, std::uint64_t seed)
{
    // The length follows the longer of the two decays, e.g. Snare 3's noise decay of 0.2 s gives 1
    // s.
    Samples s(frames(std::max(bodyDecay, noiseDecay) * 5.0), 0.0);
    addPartials(s, {{body * 1.4, 0.8, bodyDecay, body, 0.01, 0.5 * pi}, {body * 2.3, 0.35, bodyDecay * 0.6}});
    // brightness sets both edges of the noise band at 0.4 and 2.5 times its value, so 3000 passes
    // roughly 1200 Hz to 7500 Hz.
    addNoise(s, seed, noise, 0.0, noiseDecay, [=](Samples& x) {
        Biquad::highPass(brightness * 0.4).apply(x);
        Biquad::lowPass(brightness * 2.5).apply(x);
    });
    addClick(s, 0.4, 0.001);
    return s;
}

Samples hand(double pitch, double decay, double slap, std::uint64_t seed)
{
    Samples s(frames(decay * 5.0), 0.0);
    addPartials(s, {{pitch * 1.08, 1.0, decay, pitch, 0.015, 0.5 * pi},
                    {pitch * 2.2, 0.3 * (1.0 + slap), decay * 0.4},
                    {pitch * 3.4, 0.15 * (1.0 + slap), decay * 0.25}});
    // slap raises both the noise level and the two upper partials.
    addNoise(s, seed, 0.3 + slap, 0.0, 0.006, bandPassed(pitch * 5.0, 1.0));
    return s;
}

Samples timbale(double pitch, std::uint64_t seed)
{
    Samples s(frames(0.9), 0.0);
    addPartials(s, {{pitch, 1.0, 0.22, 0, 0, 0.5 * pi},
                    {pitch * 1.59, 0.6, 0.3},
                    {pitch * 2.14, 0.45, 0.25},
                    {pitch * 2.65, 0.35, 0.2},
                    {pitch * 3.5, 0.25, 0.15}});
    addNoise(s, seed, 0.5, 0.0, 0.02, highPassed(2500.0));
    addClick(s, 0.5, 0.001);
    return s;
}

Samples cowbell(double low, double high, double decay)
{
    Samples s(frames(decay * 5.0), 0.0);
    Samples tone(s.size(), 0.0);
    for (double f : {low, high})
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] += std::fmod(f * timeOf(i) + 0.25, 1.0) < 0.5 ? 1.0 : -1.0;
    // The band centre is 1.8 times the geometric mean of the two pitches, e.g. 540 Hz and 800 Hz
    // give about 1183 Hz.
    Biquad band = Biquad::bandPass(std::sqrt(low * high) * 1.8, 1.5);
    for (std::size_t i = 0; i < s.size(); ++i) {
        double t = timeOf(i);
        // A sharp first strike over the longer ring.
        double envelope = 0.6 * std::exp(-t / 0.012) + 0.4 * std::exp(-t / decay);
        s[i] = envelope * band.process(tone[i]);
    }
    return s;
}

Samples clap(std::uint64_t seed)
{
    Samples s(frames(0.45), 0.0);
    // Three short bursts (4 ms decay) are followed by a longer one (90 ms). All are band-passed
    // around 1150 Hz, and each uses its own seed.
    const double starts[] = {0.0, 0.011, 0.019, 0.031};
    for (std::size_t k = 0; k < 4; ++k)
        addNoise(s, seed + k, k == 3 ? 1.0 : 0.8, 0.0, k == 3 ? 0.09 : 0.004, bandPassed(1150.0, 1.3), starts[k]);
    return s;
}

Samples guiro(std::uint64_t seed)
{
    Samples s(frames(0.42), 0.0);
    // Eleven bursts, each slightly quieter than the last, with gaps that widen. The last starts at
    // 0.026·10 + 0.0008·100 = 0.34 s, inside the 0.42 s buffer.
    for (int k = 0; k < 11; ++k)
        addNoise(s, seed + static_cast<std::uint64_t>(k), 1.0 - 0.04 * k, 0.0, 0.006, bandPassed(2800.0, 2.5),
                 0.026 * k + 0.0008 * k * k);
    return s;
}

Samples castanet(std::uint64_t seed)
{
    Samples s(frames(0.16), 0.0);
    for (int k = 0; k < 2; ++k) {
        // Two bursts, 24 ms apart, with consecutive seeds.
        addNoise(s, seed + static_cast<std::uint64_t>(k), k == 0 ? 1.0 : 0.8, 0.0, 0.005, bandPassed(3200.0, 3.0),
                 0.024 * k);
    }
    addPartials(s, {{2100.0, 0.5, 0.012, 0, 0, 0.5 * pi}});
    return s;
}

Samples shaker(std::uint64_t seed)
{
    Samples s(frames(0.3), 0.0);
    // This is the only noise with a nonzero attack, an 18 ms linear rise before the decay.
    addNoise(s, seed, 1.0, 0.018, 0.05, [](Samples& x) {
        Biquad::bandPass(6500.0, 1.2).apply(x);
        Biquad::highPass(3500.0).apply(x);
    });
    addClick(s, 0.06, 0.0005);
    return s;
}

Samples tambourine(std::uint64_t seed)
{
    Samples s(frames(0.5), 0.0);
    addNoise(s, seed, 0.6, 0.0, 0.09, highPassed(6000.0));
    addPartials(
        s, {{6200.0, 0.3, 0.11, 0, 0, 0.5 * pi}, {7400.0, 0.25, 0.1}, {8900.0, 0.22, 0.09}, {10300.0, 0.18, 0.08}});
    addNoise(s, seed + 3, 0.5, 0.0, 0.004, bandPassed(900.0, 1.0));
    return s;
}

Samples triangle()
{
    Samples s(frames(0.7), 0.0);
    addPartials(s, {{4186.0, 1.0, 0.16, 0, 0, 0.5 * pi},
                    {4186.0 * 2.76, 0.4, 0.1},
                    {4186.0 * 5.4, 0.2, 0.07},
                    {1310.0, 0.1, 0.08}});
    addClick(s, 0.3, 0.0007);
    return s;
}

Samples tonal(double pitch, const std::vector<double>& ratios, double decay)
{
    // The length is four decay constants of the fundamental.
    Samples s(frames(decay * 4.0), 0.0);
    std::vector<Partial> partials;
    double amplitude = 1.0;
    for (double r : ratios) {
        // Each partial is 0.45 times as loud as the one before, and higher ratios decay faster.
        // For ratio 3.93 in Tonal Percussion the decay is 0.45 / 3.93 · 1.4 ≈ 0.16 s.
        partials.push_back({pitch * r, amplitude, decay / r * 1.4, 0, 0, 0.5 * pi});
        amplitude *= 0.45;
    }
    addPartials(s, partials);
    addClick(s, 0.2, 0.0008);
    return s;
}

Samples synthBass()
{
    Samples s(frames(0.6), 0.0);
    const double f = 65.41;
    double cutoffState = 0.0;
    double secondState = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        double t = timeOf(i);
        // A sawtooth from -1 to 1 is mixed with a square wave detuned by 0.5 %.
        double saw = 2.0 * std::fmod(f * t + 0.5, 1.0) - 1.0;
        double square = std::fmod(f * 1.005 * t, 1.0) < 0.5 ? 1.0 : -1.0;
        double raw = 0.6 * saw + 0.4 * square;
        // The cutoff falls from 2580 Hz at t = 0 towards 180 Hz with a 70 ms time constant.
        double cutoff = 180.0 + 2400.0 * std::exp(-t / 0.07);
        // a is the smoothing factor per sample for the current cutoff. It feeds two one-pole
        // low-passes in series, whose states persist across the loop.
        double a = 1.0 - std::exp(-twoPi * cutoff / sampleRate);
        cutoffState += a * (raw - cutoffState);
        secondState += a * (cutoffState - secondState);
        // A 2 ms linear attack, then a decay with a 0.25 s time constant.
        double envelope = std::min(1.0, t / 0.002) * std::exp(-t / 0.25);
        s[i] = envelope * secondState;
    }
    return s;
}

Samples tick(std::uint64_t seed)
{
    Samples s(frames(0.06), 0.0);
    addPartials(s, {{3150.0, 1.0, 0.006, 0, 0, 0.5 * pi}, {5200.0, 0.4, 0.004, 0, 0, 0.5 * pi}});
    addNoise(s, seed, 0.35, 0.0, 0.002, highPassed(2000.0));
    return s;
}

Samples urei()
{
    // A hard, bright studio click: a one-sample-sharp edge ringing briefly
    // near 2 kHz with a little overshoot.
    Samples s(frames(0.05), 0.0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        double t = timeOf(i);
        // At t = 0 the first term is 1 and the second is 0, so the click starts on a full-scale
        // edge.
        s[i] = std::exp(-t / 0.0009) * std::cos(twoPi * 1950.0 * t) +
               0.35 * std::exp(-t / 0.004) * std::sin(twoPi * 4100.0 * t);
    }
    return s;
}

Samples rimshot(bool crossStick, std::uint64_t seed)
{
    Samples s(frames(0.25), 0.0);
    if (crossStick) {
        addPartials(s, {{620.0, 1.0, 0.03, 0, 0, 0.5 * pi}, {1240.0, 0.6, 0.02}, {1850.0, 0.3, 0.015}});
        addNoise(s, seed, 0.4, 0.0, 0.003, bandPassed(2500.0, 1.0));
    } else {
        addPartials(s, {{455.0, 0.8, 0.04, 0, 0, 0.5 * pi}, {1680.0, 0.7, 0.03}, {3300.0, 0.3, 0.02}});
        addNoise(s, seed, 0.8, 0.0, 0.015, highPassed(1800.0));
        addClick(s, 0.6, 0.0008);
    }
    return s;
}

Samples tabla(bool bayan, std::uint64_t seed)
{
    if (bayan) {
        // This branch returns its own 0.9 s buffer, so the treble drum's setup below never runs
        // for the bayan.
        Samples s(frames(0.9), 0.0);
        // The low drum's pitch rises as the palm presses the head.
        addPartials(s, {{85.0, 1.0, 0.22, 135.0, 0.08, 0.5 * pi}, {170.0, 0.3, 0.1, 270.0, 0.08}});
        addNoise(s, seed, 0.25, 0.0, 0.008, bandPassed(700.0, 1.0));
        return s;
    }
    Samples s(frames(0.8), 0.0);
    // The treble drum rings with nearly harmonic overtones.
    addPartials(s, {{392.0, 1.0, 0.18, 0, 0, 0.5 * pi},
                    {784.0, 0.6, 0.14},
                    {1176.0, 0.4, 0.1},
                    {1568.0, 0.25, 0.08},
                    {1960.0, 0.15, 0.06}});
    addNoise(s, seed, 0.35, 0.0, 0.005, bandPassed(3000.0, 1.0));
    return s;
}

// Pairs an output file name with the function that synthesises the sample; main writes name +
// ".wav".
struct Recipe {
    const char* name;
    std::function<Samples()> make;
};

// There are 43 recipes, written in this order; main adds 1.wav to 10.wav, making 53 files in all.
// Each call builds fresh lambdas, and the buffers come into being only when make() is called.
std::vector<Recipe> recipes()
{
    return {
        {"Snare", [] { return snare(190.0, 0.06, 0.9, 0.11, 3000.0, 101); }},
        {"Snare 2", [] { return snare(230.0, 0.045, 1.0, 0.08, 4000.0, 102); }},
        {"Snare 3", [] { return snare(165.0, 0.08, 0.8, 0.2, 2500.0, 103); }},
        {"Snare 4", [] { return snare(320.0, 0.035, 1.1, 0.07, 5000.0, 104); }},
        {"Closed Hi Hat", [] { return hat(201, 0.022, 7000.0, 0.6, 0.0); }},
        {"Closed HH Stick", [] { return hat(202, 0.03, 6000.0, 0.8, 0.5); }},
        {"Closed HH Foot", [] { return hat(203, 0.018, 4500.0, 0.3, 0.3); }},
        {"Hi Hat Loose", [] { return hat(204, 0.16, 6500.0, 0.7, 0.0); }},
        {"Bass Drum", [] { return drum(120.0, 52.0, 0.03, 0.22, 0.2, 0.01, 1500.0, 0.6, 301); }},
        {"Kick Drum", [] { return drum(170.0, 46.0, 0.045, 0.35, 0.0, 0.01, 1000.0, 0.35, 302); }},
        {"High Tom", [] { return drum(280.0, 205.0, 0.04, 0.16, 0.15, 0.02, 900.0, 0.3, 303); }},
        {"Low Tom", [] { return drum(165.0, 112.0, 0.05, 0.22, 0.15, 0.02, 600.0, 0.3, 304); }},
        {"Conga High", [] { return hand(370.0, 0.12, 0.4, 401); }},
        {"Conga Low", [] { return hand(255.0, 0.16, 0.2, 402); }},
        {"High Bongo", [] { return hand(520.0, 0.07, 0.6, 403); }},
        {"Timbale High", [] { return timbale(640.0, 404); }},
        {"Timbale Low", [] { return timbale(440.0, 405); }},
        {"Tabla", [] { return tabla(false, 406); }},
        {"Tabla 2", [] { return tabla(true, 407); }},
        {"Woodblock Low", [] { return woodblock(620.0); }},
        {"Woodblock Medium", [] { return woodblock(900.0); }},
        {"Woodblock High", [] { return woodblock(1320.0); }},
        {"Clave",
         [] {
             // The Clave is built inline from two partials, with no noise or click.
             Samples s(frames(0.25), 0.0);
             addPartials(s, {{2480.0, 1.0, 0.045, 0, 0, 0.5 * pi}, {4950.0, 0.12, 0.02}});
             return s;
         }},
        {"Castinet", [] { return castanet(501); }},
        {"Cowbell", [] { return cowbell(540.0, 800.0, 0.12); }},
        {"Cowbell 2", [] { return cowbell(587.0, 880.0, 0.3); }},
        {"Closed Triangle", [] { return triangle(); }},
        {"Ride Cymbal", [] { return cymbal(601, 1.0, 0.45, 0.5, 0.35, 0.15); }},
        {"Ride Cymbal 2", [] { return cymbal(602, 1.12, 0.55, 0.6, 0.3, 0.1); }},
        {"Ride Cymbal 3", [] { return cymbal(603, 1.3, 0.38, 0.45, 0.45, 0.2); }},
        {"Ride Cymbal Bell", [] { return cymbal(604, 1.05, 0.5, 0.15, 0.15, 0.8); }},
        {"Crash Cymbal", [] { return cymbal(605, 0.9, 0.7, 1.0, 0.25, 0.0); }},
        {"Tonal Percussion",
         [] {
             // Three partials; the higher ones are quieter and shorter, as tonal computes.
             return tonal(440.0, {1.0, 3.93, 9.2}, 0.45);
         }},
        {"Tonal Percussion 2",
         [] {
             return tonal(880.0, {1.0, 2.76, 5.4, 8.93}, 0.8);
         }},
        {"Shaker", [] { return shaker(701); }},
        {"Tambourine", [] { return tambourine(702); }},
        {"Clap", [] { return clap(703); }},
        {"Guiro", [] { return guiro(704); }},
        {"Rim Shot", [] { return rimshot(false, 705); }},
        {"Rim Shot 2", [] { return rimshot(true, 706); }},
        {"Synth Bass", [] { return synthBass(); }},
        {"Tick", [] { return tick(801); }},
        {"UREI", [] { return urei(); }},
    };
}

// Writes mono 16-bit PCM to path + ".part". The file is renamed into place only after every sample
// was written and the file closed.
bool writeWav(const std::filesystem::path& path, const Samples& samples, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::filesystem::path temporary = path;
    temporary += ".part";
    SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", temporary.c_str(), sf_strerror(nullptr));
        return false;
    }
    // A sample beyond full scale clips instead of wrapping round. libsndfile
    // rounds to 16 bits without dither, so the bytes never vary.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<double> copy(samples);
    // A short count means libsndfile stopped early, and the final name is then never created.
    sf_count_t written = sf_write_double(file, copy.data(), static_cast<sf_count_t>(copy.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(copy.size()))
        return false;
    std::error_code status;
    // The rename replaces any existing file at path, and it fails if the output folder cannot be
    // written.
    std::filesystem::rename(temporary, path, status);
    return !status;
}

// Reads any file libsndfile can open and keeps only the first channel; rate receives the file's
// sample rate.
bool readWav(const std::filesystem::path& path, Samples& samples, int& rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    // Holds frames × channels values, because libsndfile returns the channels interleaved.
    std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    samples.assign(static_cast<std::size_t>(info.frames), 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = interleaved[i * static_cast<std::size_t>(info.channels)];
    rate = info.samplerate;
    return true;
}

// Runs espeak-ng, found through PATH, to write word as a WAV file at output. Returns false if it
// cannot start, or if it exits abnormally or with a nonzero status.
bool speak(const std::string& word, const std::filesystem::path& output)
{
    std::string wavArgument = output.string();
    // Uses the US English voice at speed 210, and writes to the file instead of playing.
    std::vector<std::string> arguments = {"espeak-ng", "-v", "en-us", "-s", "210", "-w", wavArgument, word};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "espeak-ng", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run espeak-ng (install the espeak-ng package)\n");
        return false;
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "espeak-ng failed for \"%s\"\n", word.c_str());
        return false;
    }
    return true;
}

// Cuts the speech's leading and trailing silence, keeping a short tail.
Samples trimSpeech(const Samples& speech, int rate)
{
    // A sample counts as speech when its magnitude exceeds 0.02.
    auto loud = [](double s) { return std::fabs(s) > 0.02; };
    auto first = std::find_if(speech.begin(), speech.end(), loud);
    auto last = std::find_if(speech.rbegin(), speech.rend(), loud).base();
    // With no loud sample, first is end and last is begin, so the speech is returned unchanged.
    if (first >= last)
        return speech;
    // Keeps rate / 50 frames (20 ms) after the last loud sample, e.g. 441 frames at 22050 Hz. If
    // fewer frames remain, everything to the end is kept.
    std::size_t tail = static_cast<std::size_t>(rate / 50);
    auto end = speech.end() - last > static_cast<std::ptrdiff_t>(tail) ? last + static_cast<std::ptrdiff_t>(tail)
                                                                       : speech.end();
    // All leading silence is dropped.
    return Samples(first, end);
}

} // namespace

// Exits with 2 for wrong usage, 1 on the first failure, and 0 once all 53 files are written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code status;
    std::filesystem::create_directories(folder, status);
    if (status) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), status.message().c_str());
        return 1;
    }

    for (const Recipe& recipe : recipes()) {
        Samples samples = recipe.make();
        // Every file peaks at 0.89 of full scale before the tail fade. The fade only scales
        // samples down, so the peak never exceeds it.
        normalise(samples, 0.89);
        closeTail(samples);
        if (!writeWav(folder / (std::string(recipe.name) + ".wav"), samples, static_cast<int>(sampleRate)))
            return 1;
    }

    const char* words[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    for (int n = 1; n <= 10; ++n) {
        // The intermediate file is written into the output folder itself and removed whether or
        // not speaking succeeded, so only the final WAVs remain.
        std::filesystem::path spoken = folder / ("spoken-" + std::to_string(n) + ".tmp.wav");
        Samples speech;
        int rate = 0;
        // Short-circuits, so the file is not read when espeak-ng failed.
        bool ok = speak(words[n - 1], spoken) && readWav(spoken, speech, rate);
        std::filesystem::remove(spoken, status);
        if (!ok || speech.empty()) {
            std::fprintf(stderr, "no speech for %d\n", n);
            return 1;
        }
        Samples trimmed = trimSpeech(speech, rate);
        normalise(trimmed, 0.89);
        closeTail(trimmed);
        // The spoken counts keep espeak-ng's sample rate instead of being resampled to 44100 Hz.
        if (!writeWav(folder / (std::to_string(n) + ".wav"), trimmed, rate))
            return 1;
    }
    return 0;
}
