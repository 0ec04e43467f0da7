// SPDX-License-Identifier: MIT
//
// Fuzz target: the exhaustive encoder, through the feeding loop of the
// nibbrute program (run on memory), writes the same stream as the fast
// compressor: the session's context given the whole input at once, and for
// one input in 32 nibpak_compress_buf() as well.
//
// Input: one byte r - 1 (the payload is repeated r times, 1 to 8, so that
// short inputs reach past the 4096 bytes of history and the input buffer's
// slides), then the payload. The input and both streams are heap blocks of
// exactly their size, so a read or write past one traps; so does one past
// the loop's own buffers (the sanitizer guards them too).
#include "nibpak.h"
#include "reference/brute_feed.h"
#include "session_context.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Past the 4096 bytes of history and the input buffer's first slides; more
// input repeats what came before, at up to 4096 comparisons a byte.
static constexpr size_t MAX_INPUT = 6144;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const size_t payload_len = size - 1;
    size_t n = payload_len * (1 + (data[0] & 7));
    if (n > MAX_INPUT)
        n = MAX_INPUT;
    std::vector<uint8_t> input(n);
    for (size_t i = 0; i < n; i++)
        input[i] = data[1 + i % payload_len];

    const size_t bound = NIBPAK_COMPRESS_BOUND(n);
    std::vector<uint8_t> brute(bound);
    const size_t brute_len = brute_compress_mem(input.data(), n, brute.data(), bound);
    std::vector<uint8_t> fast(bound);
    const uint32_t fast_len = compress_whole(fast.data(), static_cast<uint32_t>(bound),
                                             input.data(), static_cast<uint32_t>(n));
    if (brute_len == SIZE_MAX || fast_len != brute_len ||
        (fast_len > 0 && memcmp(fast.data(), brute.data(), fast_len) != 0))
        abort();
    if (also_one_shot_call(data, size) &&
        (nibpak_compress_buf(fast.data(), static_cast<uint32_t>(bound), input.data(),
                             static_cast<uint32_t>(n)) != brute_len ||
         (brute_len > 0 && memcmp(fast.data(), brute.data(), brute_len) != 0)))
        abort();
    return 0;
}
