/*
 * Stands in for the print runner behind the panel: readings come from plain fields, and calls are
 * recorded for the test to look at.
 */
#pragma once

#include "ui/frame/PrintPanel.h"

#include <vector>

namespace dravo::test
{
/** A runner whose every reading the test sets, and which records what it is asked. */
struct FakeRunner : PrintPanel::Runner
{
    int getState() const override { return state; }
    float getProgress() const override { return progress; }
    int getGeneration() const override { return generation; }
    bool start (PrintPanel::Request request) override
    {
        // Recorded before the answer, so refused requests are listed too. The state stays as it
        // is: a test that wants a running print sets it itself.
        starts.push_back (request);
        return state != DravoProcessor::PrintRunner::running;
    }
    void stop() override { ++stops; }
    juce::String message() const override { return text; }
    juce::String lastFile() const override { return file; }
    std::vector<float> overview() const override { return pairs; }
    void setMessage (const juce::String& t) override { text = t; }
    double lengthSeconds (PrintPanel::Request request) const override
    {
        lengthRequests.push_back (request);
        return seconds;
    }

    int state = DravoProcessor::PrintRunner::idle, generation = 0, stops = 0;
    float progress = 0.0f;
    double seconds = 8.0;
    juce::String text, file;
    std::vector<float> pairs;
    std::vector<PrintPanel::Request> starts;
    // Mutable because lengthSeconds() is const and still has to record its request.
    mutable std::vector<PrintPanel::Request> lengthRequests;
};
} // namespace dravo::test
