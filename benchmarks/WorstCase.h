#pragma once

namespace orlenza::bench
{
/** The worst case: twelve bands on with shelves, Tape/Amp/Destroy, Limit with drive, width 100.
    Any settings record with the catalogue's field names (the engine's, the literal path's). */
template <typename Settings>
void applyWorstCase (Settings& s)
{
    s.width = 100.0f;

#define ORLENZA_WORST_STRIP(p, colour)                                                              \
    s.p##FilterFreq1 = 120.0f; s.p##FilterQ1 = 0.7f; s.p##FilterGain1 = 4.0f; s.p##FilterShelf1 = 1.0f; \
    s.p##FilterFreq2 = 600.0f; s.p##FilterQ2 = 1.2f; s.p##FilterGain2 = -3.0f;                          \
    s.p##FilterFreq3 = 2500.0f; s.p##FilterQ3 = 2.0f; s.p##FilterGain3 = 5.0f;                          \
    s.p##FilterFreq4 = 9000.0f; s.p##FilterQ4 = 0.7f; s.p##FilterGain4 = -4.0f; s.p##FilterShelf4 = 1.0f; \
    s.p##DistColor = colour; s.p##DistGain = 12.0f; s.p##CompressType = 4.0f; s.p##CompressGain = 12.0f;

    ORLENZA_WORST_STRIP (mid, 2.0f)
    ORLENZA_WORST_STRIP (left, 3.0f)
    ORLENZA_WORST_STRIP (right, 4.0f)
#undef ORLENZA_WORST_STRIP
}
} // namespace orlenza::bench
