// SPDX-License-Identifier: MIT
//
// The trainer's dictionary in the making (trainer.h): its pieces in order of
// value, how they are laid out as dictionary bytes, and how the weakest are
// dropped to make room.
#include "trainer.h"

#include <string.h>

void plan_add(plan *p, const uint8_t *bytes, uint32_t len, uint32_t origin) {
    p->pieces[p->n++] = plan_piece{bytes, len, origin, 0, false};
    p->bytes += len;
}

void plan_add_first(plan *p, const uint8_t *bytes, uint32_t len) {
    memmove(p->pieces + 1, p->pieces, p->n * sizeof(plan_piece));
    p->pieces[0] = plan_piece{bytes, len, 0, 0, true};
    p->n++;
    p->bytes += len;
}

void plan_copy(plan *to, const plan *from) {
    memcpy(to->pieces, from->pieces, from->n * sizeof(plan_piece));
    to->n = from->n;
    to->bytes = from->bytes;
    to->cap = from->cap;
}

void plan_lay_out(const plan *p, uint8_t *dict, uint16_t *owner, uint8_t *placed) {
    // Pieces are taken from the back of the value order (the least valuable
    // first); `placed` marks those already laid out. At each offset the
    // least valuable piece not yet placed whose origin lies at or before
    // the offset is taken, else the least valuable of all: once the offset
    // passes the origins of the pieces left, this is the plain order.
    uint32_t len = 0;
    uint32_t last = p->n; // pieces [last, n) are all placed
    memset(placed, 0, p->n);
    for (uint32_t left = p->n; left > 0; left--) {
        while (last > 0 && placed[last - 1])
            last--;
        uint32_t pick = last - 1;
        for (uint32_t i = last; i-- > 0;) {
            if (!placed[i] && p->pieces[i].origin <= len) {
                pick = i;
                break;
            }
        }
        placed[pick] = 1;
        memcpy(dict + len, p->pieces[pick].bytes, p->pieces[pick].len);
        for (uint32_t k = 0; k < p->pieces[pick].len; k++)
            owner[len + k] = static_cast<uint16_t>(pick);
        len += p->pieces[pick].len;
    }
}

void plan_drop_lowest(plan *p, uint32_t drop, uint32_t *order) {
    for (uint32_t i = 0; i < p->n; i++)
        order[i] = i;
    // Lower value per byte first, then the later piece (the one of less
    // value when it was taken).
    const plan_piece *pc = p->pieces;
    heap_sort(order, p->n, [pc](uint32_t i, uint32_t j) {
        const uint64_t vi = pc[i].value * pc[j].len;
        const uint64_t vj = pc[j].value * pc[i].len;
        return vi != vj ? vi < vj : i > j;
    });
    uint32_t dropped = 0;
    // Marks a dropped piece by a length of 0, then closes the gaps.
    for (uint32_t k = 0; k < p->n && dropped < drop; k++) {
        if (p->pieces[order[k]].kept)
            continue;
        dropped += p->pieces[order[k]].len;
        p->pieces[order[k]].len = 0;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < p->n; i++) {
        if (p->pieces[i].len > 0)
            p->pieces[n++] = p->pieces[i];
    }
    p->n = n;
    p->bytes -= dropped;
}
