/*
 * Feeds hand-built byte blocks to the tempo readers and checks the number that comes out, with 0.0
 * meaning that no usable tempo was found. The tests climb from the text parser and the byte
 * helpers to ID3 tags, Vorbis comments and whole containers, and end with metadata handed over by
 * a decoder. Damaged inputs are often made by changing a few bytes of a readable block at fixed
 * offsets, so the layout the fixtures write and the offsets used here must change together.
 */
#include "loop/TempoTags.h"
#include "LoopFixtures.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
using namespace dravo::test;

double textTempo (const Bytes& b) { return parseTempoText (b.data(), b.size()); }
// The length comes from the string object, so zero bytes inside the text reach the parser instead
// of ending it.
double textTempo (const std::string& s) { return parseTempoText (reinterpret_cast<const std::uint8_t*> (s.data()), s.size()); }

double commentTempo (const Bytes& b) { return readVorbisCommentTempo (b.data(), b.size()); }

TEST (TempoTags, TempoTextIsReadFromTheFirstDigitAndBounded)
{
    struct Case { std::string text; double expected; };
    // Both ends of the range count: 40 and 300 pass, 39.99 and 300.01 give 0. Reading stops at a
    // second point, so 120.5.3 is 120.5, and 12 followed by a letter O can give 12 at most, which
    // is below 40. The last row's literal is split so that \0 does not take the next digit into an
    // octal escape; its zero bytes are skipped, which leaves 128.
    const Case cases[] = {
        { "128", 128.0 }, { " 92.5 bpm", 92.5 }, { "bpm:120", 120.0 }, { "40", 40.0 }, { "300", 300.0 },
        { "39.99", 0.0 }, { "300.01", 0.0 }, { "0", 0.0 }, { "abc", 0.0 }, { "", 0.0 },
        { "120.5.3", 120.5 }, { "12O", 0.0 }, { "99999999999999999999999999999999999999", 0.0 },
        { std::string ("1\0" "2\0" "8\0", 6), 128.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (textTempo (c.text), c.expected) << c.text;

    EXPECT_DOUBLE_EQ (textTempo (utf16Text ("128")), 128.0);
    // A null pointer gives no tempo whatever length comes with it.
    EXPECT_DOUBLE_EQ (parseTempoText (nullptr, 10), 0.0);
}

TEST (TempoTags, ByteHelpersRefuseReadsOutsideTheBlock)
{
    // With five bytes, a four-byte read fits at offsets 0 and 1; at offset 2 it would need a
    // sixth.
    const Bytes b { 1, 2, 3, 4, 5 };
    EXPECT_EQ (*readLE32At (b.data(), b.size(), 0), 0x04030201u);
    EXPECT_EQ (*readBE32At (b.data(), b.size(), 1), 0x02030405u);
    EXPECT_FALSE (readLE32At (b.data(), b.size(), 2));
    EXPECT_FALSE (readBE32At (b.data(), b.size(), -1));
    // The size passed in is what counts: three bytes are too few, although the array holds five.
    EXPECT_FALSE (syncsafe32At (b.data(), 3, 0));

    // Syncsafe integers keep seven bits of each byte, so all-ones bytes cannot overflow.
    const Bytes ones { 0xff, 0xff, 0xff, 0xff };
    // Four times seven bits make 28, so the largest possible result is 268435455.
    EXPECT_EQ (*syncsafe32At (ones.data(), 4, 0), (1u << 28) - 1);
}

TEST (TempoTags, Id3FramesOfEachVersion)
{
    struct Case { const char* what; Bytes tag; double expected; };
    const Case cases[] = {
        { "v2.2 TBP", id3Tag (2, id3Frame (2, "TBP", latin1Text ("124"))), 124.0 },
        { "v2.3 UTF-16 with BOM", id3Tag (3, id3Frame (3, "TBPM", utf16Text ("128"))), 128.0 },
        { "v2.4 syncsafe size", id3Tag (4, [] { Bytes pad (200, 'x'); pad[0] = 0;
                                              // The 200-byte frame in front makes the size
                                              // encoding matter. As a syncsafe number 200 is
                                              // stored as 01 48 (128 + 72); read as a plain
                                              // integer that is 328, and the walk would step past
                                              // the TBPM frame.
                                              auto f = id3Frame (4, "TXXX", pad);
                                              auto t = id3Frame (4, "TBPM", latin1Text ("96"));
                                              f.insert (f.end(), t.begin(), t.end()); return f; }()), 96.0 },
        { "first TBPM decides, even out of range",
          id3Tag (3, [] { auto f = id3Frame (3, "TBPM", latin1Text ("0"));
                          // A good value in second place must not rescue the tag: the search ends
                          // at the first TBPM frame, whose 0 is out of range.
                          auto g = id3Frame (3, "TBPM", latin1Text ("120"));
                          f.insert (f.end(), g.begin(), g.end()); return f; }()), 0.0 },
        { "padding ends the frames", id3Tag (3, [] { Bytes f (20, 0); auto g = id3Frame (3, "TBPM", latin1Text ("120"));
                                                     // A frame id of zero bytes marks padding, so the
                                                     // valid frame behind these 20 zeros is not reached.
                                                     f.insert (f.end(), g.begin(), g.end()); return f; }()), 0.0 },
        { "v2.2 frame ids are not v2.3 ones", id3Tag (3, id3Frame (3, "TBP ", latin1Text ("120"))), 0.0 },
        { "unknown version", id3Tag (5, id3Frame (4, "TBPM", latin1Text ("120"))), 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (tempoOfBytes (c.tag, readId3Tempo), c.expected) << c.what;
}

// The two versions count the extended header's size differently, so the same stored 6 means a skip
// of 10 bytes in v2.3 and of 6 in v2.4. Mixing up the rules would start the frame walk four bytes
// off. The 64 given to the tag is the flag bit that announces an extended header.
TEST (TempoTags, Id3ExtendedHeaderIsSkipped)
{
    Bytes v3body;
    putBE32 (v3body, 6);                // extended header size, not counting its own 4 bytes
    v3body.insert (v3body.end(), 6, 0);
    auto frame = id3Frame (3, "TBPM", latin1Text ("133"));
    v3body.insert (v3body.end(), frame.begin(), frame.end());
    EXPECT_DOUBLE_EQ (tempoOfBytes (id3Tag (3, v3body, 64), readId3Tempo), 133.0);

    Bytes v4body;
    putSyncsafe (v4body, 6);            // size including its own 4 bytes
    v4body.insert (v4body.end(), 2, 0);
    auto frame4 = id3Frame (4, "TBPM", latin1Text ("134"));
    v4body.insert (v4body.end(), frame4.begin(), frame4.end());
    EXPECT_DOUBLE_EQ (tempoOfBytes (id3Tag (4, v4body, 64), readId3Tempo), 134.0);

    // An extended header pointing far past the body leaves nothing to read.
    Bytes huge;
    // As a signed 32-bit number this is -16, so the size has to be checked before it is used to
    // move forward.
    putBE32 (huge, 0xfffffff0u);
    huge.insert (huge.end(), frame.begin(), frame.end());
    EXPECT_DOUBLE_EQ (tempoOfBytes (id3Tag (3, huge, 64), readId3Tempo), 0.0);
}

TEST (TempoTags, HostileId3TagsGiveNothing)
{
    auto frame = id3Frame (3, "TBPM", latin1Text ("120"));

    // Frame size pointing past the body.
    auto pastEnd = frame;
    // Byte 4 is the highest byte of the frame's big-endian size, after the four-letter id; 0x7f
    // there claims over two billion bytes.
    pastEnd[4] = 0x7f;
    EXPECT_DOUBLE_EQ (tempoOfBytes (id3Tag (3, pastEnd), readId3Tempo), 0.0);

    // Negative v2.3 size.
    auto negative = frame;
    negative[4] = 0xff;
    EXPECT_DOUBLE_EQ (tempoOfBytes (id3Tag (3, negative), readId3Tempo), 0.0);

    // Tag size saying far more than the file holds: a short read.
    auto tag = id3Tag (3, frame);
    // Bytes 6 to 9 hold the tag's syncsafe size, now 268435455. The frame itself is still
    // complete, yet a body that cannot be read in full is given up as a whole.
    tag[6] = tag[7] = tag[8] = tag[9] = 0x7f;
    EXPECT_DOUBLE_EQ (tempoOfBytes (tag, readId3Tempo), 0.0);

    // A tag with a body larger than the bound is read only up to the bound.
    Bytes big (maxTagBodyBytes + 100, 'x');
    big[0] = 0;   // an empty rest of the tag
    EXPECT_DOUBLE_EQ (tempoOfBytes (id3Tag (3, big), readId3Tempo), 0.0);

    const auto good = id3Tag (3, frame);
    // Shows that the uncut tag reads well, so the zeros in the loop below come from the cut alone.
    ASSERT_DOUBLE_EQ (tempoOfBytes (good, readId3Tempo), 120.0);

    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_DOUBLE_EQ (tempoOfBytes (Bytes (good.begin(), good.begin() + (long) cut), readId3Tempo), 0.0) << cut;
}

TEST (TempoTags, VorbisComments)
{
    struct Case { const char* what; Bytes block; double expected; };
    // Keys are compared without regard to case and surrounding blanks, but as a whole, so BPMX and
    // XBPM do not match. The first entry with a tempo key decides: after BPM=abc, or a bare BPM,
    // the usable TEMPO=120 is not consulted.
    const Case cases[] = {
        { "tempo with blanks", vorbisComments ({ "ARTIST=x", "tempo= 92.5" }), 92.5 },
        { "BPM", vorbisComments ({ "BPM=120" }), 120.0 },
        { "TBPM key with blanks", vorbisComments ({ "  tbpm =140" }), 140.0 },
        { "not a number", vorbisComments ({ "BPM=abc", "TEMPO=120" }), 0.0 },
        { "no equals sign", vorbisComments ({ "BPM", "TEMPO=120" }), 0.0 },
        { "other keys only", vorbisComments ({ "BPMX=120", "XBPM=120" }), 0.0 },
        { "no comments", vorbisComments ({}), 0.0 },
        { "out of range", vorbisComments ({ "BPM=20" }), 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (commentTempo (c.block), c.expected) << c.what;
}

TEST (TempoTags, HostileVorbisCommentBlocksGiveNothing)
{
    auto block = vorbisComments ({ "BPM=120" });
    // The block starts with a four-byte vendor length and a vendor text of five bytes, which puts
    // the comment count at offset 9 and the first comment's length at 13.
    const auto countAt = 4 + 5;

    auto hugeCount = block;
    // Lengths and counts are little-endian, so the byte at +3 is the highest one.
    hugeCount[countAt + 3] = 0x80;   // 2^31 comments: invalid
    EXPECT_DOUBLE_EQ (commentTempo (hugeCount), 0.0);

    auto manyCount = block;
    manyCount[countAt + 3] = 0x7f;   // just under 2^31: stops when the bytes run out
    EXPECT_DOUBLE_EQ (commentTempo (manyCount), 120.0);

    auto longComment = block;
    // Turns the length of BPM=120 from 7 into 255.
    longComment[countAt + 4] = 0xff;   // comment longer than the block
    EXPECT_DOUBLE_EQ (commentTempo (longComment), 0.0);

    auto vendorPastEnd = block;
    // The vendor length grows from 5 to 240, which would put the count outside the block.
    vendorPastEnd[0] = 0xf0;
    EXPECT_DOUBLE_EQ (commentTempo (vendorPastEnd), 0.0);

    auto vendorHighBit = block;
    vendorHighBit[3] = 0x80;
    EXPECT_DOUBLE_EQ (commentTempo (vendorHighBit), 0.0);

    // Just the size shrinks while the buffer stays whole, so a reader that looked past the size
    // would still find 120 and fail here.
    for (size_t cut = 0; cut < block.size(); ++cut)
        EXPECT_DOUBLE_EQ (readVorbisCommentTempo (block.data(), cut), 0.0) << cut;

    EXPECT_DOUBLE_EQ (readVorbisCommentTempo (nullptr, 100), 0.0);
}

// Builds a FLAC stream of the marker, a zeroed STREAMINFO block, the padding blocks and then the
// comment block. The comment is therefore block number paddingBlocks + 2: 62 paddings make it the
// 64th.
Bytes flacWithBlocks (int paddingBlocks, const Bytes& comment, bool markLast = true)
{
    Bytes b;
    putText (b, "fLaC");
    Bytes streamInfo (34, 0);
    // Each block header is a type byte followed by a three-byte big-endian size; type 0 is
    // STREAMINFO, 1 padding and 4 the Vorbis comment.
    b.push_back (0);
    putBE24 (b, 34);
    b.insert (b.end(), streamInfo.begin(), streamInfo.end());

    for (int i = 0; i < paddingBlocks; ++i)
    {
        b.push_back (1);
        putBE24 (b, 2);
        b.push_back (0);
        b.push_back (0);
    }

    // The top bit of the type byte marks the last metadata block.
    b.push_back ((std::uint8_t) (4 | (markLast ? 0x80 : 0)));
    putBE24 (b, (std::uint32_t) comment.size());
    b.insert (b.end(), comment.begin(), comment.end());
    return b;
}

TEST (TempoTags, OwnBytesOfEachContainer)
{
    const auto comment = vorbisComments ({ "TEMPO=92.5" });

    Bytes ogg;
    putText (ogg, "OggS");
    // No real Ogg page is needed, because the comment packet is found by scanning for its type
    // byte 3 and the word vorbis.
    ogg.insert (ogg.end(), 60, 0);
    ogg.push_back (3);
    putText (ogg, "vorbis");
    ogg.insert (ogg.end(), comment.begin(), comment.end());

    Bytes oggTooFar;
    putText (oggTooFar, "OggS");
    // Together with the four bytes of OggS, this filler puts the packet start just outside the
    // scanned range.
    oggTooFar.insert (oggTooFar.end(), oggScanBytes, 0);
    oggTooFar.push_back (3);
    putText (oggTooFar, "vorbis");
    oggTooFar.insert (oggTooFar.end(), comment.begin(), comment.end());

    auto mp4Deep = mp4WithTempo (124);
    Bytes nested = mp4Deep;
    // Wrap the moov atom five more levels deep: past the nesting bound.
    {
        Bytes inner (mp4Deep.begin() + 16, mp4Deep.end());
        for (int i = 0; i < 5; ++i)
            inner = mp4Atom ("moov", inner);
        // The first 16 bytes are the ftyp atom; keeping them leaves the nesting as the one
        // difference from a readable file.
        nested.assign (mp4Deep.begin(), mp4Deep.begin() + 16);
        nested.insert (nested.end(), inner.begin(), inner.end());
    }

    struct Case { const char* what; Bytes bytes; double expected; };
    // The 64th FLAC block is still read and the 65th is not. In the row after those, setting the
    // top bit of byte 4 makes STREAMINFO the last block, so the comment behind it is ignored.
    const Case cases[] = {
        { "ID3", id3Tag (3, id3Frame (3, "TBPM", latin1Text ("128"))), 128.0 },
        { "FLAC", flacWithBlocks (3, comment), 92.5 },
        { "FLAC comment as block 64", flacWithBlocks (62, comment), 92.5 },
        { "FLAC comment as block 65", flacWithBlocks (63, comment), 0.0 },
        { "FLAC comment after the last block", [] { auto b = flacWithBlocks (0, vorbisComments ({ "TEMPO=92.5" })); b[4] |= 0x80; return b; }(), 0.0 },
        { "Ogg", ogg, 92.5 },
        { "Ogg comment beyond the first 64 KiB", oggTooFar, 0.0 },
        { "MP4 tmpo 124", mp4WithTempo (124), 124.0 },
        { "MP4 tmpo 20", mp4WithTempo (20), 0.0 },
        { "MP4 nested too deep", nested, 0.0 },
        { "nothing known", Bytes (100, 'z'), 0.0 },
        { "too short to tell", Bytes { 'f', 'L' }, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (tempoOfBytes (c.bytes, readTempoFromTagBytes), c.expected) << c.what;
}

TEST (TempoTags, HostileMp4AtomsGiveNothing)
{
    // The moov atom starts at offset 16 and its udta child at 24, each with a four-byte big-endian
    // size before its name.
    auto file = mp4WithTempo (124);

    auto zeroSizeInner = file;
    zeroSizeInner[16 + 8 + 3] = 0;   // udta size 0: runs to the end, which still holds the tmpo
    zeroSizeInner[16 + 8 + 0] = zeroSizeInner[16 + 8 + 1] = zeroSizeInner[16 + 8 + 2] = 0;
    EXPECT_DOUBLE_EQ (tempoOfBytes (zeroSizeInner, readTempoFromTagBytes), 124.0);

    auto tooSmall = file;
    // An atom's size includes its own 8-byte header, so 4 is impossible and ends the walk.
    tooSmall[16 + 3] = 4;   // moov smaller than its header
    tooSmall[16] = tooSmall[17] = tooSmall[18] = 0;
    EXPECT_DOUBLE_EQ (tempoOfBytes (tooSmall, readTempoFromTagBytes), 0.0);

    auto wide = file;
    wide[16 + 3] = 1;   // 64-bit size follows, which says 2^63
    wide[16] = wide[17] = wide[18] = 0;
    Bytes wideSize { 0x80, 0, 0, 0, 0, 0, 0, 0 };
    // A 64-bit size sits right after the 8-byte header, hence offset 24. The value 2^63 does not
    // fit a signed 64-bit integer.
    wide.insert (wide.begin() + 24, wideSize.begin(), wideSize.end());
    EXPECT_DOUBLE_EQ (tempoOfBytes (wide, readTempoFromTagBytes), 0.0);

    // Very many empty atoms: the walk gives up within its budget.
    Bytes many;
    Bytes ftypBody;
    putText (ftypBody, "M4A ");
    putBE32 (ftypBody, 0);
    many = mp4Atom ("ftyp", ftypBody);
    for (int i = 0; i < 100000; ++i)
        putBE32 (many, 8), putText (many, "free");
    // A readable moov closes the file, so a result of 0 shows that the walk stopped before
    // reaching it.
    auto tail = mp4WithTempo (124);
    many.insert (many.end(), tail.begin() + 16, tail.end());
    EXPECT_DOUBLE_EQ (tempoOfBytes (many, readTempoFromTagBytes), 0.0);

    // The stream refers to the bytes without copying them, so the file must outlive it. Reusing it
    // for three calls also shows that the reader seeks to its start itself.
    juce::MemoryInputStream stream (file.data(), file.size(), false);
    EXPECT_DOUBLE_EQ (readMp4Tempo (stream, 0, (std::int64_t) file.size(), 0), 124.0);
    EXPECT_DOUBLE_EQ (readMp4Tempo (stream, 0, (std::int64_t) file.size(), maxMp4Depth), 0.0);
    // An end 1000 bytes beyond the stream does no harm to the atoms that are there.
    EXPECT_DOUBLE_EQ (readMp4Tempo (stream, 0, (std::int64_t) file.size() + 1000, 0), 124.0);
}

TEST (TempoTags, DecoderMetadataComesFirst)
{

    struct Case { const char* beats; const char* tempo; const char* appleBeats; double bpm; double expectedBeats; };
    // The first usable value wins and fills a single field: with tempo 140 and 16 apple beats, bpm
    // is 140 and beats stays 0.
    const Case cases[] = {
        { "8", "140", "", 0.0, 8.0 },       // acid beats first
        { "0", "140", "16", 140.0, 0.0 },   // then acid tempo
        { "0", "20", "16", 0.0, 16.0 },     // out-of-range acid tempo: apple beats
        { "0.5", "0", "0", 0.0, 0.0 },      // nothing usable
    };

    for (const auto& c : cases)
    {
        juce::StringPairArray metadata;
        metadata.set ("acid beats", c.beats);
        metadata.set ("acid tempo", c.tempo);
        metadata.set ("apple beats", c.appleBeats);
        // An empty stream leaves the metadata as the sole source of the hint.
        juce::MemoryInputStream noTagBytes (nullptr, 0, false);
        const auto hint = readTempoTags (metadata, noTagBytes);
        EXPECT_DOUBLE_EQ (hint.bpm, c.bpm);
        EXPECT_DOUBLE_EQ (hint.beats, c.expectedBeats);
        // The source has to agree with hasTempo(), whichever way that answers for the row.
        EXPECT_EQ (hint.source, hint.hasTempo() ? TempoSource::Tags : TempoSource::Length);
        EXPECT_EQ (hint.projectSource, TempoSource::Project);
    }
}
} // namespace
} // namespace dravo
