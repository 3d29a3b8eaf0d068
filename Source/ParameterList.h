#pragma once

// The plug-in's 76 parameters in catalogue order (the order hosts list them in), as one table.
// Each row: X(identifier, display name, range kind, default, engine initial value).
// The engine initial value is what the engine's settings record holds before the first
// prepareToPlay; it differs from the default only for the band frequencies.
//
// The strip rows are written once and expanded for Mid, Left and Right, so for example
// ORLENZA_STRIP_PARAMETERS(X, mid, "Mid", 0.0f) yields midVol / "Mid Vol" ... midCompressGain.
// Left and Right put their Flip switch first; the Mid strip has none.

#define ORLENZA_STRIP_PARAMETERS(X, s, S, panDefault)                                  \
    X(s##Phase,          S " Phase",          Switch,       0.0f,       0.0f)          \
    X(s##Mute,           S " Mute",           Switch,       0.0f,       0.0f)          \
    X(s##Vol,            S " Vol",            Gain,         0.0f,       0.0f)          \
    X(s##Pan,            S " Pan",            Pan,          panDefault, panDefault)    \
    X(s##Filter,         S " Filter",         BandSelector, 0.0f,       0.0f)          \
    X(s##FilterFreq1,    S " Filter Freq 1",  Frequency,    19.0f,      100.0f)        \
    X(s##FilterQ1,       S " Filter Q 1",     Quality,      0.7f,       0.7f)          \
    X(s##FilterGain1,    S " Filter Gain 1",  Gain,         0.0f,       0.0f)          \
    X(s##FilterShelf1,   S " Filter Shelf 1", Switch,       0.0f,       0.0f)          \
    X(s##FilterFreq2,    S " Filter Freq 2",  Frequency,    19.0f,      500.0f)        \
    X(s##FilterQ2,       S " Filter Q 2",     Quality,      0.7f,       0.7f)          \
    X(s##FilterGain2,    S " Filter Gain 2",  Gain,         0.0f,       0.0f)          \
    X(s##FilterFreq3,    S " Filter Freq 3",  Frequency,    19.0f,      2000.0f)       \
    X(s##FilterQ3,       S " Filter Q 3",     Quality,      0.7f,       0.7f)          \
    X(s##FilterGain3,    S " Filter Gain 3",  Gain,         0.0f,       0.0f)          \
    X(s##FilterFreq4,    S " Filter Freq 4",  Frequency,    19.0f,      12000.0f)      \
    X(s##FilterQ4,       S " Filter Q 4",     Quality,      0.7f,       0.7f)          \
    X(s##FilterGain4,    S " Filter Gain 4",  Gain,         0.0f,       0.0f)          \
    X(s##FilterShelf4,   S " Filter Shelf 4", Switch,       1.0f,       1.0f)          \
    X(s##DistColor,      S " Distort Color",  ModeSelector, 0.0f,       0.0f)          \
    X(s##DistGain,       S " Distort Gain",   Drive,        0.0f,       0.0f)          \
    X(s##CompressType,   S " Compress Type",  ModeSelector, 0.0f,       0.0f)          \
    X(s##CompressGain,   S " Compress Gain",  Drive,        0.0f,       0.0f)

#define ORLENZA_PARAMETERS(X)                                                          \
    X(width,     "Width",      Percent,      0.0f,   0.0f)                             \
    ORLENZA_STRIP_PARAMETERS(X, mid, "Mid", 0.0f)                                      \
    X(leftFlip,  "Left Flip",  Switch,       0.0f,   0.0f)                             \
    ORLENZA_STRIP_PARAMETERS(X, left, "Left", -100.0f)                                 \
    X(rightFlip, "Right Flip", Switch,       0.0f,   0.0f)                             \
    ORLENZA_STRIP_PARAMETERS(X, right, "Right", 100.0f)                                \
    X(sync,      "Sync",       Switch,       1.0f,   1.0f)                             \
    X(input,     "Input",      Gain,         0.0f,   0.0f)                             \
    X(mix,       "Mix",        Percent,      100.0f, 100.0f)                           \
    X(output,    "Output",     Gain,         0.0f,   0.0f)
