// SPDX-License-Identifier: MIT
//
// The trainer's region of short strings (trainer.h, gram_region()).
//
// Where a message holds something that no dictionary can hold whole (a
// number, a checksum, an address), the compressor copies it two bytes at a
// time or takes it as literals, at about a byte a byte; a copy of 3 bytes
// costs 2. So a dictionary gains by holding the 3-byte strings that such
// places start with: the survey notes them (the 3 bytes at each literal word
// and each 2-byte copy), and this region holds the most frequent ones, each
// once, in as few bytes as it can.
//
// Algorithm
//   1. The notes are sorted and counted; the `budget` most frequent strings
//      (then the lower ones) are kept.
//   2. They are the edges of a graph whose nodes are 2-byte strings: abc
//      leads from ab to bc. A walk along unused edges writes one byte per
//      edge after its first node's two, so every kept string appears in the
//      walk and every 3 bytes of it are a kept string. Walks start at nodes
//      with more edges out than in, then anywhere edges are left; each
//      takes at every node its lowest unused edge.
//   3. The walks, one after the other, cut at `budget` bytes.
//   On digits alone, with every string kept, this is a sequence of all
//   1000 three-digit strings in about 1000 bytes.
//
// Memory: 8 bytes per note, and 1 MiB for the nodes, freed on return.
#include "trainer.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t NODES = 65536;

struct gram_graph {
    uint32_t *edges;  // the kept strings, in increasing order: by node, then last byte
    uint32_t *first;  // per node: its first edge (NODES + 1 entries)
    uint32_t *next;   // per node: its next unused edge
    uint32_t *excess; // per node: edges out minus edges in, where positive
};

// Writes the walk from `node` at out[*len...] (up to `budget` bytes in all).
void walk(gram_graph *g, uint32_t node, uint8_t *out, uint32_t *len, uint32_t budget) {
    if (*len < budget)
        out[(*len)++] = static_cast<uint8_t>(node >> 8);
    if (*len < budget)
        out[(*len)++] = static_cast<uint8_t>(node);
    while (g->next[node] < g->first[node + 1]) {
        const uint32_t e = g->edges[g->next[node]++];
        if (*len < budget)
            out[(*len)++] = static_cast<uint8_t>(e);
        node = e & 0xFFFF;
    }
}

} // namespace

bool gram_region(uint32_t *grams, uint32_t n, uint32_t budget, uint8_t *out, uint32_t *written) {
    *written = 0;
    if (n == 0 || budget == 0)
        return true;
    uint64_t *counted = static_cast<uint64_t *>(malloc(n * sizeof(uint64_t)));
    gram_graph g;
    g.edges = static_cast<uint32_t *>(malloc(n * sizeof(uint32_t)));
    g.first = static_cast<uint32_t *>(calloc(NODES + 1, sizeof(uint32_t)));
    g.next = static_cast<uint32_t *>(malloc(NODES * sizeof(uint32_t)));
    g.excess = static_cast<uint32_t *>(calloc(NODES, sizeof(uint32_t)));
    const bool ok = counted != nullptr && g.edges != nullptr && g.first != nullptr &&
                    g.next != nullptr && g.excess != nullptr;
    if (ok) {
        // 1. Each distinct string with its count, as one key that sorts the
        // most frequent first, then the lower string.
        heap_sort(grams, n, [](uint32_t a, uint32_t b) { return a < b; });
        uint32_t m = 0;
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i;
            while (j < n && grams[j] == grams[i])
                j++;
            counted[m++] = static_cast<uint64_t>(0xFFFFFFFFu - (j - i)) << 32 | grams[i];
            i = j;
        }
        heap_sort(counted, m, [](uint64_t a, uint64_t b) { return a < b; });
        const uint32_t kept = m < budget ? m : budget;

        // 2. The graph: edges grouped by node, and each node's excess.
        for (uint32_t k = 0; k < kept; k++)
            g.edges[k] = static_cast<uint32_t>(counted[k]);
        heap_sort(g.edges, kept, [](uint32_t a, uint32_t b) { return a < b; });
        uint32_t *in = g.next; // edges in, counted here before `next` is set
        memset(in, 0, NODES * sizeof(uint32_t));
        for (uint32_t k = 0; k < kept; k++) {
            g.first[(g.edges[k] >> 8) + 1]++;
            in[g.edges[k] & 0xFFFF]++;
        }
        for (uint32_t v = 0; v < NODES; v++) {
            const uint32_t outs = g.first[v + 1];
            g.excess[v] = outs > in[v] ? outs - in[v] : 0;
            g.first[v + 1] += g.first[v];
        }
        memcpy(g.next, g.first, NODES * sizeof(uint32_t));

        // 3. The walks.
        uint32_t len = 0;
        for (uint32_t v = 0; v < NODES; v++) {
            for (; g.excess[v] > 0 && g.next[v] < g.first[v + 1]; g.excess[v]--)
                walk(&g, v, out, &len, budget);
        }
        for (uint32_t v = 0; v < NODES; v++) {
            while (g.next[v] < g.first[v + 1])
                walk(&g, v, out, &len, budget);
        }
        *written = len;
    }
    free(g.excess);
    free(g.next);
    free(g.first);
    free(g.edges);
    free(counted);
    return ok;
}
