// SPDX-License-Identifier: MIT
//
// The test vectors of docs/format.md, read from the document itself: every
// row's stream must get the row's verdict and bytes from the one-shot and
// the streaming decoders (and the plain word-by-word oracle), and the
// compressors must write exactly that stream for those bytes where the row
// says so, and another one where it says no. Rows of the second table have a
// dictionary first: the decoders and compressors with a dictionary take it,
// and a row that the compressors write is also a flush point's vector (the
// dictionary's bytes, a flush, then the row's bytes give the dictionary's
// own stream followed by the row's). A row the parser cannot read fails the
// test, so the tables cannot drift out of the check.
#include "dictionary_helpers.h"
#include "nibpak.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Vector {
    std::string line; // the table row, for messages
    bool with_dict;   // a row of the table with a dictionary column
    Bytes dict;
    Bytes stream;
    int verdict; // 0 complete, 1 truncated, -1 corrupt
    Bytes decoded;
    bool compressors_write_it;
};

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A cell of bytes: `61 00 7a*17`, or (empty) / (none) for no bytes. Sets *ok
// to false on anything else.
Bytes parse_bytes(const std::string &cell, bool *ok) {
    Bytes out;
    if (cell == "(empty)" || cell == "(none)")
        return out;
    if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`') {
        *ok = false;
        return out;
    }
    std::istringstream words(cell.substr(1, cell.size() - 2));
    std::string w;
    while (words >> w) {
        size_t used = 0;
        const unsigned long byte = std::stoul(w, &used, 16);
        unsigned long times = 1;
        if (used < w.size() && w[used] == '*')
            times = std::stoul(w.substr(used + 1));
        else if (used != w.size())
            *ok = false;
        if (used != 2 || byte > 0xFF)
            *ok = false;
        out.insert(out.end(), times, static_cast<uint8_t>(byte));
    }
    return out;
}

std::vector<Vector> read_vectors() {
    std::ifstream doc(DOCS_DIR "/format.md");
    EXPECT_TRUE(doc.good()) << "cannot read " DOCS_DIR "/format.md";
    std::vector<Vector> vectors;
    std::string line;
    bool in_section = false;
    while (std::getline(doc, line)) {
        if (line.rfind("## ", 0) == 0) {
            in_section = line == "## Test vectors";
            continue;
        }
        if (!in_section || line.rfind("| ", 0) != 0 || line.rfind("| stream ", 0) == 0 ||
            line.rfind("| dictionary ", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        std::string cell;
        while (std::getline(row, cell, '|'))
            cells.push_back(trim(cell));
        bool ok = cells.size() == 4 || cells.size() == 5;
        Vector v{line, cells.size() == 5, {}, {}, 2, {}, false};
        if (v.with_dict) {
            v.dict = parse_bytes(cells[0], &ok);
            cells.erase(cells.begin());
        }
        if (ok) {
            v.stream = parse_bytes(cells[0], &ok);
            v.verdict = cells[1] == "complete"    ? 0
                        : cells[1] == "truncated" ? 1
                        : cells[1] == "corrupt"   ? -1
                                                  : 2;
            v.decoded = parse_bytes(cells[2], &ok);
            v.compressors_write_it = cells[3] == "yes";
            ok = ok && v.verdict != 2 && (cells[3] == "yes" || cells[3] == "no");
        }
        EXPECT_TRUE(ok) << "a row of the table that is not a vector: " << line;
        if (ok)
            vectors.push_back(v);
    }
    return vectors;
}

// nibpak_dec_buf(), or nibpak_dec_buf_dict() for a row with a dictionary,
// with room for every word's bytes; sets *ok to false when it fails.
Bytes decode_one_shot(const Vector &v, bool *ok) {
    if (!v.with_dict)
        return decode(v.stream, ok);
    Bytes out(v.stream.size() * 8 + 16);
    const int32_t n = nibpak_dec_buf_dict(out.data(), static_cast<uint32_t>(out.size()),
                                          v.stream.data(), static_cast<uint32_t>(v.stream.size()),
                                          v.dict.data(), static_cast<uint32_t>(v.dict.size()));
    *ok = n >= 0;
    out.resize(n >= 0 ? static_cast<size_t>(n) : 0);
    return out;
}

TEST(FormatVectors, DecodersAndCompressorsDoWhatTheDocumentSays) {
    const std::vector<Vector> vectors = read_vectors();
    ASSERT_GE(vectors.size(), 10u) << "the table of test vectors was not found";
    const auto dict_rows =
        std::count_if(vectors.begin(), vectors.end(), [](const Vector &v) { return v.with_dict; });
    ASSERT_GE(dict_rows, 5) << "the table of test vectors with a dictionary was not found";
    std::mt19937 rng(5);
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.line);
        int oracle_verdict = 2;
        EXPECT_EQ(plain_decode(v.stream, &oracle_verdict, v.dict), v.decoded);
        EXPECT_EQ(oracle_verdict, v.verdict);

        bool ok = false;
        const Bytes one_shot = decode_one_shot(v, &ok);
        EXPECT_EQ(ok, v.verdict == 0);
        if (ok) {
            EXPECT_EQ(one_shot, v.decoded);
        }

        // The whole stream in one call with room for all of it.
        nibpak_dstream ds;
        if (v.with_dict) {
            ASSERT_EQ(
                nibpak_dstream_init_dict(&ds, v.dict.data(), static_cast<uint32_t>(v.dict.size())),
                0);
        } else {
            nibpak_dstream_init(&ds);
        }
        Bytes room(v.stream.size() * 8 + 16);
        uint32_t written = 0;
        uint32_t left = static_cast<uint32_t>(v.stream.size());
        const int res = nibpak_decompress(&ds, room.data(), static_cast<uint32_t>(room.size()),
                                          &written, v.stream.data(), &left);
        EXPECT_EQ(Bytes(room.begin(), room.begin() + written), v.decoded);
        EXPECT_EQ(res == -1 ? -1 : nibpak_decompress_end(&ds), v.verdict);

        if (v.verdict == 0 && !v.with_dict) {
            EXPECT_EQ(compress_buf(v.decoded) == v.stream, v.compressors_write_it);
            EXPECT_EQ(brute_stream(v.decoded) == v.stream, v.compressors_write_it);
        } else if (v.verdict == 0) {
            EXPECT_EQ(compress_buf_dict(v.decoded, v.dict) == v.stream, v.compressors_write_it);
            EXPECT_EQ(brute_pieces(v.dict, v.decoded, {}) == v.stream, v.compressors_write_it);
            if (v.compressors_write_it && !v.dict.empty()) {
                EXPECT_EQ(compress_pieces({}, concat({v.dict, v.decoded}), {v.dict.size()}, rng),
                          concat({compress_buf(v.dict), v.stream}))
                    << "the dictionary's bytes, a flush, then the row's";
            }
        } else {
            EXPECT_FALSE(v.compressors_write_it) << "a broken stream is never written";
        }
    }
}

} // namespace
