#pragma once

#include "loop/TempoHint.h"

#include <cstdint>
#include <vector>

namespace dravo
{
/** What is known of a loop's tempo, key, tuning and hits. */
struct LoopAnalysis
{
    std::int32_t keyRoot = -1;        // pitch class, -1 when no clear key
    std::int32_t heardKeyRoot = -1;   // best-matching key even when unclear
    bool heardMinor = false;
    bool minor = false;
    float keyConfidence = 0.0f;
    bool keyFromName = false;
    float tuningCents = 0.0f;
    double bpm = 120.0;
    double beats = 4.0;
    std::vector<double> tempoChoices;
    TempoSource tempoSource = TempoSource::Length;
    double heardBpm = 0.0;
    TempoSource heardSource = TempoSource::Length;
    double wholeBarsEnd = 1.0;
    std::vector<std::int32_t> hits;   // ascending, distinct, within the audio
    std::vector<float> hitStrengths;  // dB, one per hit

    /** Offers half, the same and double the tempo, each only within 40 .. 300 BPM. */
    void setTempoChoices (double tempo);
};
} // namespace dravo
