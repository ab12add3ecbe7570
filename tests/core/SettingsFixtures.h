#pragma once

#include "core/ReferenceScenario.h"
#include "core/SettingsRecord.h"

#include <gtest/gtest.h>

namespace dravo::test
{
/** The scenario's loop and edits with every other kind of kept setting moved off its
    default: hand cuts, Random with its seed, bands with theirs, scramble, crop, flags, all
    six stutter lists, key, scan position, song tempo, padlocks, preset name, switches. */
inline void moveEverySetting (DravoProcessor& p)
{
    ReferenceScenario::setUp (p);

    p.setHandCuts ({ 0.1, 0.2, 0.35, 0.5, 0.6, 0.7, 0.85 });
    p.setParameterById ("direction", dravo::choiceValue (dravo::Direction::random));
    p.setParameterById ("bandsOn", 1.0f);
    p.setParameterById ("bandsMode", dravo::choiceValue (dravo::BandsMode::sound));
    p.applySlicesChoice();
    p.getSliceEdits().setBandsSeed (77);
    p.getSliceEdits().setRandomSeed (4242); // a new slicing draws one: this one plays from the start
    p.setScramble (0.4f);
    p.setCrop (0.05, 0.95, false);
    p.setFlags (0.1, 0.9);
    p.setSliceStutterText ("chopOff=0,100;loop=0,0,25;pos=0,0,50;ramp=0,0,0,-40;fieldX=0,20;fieldY=0,80");
    p.setPreferredKey (2, 5);
    p.setScanPosition (1.5);
    p.setSongBpm (97.0);
    p.setLocked ("stretch", true);
    p.setLocked ("heatAmt", true);

    auto named = p.captureSettings();
    named.presetName = "Dub Plate";
    named.presetFile = "/presets/Dub Plate.karvelepreset";
    named.hints = false;
    named.exportLoops = 3;
    named.exportTail = false;
    p.applySettings (named);
}

/** Every field of two records equal, but for the loop objects and their copies themselves
    (whoever compares says how those should relate). */
inline void expectSameSettings (const SettingsRecord& a, const SettingsRecord& b)
{
    EXPECT_EQ (a.slices.marks, b.slices.marks);
    EXPECT_EQ (a.slices.order, b.slices.order);
    EXPECT_EQ (a.slices.pitch, b.slices.pitch);
    EXPECT_EQ (a.slices.level, b.slices.level);
    EXPECT_EQ (a.slices.lists, b.slices.lists);
    EXPECT_EQ (a.slices.handCuts, b.slices.handCuts);
    EXPECT_EQ (a.slices.cropStart, b.slices.cropStart);
    EXPECT_EQ (a.slices.cropEnd, b.slices.cropEnd);
    EXPECT_EQ (a.slices.flagStart, b.slices.flagStart);
    EXPECT_EQ (a.slices.flagEnd, b.slices.flagEnd);
    EXPECT_EQ (a.slices.randomSeed, b.slices.randomSeed);
    EXPECT_EQ (a.slices.bandsSeed, b.slices.bandsSeed);
    EXPECT_EQ (a.slices.scramble, b.slices.scramble);
    EXPECT_EQ (a.lensOrder, b.lensOrder);
    EXPECT_EQ (a.keyRoot, b.keyRoot);
    EXPECT_EQ (a.keyScale, b.keyScale);
    EXPECT_EQ (a.scanPosition, b.scanPosition);
    EXPECT_EQ (a.songBpm, b.songBpm);
    EXPECT_EQ (a.locks, b.locks);
    EXPECT_EQ (a.presetName, b.presetName);
    EXPECT_EQ (a.presetFile, b.presetFile);
    EXPECT_EQ (a.presetSnapshot, b.presetSnapshot);
    EXPECT_EQ (a.program, b.program);
    EXPECT_EQ (a.hints, b.hints);
    EXPECT_EQ (a.exportLoops, b.exportLoops);
    EXPECT_EQ (a.exportTail, b.exportTail);
    EXPECT_EQ (a.loop.path, b.loop.path);
    EXPECT_EQ (a.loop.name, b.loop.name);
    EXPECT_EQ (a.loop.loopGain, b.loop.loopGain);
    EXPECT_EQ (a.loop.hint.bpm, b.loop.hint.bpm);
    EXPECT_EQ (a.loop.hint.source, b.loop.hint.source);
    EXPECT_EQ (a.loop.hint.projectSource, b.loop.hint.projectSource);
    EXPECT_EQ (a.loop.hint.heardBpm, b.loop.hint.heardBpm);
    EXPECT_EQ (a.loop.hint.heardSource, b.loop.hint.heardSource);
}
} // namespace dravo::test
