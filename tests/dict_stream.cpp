// SPDX-License-Identifier: MIT
#include "dict_stream.h"

#include "nibpak.h"

// Appends `n` bytes at `b` as literal runs of up to 31 bytes, each a literal
// token with the run's first byte and its pair count, the pair words, and
// for an even run a second literal token.
static void append_literals(std::vector<uint8_t> *s, const uint8_t *b, size_t n) {
    while (n > 0) {
        const size_t run = n < NIBPAK_MAX_LITERALS ? n : NIBPAK_MAX_LITERALS;
        const size_t pairs = (run - 1) / 2;
        s->push_back(b[0]);
        s->push_back(static_cast<uint8_t>(pairs));
        s->insert(s->end(), b + 1, b + 1 + 2 * pairs);
        if (run % 2 == 0) {
            s->push_back(b[run - 1]);
            s->push_back(0);
        }
        b += run;
        n -= run;
    }
}

std::vector<uint8_t> dict_stream(const std::vector<uint8_t> &dict,
                                 const std::vector<uint8_t> &message, bool *ok) {
    *ok = true;
    if (message.empty())
        return {};
    std::vector<uint8_t> joined(dict);
    joined.insert(joined.end(), message.begin(), message.end());
    std::vector<uint8_t> whole(NIBPAK_COMPRESS_BOUND(joined.size()));
    const uint32_t n = nibpak_compress_buf(whole.data(), static_cast<uint32_t>(whole.size()),
                                           joined.data(), static_cast<uint32_t>(joined.size()));
    if (n == NIBPAK_COMPRESS_ERROR) {
        *ok = false;
        return {};
    }
    // Word by word up to the cut: `made` bytes decoded, `pending` pair words.
    size_t at = 0, made = 0, pending = 0;
    while (at + 1 < n && (made < dict.size() || pending > 0)) {
        const unsigned word = whole[at] | whole[at + 1] << 8;
        if (pending > 0) {
            made += 2;
            pending--;
        } else if (word < 0x1000) {
            made += 1;
            pending = word >> 8;
        } else {
            made += (word >> 12) + 1;
        }
        at += 2;
    }
    std::vector<uint8_t> s;
    append_literals(&s, message.data(), made - dict.size());
    s.insert(s.end(), whole.begin() + static_cast<ptrdiff_t>(at), whole.begin() + n);
    return s;
}
