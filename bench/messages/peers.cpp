// SPDX-License-Identifier: MIT
//
// The peers' calls, each set up once per set and reset for every message.
#define ZSTD_STATIC_LINKING_ONLY // the magicless frame format
#include "peers.h"

#include <lz4hc.h>
#include <zdict.h>
#include <zlib.h>
#include <zstd.h>

#include <string.h>

// One zlib stream serves the whole set. Failure of any step makes the total 0 and leaves the loop,
// so a partial sum is never returned and deflateEnd() still runs. An empty set also gives 0.
uint64_t deflate_total(const std::vector<Message> &messages, const std::string &dict) {
    z_stream z;
    // Zeroed zalloc, zfree and opaque make zlib use its default allocator; deflateInit2() reads
    // them.
    memset(&z, 0, sizeof z);
    // Raw deflate (negative window bits: no zlib header or trailer), the
    // largest window and memory level.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    std::vector<uint8_t> out;
    uint64_t total = 0;
    for (const Message &m : messages) {
        // The reset keeps the allocations and level but drops the history, so the dictionary has
        // to be loaded again after it and before the message.
        deflateReset(&z);
        if (!dict.empty() && deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dict.data()),
                                                  static_cast<uInt>(dict.size())) != Z_OK) {
            total = 0;
            break;
        }
        // Room for the worst case lets a single Z_FINISH call reach Z_STREAM_END; anything less
        // counts as failure.
        out.resize(deflateBound(&z, m.size()) + 16);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m.data()));
        z.avail_in = static_cast<uInt>(m.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
            total = 0;
            break;
        }
        total += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return total;
}

uint64_t lz4hc_total(const std::vector<Message> &messages, const std::string &dict) {
    LZ4_streamHC_t *s = LZ4_createStreamHC();
    if (s == nullptr)
        return 0;
    std::vector<char> out;
    uint64_t total = 0;
    for (const Message &m : messages) {
        // Forgets the previous message, which the _continue call below could otherwise use as
        // history.
        LZ4_resetStreamHC_fast(s, LZ4HC_CLEVEL_MAX);
        if (!dict.empty())
            LZ4_loadDictHC(s, dict.data(), static_cast<int>(dict.size()));
        out.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(m.size()))));
        const int n = LZ4_compress_HC_continue(s, m.data(), out.data(), static_cast<int>(m.size()),
                                               static_cast<int>(out.size()));
        if (n <= 0) {
            total = 0;
            break;
        }
        total += static_cast<uint64_t>(n);
    }
    LZ4_freeStreamHC(s);
    return total;
}

std::string zstd_train(const std::vector<Message> &train, size_t capacity) {
    std::string joined;
    std::vector<size_t> sizes;
    for (const Message &m : train) {
        // The trainer takes the samples back to back, with their lengths in a parallel array in
        // the same order.
        joined += m;
        sizes.push_back(m.size());
    }
    std::string dict(capacity, '\0');
    const size_t n = ZDICT_trainFromBuffer(&dict[0], capacity, joined.data(), sizes.data(),
                                           static_cast<unsigned>(sizes.size()));
    if (ZDICT_isError(n))
        return std::string();
    // The trainer may fill less than the capacity; the unused zero bytes must not become part of
    // the dictionary.
    dict.resize(n);
    return dict;
}

uint64_t zstd_total(const std::vector<Message> &messages, const std::string &dict, bool magicless) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    // Digested once for all messages. Its level is given here because a referenced CDict's
    // compression parameters override those of the context.
    ZSTD_CDict *cdict = dict.empty() ? nullptr : ZSTD_createCDict(dict.data(), dict.size(), 19);
    if (cctx == nullptr || (!dict.empty() && cdict == nullptr)) {
        ZSTD_freeCDict(cdict);
        ZSTD_freeCCtx(cctx);
        return 0;
    }
    std::vector<char> out;
    uint64_t total = 0;
    for (const Message &m : messages) {
        // This also clears the parameters and the dictionary reference, so all of them are set
        // again for each message.
        ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
        if (magicless)
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_format, ZSTD_f_zstd1_magicless);
        if (cdict != nullptr)
            ZSTD_CCtx_refCDict(cctx, cdict);
        out.resize(ZSTD_compressBound(m.size()));
        const size_t n = ZSTD_compress2(cctx, out.data(), out.size(), m.data(), m.size());
        // Errors come back as very large size_t values, so n is tested before it is added.
        if (ZSTD_isError(n)) {
            total = 0;
            break;
        }
        total += n;
    }
    ZSTD_freeCDict(cdict);
    ZSTD_freeCCtx(cctx);
    return total;
}
