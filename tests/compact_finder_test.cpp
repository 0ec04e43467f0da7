// SPDX-License-Identifier: MIT
//
// The compact match finder's own tables at their edges: links of 4095, 4096
// and 4097 bytes, heads that age through every wrap of their 16 bits and past
// 2^32, keys of another hash bucket's mate that must never become matches,
// runs, periods and copies at the edge of reach, and a reset. Its answers are tested with the full
// finder's in match_finder_test.cpp; every search here is checked against the exhaustive scan as
// well.
#include "finders.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

using namespace compact_finder;

namespace {

// Copies of a triple that make a walk turn to the long level.
constexpr uint32_t COPIES = BRIEF_STEPS + 50;

struct CompactTables {
    tables t;
    CompactTables() {
        reset_tables(&t);
    }
};

// The first longest match within max_dist, the plain rule.
bool scan(const uint8_t *cur, uint32_t max_dist, uint32_t max_len, uint32_t min_len, uint16_t *len,
          uint16_t *dist) {
    uint32_t best = 0, best_d = 0;
    for (uint32_t d = 1; d <= max_dist; d++) {
        uint32_t n = 0;
        while (n < max_len && cur[n] == (cur - d)[n])
            n++;
        if (n > best) {
            best = n;
            best_d = d;
            if (n == max_len)
                break;
        }
    }
    if (best < min_len)
        return false;
    *len = static_cast<uint16_t>(best);
    *dist = static_cast<uint16_t>(best_d);
    return true;
}

// find_match at buf[i], position base + i, with the encoder's limits, against
// the scan; returns false (after reporting) when they differ.
bool agrees(const tables &t, const Bytes &buf, size_t i, uint32_t base, uint16_t min_len) {
    const uint32_t pos = base + static_cast<uint32_t>(i);
    const uint16_t max_dist = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
    const uint16_t max_len = static_cast<uint16_t>(buf.size() - i < 16 ? buf.size() - i : 16);
    uint16_t len = 0, dist = 0, want_len = 0, want_dist = 0;
    const bool got = find_match(&t, buf.data() + i, pos, max_dist, max_len, min_len, &len, &dist);
    const bool want = scan(buf.data() + i, max_dist, max_len, min_len, &want_len, &want_dist);
    if (got == want && (!got || (len == want_len && dist == want_dist)))
        return true;
    ADD_FAILURE() << "position " << pos << ": got " << (got ? len : 0) << " at " << dist
                  << ", the scan gives " << (want ? want_len : 0) << " at " << want_dist;
    return false;
}

// The pair and triple links of the position in `slot`, and the long link of
// a position divisible by LONG_STEP, as finder.h lays them out.
uint32_t pair_link_of(const tables &t, uint32_t pos) {
    const uint8_t *rec = t.links + pos % SLOTS * 3;
    return (rec[1] | rec[2] << 8) >> 4;
}

uint32_t triple_link_of(const tables &t, uint32_t pos) {
    const uint8_t *rec = t.links + pos % SLOTS * 3;
    return rec[0] | (rec[1] & 0x0F) << 8;
}

uint32_t long_link_of(const tables &t, uint32_t pos) {
    const uint32_t slot = pos / LONG_STEP % LONG_SLOTS;
    return t.long_links[slot] | (t.long_links[LONG_SLOTS + slot / 4] >> (slot % 4 * 2) & 3) << 8;
}

// Filler that never holds the bytes 'K' to 'Z': random lower-case letters.
Bytes filler(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (uint8_t &c : b)
        c = static_cast<uint8_t>('a' + rng() % 26);
    return b;
}

// Whether the positions `at` are the only ones in buf whose pair, triple or
// (for positions divisible by LONG_STEP) LONG_KEY_BYTES bytes hash as those of the first.
bool only_mates(const Bytes &buf, std::initializer_list<uint32_t> at) {
    const uint8_t *k = buf.data() + *at.begin();
    for (uint32_t p = 0; p + 8 <= buf.size(); p++) {
        const uint8_t *q = buf.data() + p;
        const bool mate = pair_hash(load_le32(q)) == pair_hash(load_le32(k)) ||
                          triple_hash(load_le32(q)) == triple_hash(load_le32(k)) ||
                          (p % LONG_STEP == 0 && long_hash(q) == long_hash(k));
        if (mate && std::find(at.begin(), at.end(), p) == at.end())
            return false;
    }
    return true;
}

// A key that occurs, and hashes, exactly at two positions D apart is linked
// from the later one by D when D < 4096, and by no link when D is 4096 or
// more, which no search could reach: on every level, and every search agrees
// with the scan. Behind each key, more copies of a triple than a walk takes
// before it turns to the long level make the searches there walk long
// chains, so that the long level is searched, and filled, too. The filler is one byte repeated,
// chosen with the key so that no other position shares their hash buckets.
TEST(CompactFinder, LinksHoldDistancesBelow4096) {
    for (const uint32_t d : {4092u, 4095u, 4096u, 4097u}) {
        SCOPED_TRACE("distance " + std::to_string(d));
        const uint32_t a = 600; // divisible by LONG_STEP, as are a + 4092 and a + 4096
        Bytes buf;
        bool found_layout = false;
        for (uint32_t f = 0; f < 26 * 26 && !found_layout; f++) {
            buf.assign(a + d + 200 + 5 * COPIES, static_cast<uint8_t>('a' + f % 26));
            for (const uint32_t at : {a, a + d}) {
                memcpy(buf.data() + at, "KLMNOPQRST", 10);
                buf[at + 1] = static_cast<uint8_t>('A' + f / 26);
                for (uint32_t k = 0; k < COPIES; k++) {
                    memcpy(buf.data() + at + 20 + 5 * k, "XYZ", 3);
                    buf[at + 23 + 5 * k] = static_cast<uint8_t>('a' + k % 26);
                }
            }
            found_layout = only_mates(buf, {a, a + d});
        }
        ASSERT_TRUE(found_layout);
        CompactTables c;
        for (size_t i = 1; i + 16 <= buf.size(); i++)
            ASSERT_TRUE(agrees(c.t, buf, i, 0, 2));
        EXPECT_EQ(pair_link_of(c.t, a + d), d < 4096 ? d : NO_LINK);
        EXPECT_EQ(triple_link_of(c.t, a + d), d < 4096 ? d : NO_LINK);
        if (d % LONG_STEP == 0) {
            EXPECT_EQ(long_link_of(c.t, a + d), d < 4096 ? d / LONG_STEP : 0);
        }
    }
}

// Every head that reads as a position in reach names one whose key hashes to
// it, all along an input whose positions pass several multiples of 65,536 and
// 2^32: keys that come up once in a long while leave heads that age through
// every wrap of their 16 bits, and must never be read as a recent position.
// The positions start at `base` so that 4096 of history precede the first
// search, as a real stream's do.
TEST(CompactFinder, HeadsNameOnlyTheirOwnPositionsAcrossEvery16BitWrap) {
    for (const uint32_t base : {0u, 0xFFFFFFFFu - 200000u}) {
        SCOPED_TRACE("first position " + std::to_string(base));
        std::mt19937 rng(base);
        // Long runs of four bytes, and now and then a few random bytes.
        Bytes buf;
        while (buf.size() < 300000) {
            buf.insert(buf.end(), 100 + rng() % 3000, "\x00\x20\x41\xFF"[rng() % 4]);
            const Bytes r = random_bytes(rng, rng() % 6);
            buf.insert(buf.end(), r.begin(), r.end());
        }
        CompactTables c;
        size_t checked = 0;
        for (size_t i = 4096; i + 16 <= buf.size(); i += 1 + rng() % 40) {
            const uint32_t pos = base + static_cast<uint32_t>(i);
            ASSERT_TRUE(agrees(c.t, buf, i, base, 2));
            const uint32_t reach = pos < 4096 ? pos : 4096;
            const auto check = [&](const uint16_t *heads, uint32_t count, uint32_t bytes) {
                for (uint32_t k = 0; k < count; k++) {
                    const uint32_t d = static_cast<uint16_t>(pos - heads[k]);
                    if (d == 0 || d > reach)
                        continue;
                    const uint8_t *p = buf.data() + i - d;
                    const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
                    ASSERT_EQ(bytes == 2 ? pair_hash(v) : triple_hash(v), k)
                        << "head " << k << " reads as position " << pos - d;
                    checked++;
                }
            };
            check(c.t.pair_head, 1u << PAIR_HEAD_BITS, 2);
            check(c.t.triple_head, 1u << TRIPLE_HEAD_BITS, 3);
        }
        EXPECT_GT(checked, 10000u);
    }
}

// Keys that share their hash bucket with the current one, on each level: a
// triple that shares the first byte with it, a pair, and a long key that
// differs in the last byte; each must count only for the bytes it shares.
TEST(CompactFinder, KeysOfTheSameHashAreNeverMatches) {
    // The current bytes, and mates of their pair, of their triple (sharing
    // the first byte) and of their long key (sharing all but the last byte).
    const Bytes cur_key = bytes_of("abcdefghijklmnopq");
    const uint32_t cur_pair = cur_key[0] | cur_key[1] << 8;
    const uint32_t cur_triple = cur_pair | cur_key[2] << 16;
    uint32_t other_pair = 0;
    for (uint32_t v = 0; v < 65536 && other_pair == 0; v++) {
        if ((v & 0xFF) != cur_key[0] && pair_hash(v) == pair_hash(cur_pair))
            other_pair = v;
    }
    ASSERT_NE(other_pair, 0u) << "no pair of the same bucket";
    uint32_t other_triple = 0;
    for (uint32_t v = cur_key[0]; v < (1u << 24) && other_triple == 0; v += 256) {
        if (v != cur_triple && triple_hash(v) == triple_hash(cur_triple))
            other_triple = v;
    }
    ASSERT_NE(other_triple, 0u) << "no triple of the same bucket";
    // (The long key's last byte.)
    const uint32_t last = LONG_KEY_BYTES - 1;
    uint8_t other_last = 0;
    for (uint32_t c = 0; c < 256 && other_last == 0; c++) {
        Bytes k = cur_key;
        k[last] = static_cast<uint8_t>(c);
        if (c != cur_key[last] && long_hash(k.data()) == long_hash(cur_key.data()))
            other_last = static_cast<uint8_t>(c);
    }

    struct Case {
        const char *name;
        Bytes mate; // placed before copies of the current triple, then the search
    };
    std::vector<Case> cases = {
        {"a triple sharing the first byte",
         Bytes{uint8_t(other_triple), uint8_t(other_triple >> 8), uint8_t(other_triple >> 16)}},
        {"a pair sharing nothing", Bytes{uint8_t(other_pair), uint8_t(other_pair >> 8)}},
    };
    ASSERT_NE(other_last, 0) << "no long key of the same bucket";
    Bytes long_mate = cur_key;
    long_mate[last] = other_last;
    cases.push_back({"a long key of the same bucket, all but its last byte shared", long_mate});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(9);
        const size_t cur = 1200 + 6 * COPIES;
        Bytes buf = filler(rng, cur + 100);
        memcpy(buf.data() + 1000, c.mate.data(), c.mate.size());
        // Copies of the current triple, each followed by another byte, so
        // that the triple walk runs long and the long level is searched.
        for (size_t k = 0; k < COPIES; k++) {
            memcpy(buf.data() + 1100 + 6 * k, cur_key.data(), 3);
            buf[1103 + 6 * k] = 'Z';
        }
        memcpy(buf.data() + cur, cur_key.data(), cur_key.size());
        for (const uint16_t min_len : {2, 3}) {
            CompactTables t;
            for (size_t i = 1; i <= cur; i++)
                ASSERT_TRUE(agrees(t.t, buf, i, 0, min_len)) << "min_len " << min_len;
        }
    }
}

// Runs, periods and copies at the farthest distances in reach and just
// beyond: 40 current bytes, and a copy of them 4093 to 4099 bytes back, in
// two letters at random that fill the rest; every search along the current
// bytes agrees with the scan. They are runs behind one to three other bytes,
// a run alone, periods, and bytes with no inner repeat. As the searches move
// along them, the copy's run starts at the farthest byte in reach, behind
// the same bytes as the current position, at some distance of each layout.
// Before them lie 48 bytes copied from 3500 back, beyond the walks of the
// triple chains that two letters crowd, where the long level finds 16 bytes:
// searched at the positions with 16 bytes of that copy ahead, it has
// answered lately, and is searched first at the current bytes.
TEST(CompactFinder, RunsPeriodsAndCopiesAtTheEdgeOfReach) {
    std::vector<Bytes> patterns;
    for (const char *before_run : {"K", "KL", "KLM"}) {
        Bytes b = bytes_of(before_run);
        b.resize(40, 'y');
        patterns.push_back(b);
    }
    patterns.push_back(Bytes(40, 'y'));
    for (const char *unit : {"KL", "KLM", "KLMNO"}) {
        Bytes b = repeat(bytes_of(unit), 40);
        b.resize(40);
        patterns.push_back(b);
    }
    patterns.push_back(bytes_of("KLMNOPQRSTUVWXYZklmnopqrstuvwxyz01234567"));
    std::mt19937 rng(4096);
    for (const Bytes &pattern : patterns) {
        for (uint32_t d = 4093; d <= 4099; d++) {
            SCOPED_TRACE(std::string(pattern.begin(), pattern.begin() + 6) + "..., a copy " +
                         std::to_string(d) + " bytes back");
            const size_t cur = d + 200;
            Bytes buf = small_alphabet(rng, cur + pattern.size() + 32, 2);
            std::copy(pattern.begin(), pattern.end(), buf.begin() + (cur - d));
            std::copy(buf.begin() + (cur - 3548), buf.begin() + (cur - 3500),
                      buf.begin() + (cur - 48));
            std::copy(pattern.begin(), pattern.end(), buf.begin() + cur);
            CompactTables c;
            for (size_t i = cur - 48; i + 16 <= cur; i++)
                ASSERT_TRUE(agrees(c.t, buf, i, 0, static_cast<uint16_t>(2 + i % 2)));
            for (size_t i = cur; i < cur + pattern.size(); i++)
                ASSERT_TRUE(agrees(c.t, buf, i, 0, static_cast<uint16_t>(2 + i % 2)));
        }
    }
}

TEST(CompactFinder, ResetLeavesEveryHeadOutOfReachAndTheLevelsEmpty) {
    CompactTables c;
    memset(c.t.pair_head, 0x11, sizeof c.t.pair_head);
    memset(c.t.triple_head, 0x22, sizeof c.t.triple_head);
    memset(c.t.long_head, 0x33, sizeof c.t.long_head);
    c.t.next = 77;
    c.t.long_next = 88;
    c.t.long_hits = 1;
    reset_tables(&c.t);
    EXPECT_EQ(c.t.next, 0u);
    EXPECT_EQ(c.t.long_next, 0u);
    EXPECT_EQ(c.t.long_hits, 0u);
    // Out of reach from every position up to the first sweep.
    for (const uint32_t pos : {1u, 4096u, 20000u, SWEEP_INTERVAL}) {
        for (const uint16_t h : c.t.pair_head)
            EXPECT_GT(static_cast<uint16_t>(pos - h), 4096) << "from position " << pos;
        for (const uint16_t h : c.t.triple_head)
            EXPECT_GT(static_cast<uint16_t>(pos - h), 4096) << "from position " << pos;
        for (const uint16_t h : c.t.long_head)
            EXPECT_GT(static_cast<uint16_t>(pos - h), 4096) << "from position " << pos;
    }
}

} // namespace
