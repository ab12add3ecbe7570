#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravo
{
class Loop;

/** Replays a loop's own hits on top of the sound the playback engine made from it.

    Whenever the source positions heard cross one of the loop's hits, one of three voices
    replays the hit from the loop's samples, transposed like the stretch, with a short
    envelope, and ducks the engine's output under it: strong hits fully, weak ones less, hits
    of 12 dB or less not at all. The positions of a chunk come with `lookahead` more past its
    end (what the stretch will sound next), so a voice starts exactly `lookahead` samples
    before its hit is heard and its attack ends on the hit.

    Hits are read from the loop's analysis: ascending sample positions and their strengths in
    dB (a missing or unreadable strength counts as 30 dB). Hits outside the loop are ignored;
    unsorted or repeated ones give odd starts but never a read outside the loop.

    prepare() allocates; everything else allocates nothing, takes no lock and never waits. One
    thread uses a layer at a time. The loop passed to a call is only read during that call.
*/
class PunchLayer
{
public:
    /** What the engine's chunk asks of the layer. */
    struct Chunk
    {
        double increment = 0.0; // source samples per output sample
        double shift = 0.0;     // semitones
        double grain = 0.08;    // seconds; the voices' hold
        float amount = 0.0f;    // 0..1; 0 leaves the engine's output as it is
    };

    struct Voice
    {
        double position = 0.0;  // in the loop's samples
        double rate = 1.0;      // loop samples per output sample
        int count = 0;          // samples rendered since the start
        int attack = 0, hold = 0, release = 0;
        int extra = 0;          // least length of the ducking release
        float strength = 0.0f;  // 0..1
        float fade = 1.0f;      // gain of a forced fade-out
        bool active = false;
        bool fading = false;    // a newer hit forced this voice out
    };

    static constexpr int numVoices = 3;
    static constexpr int maxChunk = 512;

    /** Sizes the arrays for chunks of up to maxChunk samples with `lookahead` positions past
        each, and clears. Not on the audio thread.
    */
    void prepare (double sampleRate, int lookahead);

    /** Silences every voice at once; the next add() primes the layer afresh. */
    void clear() noexcept;

    /** Mixes the layer into left and right (n <= maxChunk samples holding the engine's output).
        positions holds n + lookahead source positions in [0, loop length): the chunk's and the
        look-ahead.

        carried (0 .. lookahead) promises that the first carried positions are, bit for bit, the
        last call's positions from its n on (the stream goes on without a gap). The last call
        has then been through them already and they are not looked at again, as long as nothing
        came between (clear, follow, priming) and the loop is the same one (a loop's hits are
        fixed while its serial is) with its hits in order. The sound is the same either way.
    */
    void add (const Loop& loop, float* left, float* right, const double* positions, int n,
              const Chunk& chunk, int carried = 0) noexcept;

    /** A chunk of n samples in which the layer does not run: only the last position heard is
        kept, so that turning the layer on later does not replay hits heard meanwhile.
    */
    void follow (const double* positions, int n) noexcept;

    const Voice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int countActiveVoices() const noexcept;

    /** The last source position examined; -1 after a clear. */
    double getLastPosition() const noexcept { return lastPunchedPosition; }

private:
    /** The usable hits of a loop: indices [first, end) of its hit list lie inside the loop. */
    struct Hits
    {
        const std::int32_t* positions = nullptr;
        const float* strengths = nullptr;
        int numStrengths = 0;
        int first = 0, end = 0;
        int length = 0;

        bool any() const noexcept { return end > first; }
        int crossed (double from, double to) const noexcept;
        int lastAtOrBefore (double x) const noexcept; // first - 1 when none
        float strengthOf (int hit) const noexcept;
    };

    /** Envelope lengths and gains of one call. */
    struct Shape
    {
        double ratio = 1.0;     // pitch ratio of the voices
        float amount = 0.0f;
        int hold = 0, release = 0, extra = 0;
    };

    static Hits hitsOf (const Loop& loop) noexcept;
    Shape shapeFor (const Chunk& chunk) const noexcept;
    int keptEntries (const Loop& loop, const Hits& hits, int carried) noexcept;
    void prime (const Loop& loop, const Hits& hits, const Shape& shape, double first, double increment) noexcept;
    // kept: leading positions the last run has been through with the same marks (see add()).
    void run (const Loop& loop, const Hits& hits, const Shape& shape, float* left, float* right,
              const double* positions, int n, int kept = 0) noexcept;
    void markHits (const Hits& hits, const double* positions, int n, int kept) noexcept;
    void start (const Hits& hits, const Shape& shape, int hit, int attack) noexcept;
    Voice& takeVoice() noexcept;

    double sampleRate = 48000.0;
    int lookahead = 0;
    int unit = 48;              // 1 ms
    float fadeStep = 1.0f / 240.0f;

    std::array<Voice, numVoices> voices;
    std::vector<int> hitMarks;
    std::vector<double> primePositions;
    std::vector<float> scratchL, scratchR;

    double lastPunchedPosition = -1.0;
    std::int64_t lastPunchedSample = -1;
    std::int64_t sampleCounter = 0;

    // How many marks the last run made past its chunk, and the loop whose hits it found them
    // with (a loop's hits are fixed while its serial is); 0 when the next run may not go on
    // from them.
    int markedAhead = 0;
    std::uint64_t markedSerial = 0;

    // Whether the hits of the loop with this serial ascend (0: none checked yet).
    std::uint64_t checkedSerial = 0;
    bool checkedAscending = false;
};
} // namespace dravo
